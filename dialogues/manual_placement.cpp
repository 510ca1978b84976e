#include "dialogues/manual_placement.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>

#include "board/match_screen.h"
#include "console/console.h"
#include "console/screen_buffer.h"
#include "dialogues/answer_keys.h"
#include "dialogues/coordinate_entry.h"
#include "dialogues/review.h"

namespace {

constexpr ColorCode kDialogueColor = MakeColor(14, 0);  // yellow on black

// clang-format off
constexpr std::string_view kClassQuestion =
    "\xA8" "Indique el barco a poner: 1-Lanchas/2-Fragata/3-Cruceros/4-Porta-Aviones? ";
constexpr std::string_view kNoneLeft = "No quedan de ese tipo de barcos, pruebe con otro tipo...";
constexpr std::string_view kOrientationQuestion =
    "\xA8" "Lo va a poner en Horizontal o Vertical (H/V)? ";
constexpr std::string_view kTouching = "No se puede colocar ningun barco pegado a otro!!!";
constexpr std::string_view kConfirmQuestion = "\xA8" "Esta seguro de poner ese barco ahi (S/N)?";
// The way out of a layout that leaves some class still to place no room at all: the fleet can no
// longer be finished, so the player starts again on an empty board.
constexpr std::string_view kStartAgain =
    "No caben los barcos que faltan: se empieza de nuevo con el tablero vacio...";
// clang-format on

// Ships still to place, indexed by class number (index 0 unused).
using Remaining = std::array<int, 5>;

// Writes `text` at the start of the answer row and blanks the rest of the row.
void ShowOnAnswerRow(std::string_view text) {
  ConsoleGoto(1, kAnswerRow);
  ConsoleWrite(text);
  ConsoleClearLineEnd();
}

// A question on the answer row.
void Ask(std::string_view text) {
  ShowOnAnswerRow(text);
  ConsoleAsk(text);
}

// Shows a refusal on the answer row until a key is pressed; the key is discarded. Line mode
// says it and goes on: the question that follows is asked again at once.
void Refuse(std::string_view text) {
  ShowOnAnswerRow(text);
  ConsoleSay(text);
  if (!ConsoleLineMode()) ConsoleReadKey();
}

// True when every class has all its ships on the board.
bool FleetComplete(const Remaining& remaining) {
  for (int count : remaining)
    if (count > 0) return false;
  return true;
}

// True when every class that still has ships can go somewhere as ship n. When one cannot, the
// fleet can never be finished, whatever the player places first.
bool EveryRemainingClassFits(const ShipList& list, int n, const Remaining& remaining) {
  for (int length = Lancha; length <= PortaAviones; ++length)
    if (remaining[length] > 0 && !HasClearPosition(list, n, length)) return false;
  return true;
}

// Shows the board and the dialogue colour again: the flush also repaints row 49, which removes
// the coordinate question, and leaves the colours of its last cell set.
void ShowBoard(const Board& board) {
  ReviewOwnBoard(board);
  DrawOwnBoard(board);
  FlushScreen();
  SetColor(kDialogueColor);
}

// Asks for a class until the key names one that has ships left; gives its length, nothing when
// the waits are cancelled. Every such class has room on the board, as the caller has made sure.
std::optional<std::uint8_t> AskClass(const Remaining& remaining) {
  for (;;) {
    Ask(kClassQuestion);
    // Not upper-cased: only the digits choose.
    const std::uint8_t key = ConsoleReadKey();
    if (ConsoleCancelled()) return std::nullopt;  // also after a refusal was cancelled
    if (key >= ' ') ConsoleEcho(key);
    ConsoleEcho(Key::kEnter);
    const int length = key - '0';
    if (length >= Lancha && length <= PortaAviones && remaining[length] > 0)
      return static_cast<std::uint8_t>(length);
    Refuse(kNoneLeft);
  }
}

// Asks orientation and first cell until ship n lies clear of the ships before it; false when the
// waits are cancelled.
bool AskPosition(ShipList& list, int n) {
  ShipPlacement& ship = list[n - 1];
  for (;;) {
    Ask(kOrientationQuestion);
    const std::optional<std::uint8_t> orientation = ReadAnswerKey('H', 'V');
    if (!orientation) return false;
    ship.orientation = *orientation == 'H' ? kHorizontal : kVertical;
    if (!ReadCoordinate(ship.row, ship.column)) return false;
    // A ship that would run off the board is pulled back so that it ends on the edge, silently.
    const int lastStart = kBoardSize + 1 - ship.length;
    if (ship.orientation == kHorizontal && ship.column > lastStart)
      ship.column = static_cast<std::uint8_t>(lastStart);
    if (ship.orientation == kVertical && ship.row > lastStart)
      ship.row = static_cast<std::uint8_t>(lastStart);
    if (IsPlacementClear(list, n)) return true;
    Refuse(kTouching);
  }
}

// Takes every ship placed so far off the board, for a placement cancelled half-way: a fleet
// that is not complete must not pass for one placed. Always false, the dialogue's answer.
bool Abandon(Board& board) {
  ClearBoard(board);
  return false;
}

}  // namespace

bool PlaceFleetManually(Board& board, std::string_view name) {
  ConsoleClear();
  ShowPlayerName(name);
  ShowShotCount(0);
  // The left frame may still show an earlier fleet (the other player's, or the last match's).
  ShowBoard(board);

  Remaining remaining = kShipsPerClass;
  ShipList list{};
  int n = 1;  // the entry being filled: only a confirmed ship moves on to the next one
  while (!FleetComplete(remaining)) {
    if (!EveryRemainingClassFits(list, n, remaining)) {
      Refuse(kStartAgain);
      ClearBoard(board);
      remaining = kShipsPerClass;
      list = ShipList{};
      n = 1;
      ShowBoard(board);
      continue;
    }
    const std::optional<std::uint8_t> length = AskClass(remaining);
    if (!length) return Abandon(board);
    list[n - 1].length = *length;
    if (!AskPosition(list, n)) return Abandon(board);
    // The ship is not drawn before the question: the typed coordinate is still on row 49. Line
    // mode says where it would go, since it may have been pulled back from the edge.
    Board shown = board;
    WriteShip(shown, list[n - 1]);
    ConsoleSay(ShipText(shown, list[n - 1]));
    Ask(kConfirmQuestion);
    const std::optional<std::uint8_t> sure = ReadAnswerKey('S', 'N');
    if (!sure) return Abandon(board);
    if (*sure == 'S') {
      WriteShip(board, list[n - 1]);
      --remaining[list[n - 1].length];
      ++n;
      ShowBoard(board);
    }
  }
  return true;
}

#include "dialogues/manual_placement.h"

#include <array>
#include <cstdint>
#include <string>

#include "board/match_screen.h"
#include "console/console.h"
#include "console/screen_buffer.h"
#include "dialogues/answer_keys.h"
#include "dialogues/coordinate_entry.h"

namespace {

constexpr ColorCode kDialogueColor = MakeColor(14, 0);  // yellow on black
constexpr int kPromptRow = 50;

// clang-format off
constexpr std::string_view kClassQuestion =
    "\xA8" "Indique el barco a poner: 1-Lanchas/2-Fragata/3-Cruceros/4-Porta-Aviones? ";
constexpr std::string_view kNoneLeft = "No quedan de ese tipo de barcos, pruebe con otro tipo...";
constexpr std::string_view kOrientationQuestion =
    "\xA8" "Lo va a poner en Horizontal o Vertical (H/V)? ";
constexpr std::string_view kTouching = "No se puede colocar ningun barco pegado a otro!!!";
constexpr std::string_view kConfirmQuestion = "\xA8" "Esta seguro de poner ese barco ahi (S/N)?";
// The two ways out of a layout that leaves no room: a class that cannot go anywhere is refused,
// and when none of the remaining ships can go anywhere the player starts again.
constexpr std::string_view kNoRoomForClass =
    "No queda sitio para ese barco; pruebe con otro tipo...";
constexpr std::string_view kStartAgain =
    "No caben los barcos que faltan: se empieza de nuevo con el tablero vacio...";
// clang-format on

// Ships still to place, indexed by class number (index 0 unused).
using Remaining = std::array<int, 5>;

// Writes `text` at the start of the prompt row and blanks the rest of the row.
void Ask(std::string_view text) {
  ConsoleGoto(1, kPromptRow);
  ConsoleWrite(text);
  ConsoleClearLineEnd();
}

// Shows a refusal on the prompt row until a key is pressed; the key is discarded.
void Refuse(std::string_view text) {
  Ask(text);
  ConsoleReadKey();
}

// True when every class has all its ships on the board.
bool FleetComplete(const Remaining& remaining) {
  for (int count : remaining)
    if (count > 0) return false;
  return true;
}

// True when at least one class that still has ships can go somewhere as ship n.
bool AnyRemainingShipFits(const ShipList& list, int n, const Remaining& remaining) {
  for (int length = Lancha; length <= PortaAviones; ++length)
    if (remaining[length] > 0 && HasClearPosition(list, n, length)) return true;
  return false;
}

// Shows the board and the dialogue colour again: the flush also repaints row 49, which removes
// the coordinate question, and leaves the colours of its last cell set.
void ShowBoard(const Board& board) {
  DrawOwnBoard(board);
  FlushScreen();
  SetColor(kDialogueColor);
}

// Asks for a class until the key names one that has ships left and room on the board; gives its
// length.
std::uint8_t AskClass(const ShipList& list, int n, const Remaining& remaining) {
  for (;;) {
    Ask(kClassQuestion);
    // Not upper-cased: only the digits choose.
    const std::uint8_t key = ConsoleReadKey();
    const int length = key - '0';
    if (length < Lancha || length > PortaAviones || remaining[length] == 0) {
      Refuse(kNoneLeft);
    } else if (!HasClearPosition(list, n, length)) {
      Refuse(kNoRoomForClass);
    } else {
      return static_cast<std::uint8_t>(length);
    }
  }
}

// Asks orientation and first cell until ship n lies clear of the ships before it.
void AskPosition(ShipList& list, int n) {
  ShipPlacement& ship = list[n - 1];
  for (;;) {
    Ask(kOrientationQuestion);
    ship.orientation = ReadAnswerKey('H', 'V') == 'H' ? kHorizontal : kVertical;
    ReadCoordinate(ship.row, ship.column);
    // A ship that would run off the board is pulled back so that it ends on the edge, silently.
    const int lastStart = kBoardSize + 1 - ship.length;
    if (ship.orientation == kHorizontal && ship.column > lastStart)
      ship.column = static_cast<std::uint8_t>(lastStart);
    if (ship.orientation == kVertical && ship.row > lastStart)
      ship.row = static_cast<std::uint8_t>(lastStart);
    if (IsPlacementClear(list, n)) return;
    Refuse(kTouching);
  }
}

}  // namespace

void PlaceFleetManually(Board& board, std::string_view name) {
  ConsoleClear();
  ShowPlayerName(name);
  ShowShotCount(0);
  // The left frame may still show an earlier fleet (the other player's, or the last match's).
  ShowBoard(board);

  Remaining remaining = kShipsPerClass;
  ShipList list{};
  int n = 1;  // the entry being filled: only a confirmed ship moves on to the next one
  while (!FleetComplete(remaining)) {
    if (!AnyRemainingShipFits(list, n, remaining)) {
      Refuse(kStartAgain);
      ClearBoard(board);
      remaining = kShipsPerClass;
      list = ShipList{};
      n = 1;
      ShowBoard(board);
      continue;
    }
    list[n - 1].length = AskClass(list, n, remaining);
    AskPosition(list, n);
    // The ship is not drawn before the question: the typed coordinate is still on row 49.
    Ask(kConfirmQuestion);
    if (ReadAnswerKey('S', 'N') == 'S') {
      WriteShip(board, list[n - 1]);
      --remaining[list[n - 1].length];
      ++n;
      ShowBoard(board);
    }
  }
}

#include "dialogues/shot_turn.h"

#include <string>
#include <string_view>

#include "board/match_screen.h"
#include "console/console.h"
#include "console/screen_buffer.h"
#include "dialogues/answer_keys.h"
#include "dialogues/coordinate_entry.h"
#include "dialogues/review.h"
#include "rules/shot_rule.h"

namespace {

// Asks until the coordinate names a cell not shot at yet; each refusal waits for a key. False
// when the waits are cancelled, a refusal's wait included.
bool ReadFreshCell(const Board& targetBoard, std::uint8_t& row, std::uint8_t& column) {
  for (;;) {
    if (!ReadCoordinate(row, column)) return false;
    if (!IsAlreadyShot(At(targetBoard, row, column))) return true;
    // Still in the yellow on black that the coordinate question left.
    ConsoleGoto(1, kAnswerRow);
    ConsoleWrite("Ya has disparado sobre: ");
    ConsoleWrite(std::string(1, static_cast<char>('A' + row - 1)));
    ConsoleWriteNumber(column);
    ConsoleWrite("...");
    ConsoleClearLineEnd();
    ConsoleSay("Ya has disparado sobre: " + CellName(row, column) + "...");
    // Line mode asks again at once: the refusal is a line of its own, no screen to read.
    if (!ConsoleLineMode() && !WaitForKey()) return false;
  }
}

// Who is shooting, as line mode says it: the name typed, "Jugador" for none; at a shared
// keyboard the seat as the hand-over screen calls it, and the name as the match screen shows it.
std::string ShooterLabel(const PlayerRecord& shooter, std::uint8_t seat) {
  if (seat == 0) return shooter.name.empty() ? std::string("Jugador") : shooter.name;
  const std::string number = "Jugador " + std::to_string(seat);
  return shooter.name.empty() ? number : number + " (" + shooter.name + ")";
}

}  // namespace

void WriteShotAnswer(const ShotOutcome& outcome, int shipsAfloat) {
  SetColor(MakeColor(outcome.result == ShotResult::kMiss ? 9 : 12, 0));
  ConsoleGoto(1, kAnswerRow);
  ConsoleWrite(ShotAnswerText(outcome, shipsAfloat));
}

bool PlayerTurnFiring(PlayerRecord& shooter, const Board& targetView,
                      const std::uint8_t& targetShipsAfloat, const ShotFirer& fire,
                      const TurnCutShort& cutShort, std::uint8_t seat) {
  SetColor(MakeColor(0, 0));
  ConsoleClear();
  ShowPlayerName(shooter.name);
  const std::string shooterLabel = ShooterLabel(shooter, seat);
  ConsoleSay("Turno de " + shooterLabel, LineKind::kTurn);
  ReviewTurn(shooter.board, targetView);
  for (int shot = 1; shot <= kShotsPerTurn; ++shot) {
    // Once the last ship is down the turn fires nothing more.
    if (targetShipsAfloat == 0) continue;
    if (cutShort && cutShort()) return false;
    DrawOwnBoard(shooter.board);
    DrawShotsBoard(targetView);
    ShowShotCount(shooter.shotsFired);
    FlushScreen();
    std::uint8_t row = 0;
    std::uint8_t column = 0;
    if (!ReadFreshCell(targetView, row, column)) return false;
    const std::optional<ShotOutcome> outcome = fire(row, column);
    if (!outcome) return false;
    ++shooter.shotsFired;
    WriteShotAnswer(*outcome, targetShipsAfloat);
    ConsoleClearLineEnd();
    const std::string line =
        CellName(row, column) + ": " + ShotAnswerText(*outcome, targetShipsAfloat);
    ConsoleSay(line);
    // The line said now needs no name, the turn's line gave it; the one kept for "/u", where
    // both players' shots mix, names the shooter.
    NoteShot(targetView, row, column, *outcome,
             seat == 0 ? line : std::string(shooterLabel).append(": ").append(line));
    // In line mode the answer is a line of its own and the next question follows at once.
    if (!ConsoleLineMode() && !WaitForKey()) return false;
  }
  return true;
}

bool PlayerTurn(PlayerRecord& shooter, Board& targetBoard, std::uint8_t& targetShipsAfloat,
                std::uint8_t seat) {
  return PlayerTurnFiring(
      shooter, targetBoard, targetShipsAfloat,
      [&](int row, int column) -> std::optional<ShotOutcome> {
        const ShotResult result = FireShot(targetBoard, targetShipsAfloat, row, column);
        return ShotOutcome{result, ShipClassOfHit(At(targetBoard, row, column))};
      },
      nullptr, seat);
}

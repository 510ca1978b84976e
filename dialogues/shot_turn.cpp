#include "dialogues/shot_turn.h"

#include <string>
#include <string_view>

#include "board/match_screen.h"
#include "console/console.h"
#include "console/screen_buffer.h"
#include "dialogues/answer_keys.h"
#include "dialogues/coordinate_entry.h"
#include "rules/shot_rule.h"

namespace {

// The opening of the sunk message, indexed by the ship's class (its length).
constexpr std::string_view kSunkOpening[] = {
    "",
    "Lancha hundida!!! Quedan ",
    "Fragata hundida!!! Quedan ",
    "Crucero hundido!!! Quedan ",
    "Porta-aviones hundido!!! Quedan ",
};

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
    if (!WaitForKey()) return false;
  }
}

}  // namespace

void WriteShotAnswer(const ShotOutcome& outcome, int shipsAfloat) {
  SetColor(MakeColor(outcome.result == ShotResult::kMiss ? 9 : 12, 0));
  ConsoleGoto(1, kAnswerRow);
  switch (outcome.result) {
    case ShotResult::kMiss:
      ConsoleWrite("Agua...");
      break;
    case ShotResult::kHit:
      ConsoleWrite("Tocado!!!");
      break;
    case ShotResult::kSunk:
      ConsoleWrite(kSunkOpening[outcome.shipClass]);
      ConsoleWriteNumber(shipsAfloat);
      ConsoleWrite(" Barcos...");
      break;
  }
}

bool PlayerTurnFiring(PlayerRecord& shooter, const Board& targetView,
                      const std::uint8_t& targetShipsAfloat, const ShotFirer& fire,
                      const TurnCutShort& cutShort) {
  SetColor(MakeColor(0, 0));
  ConsoleClear();
  ShowPlayerName(shooter.name);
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
    if (!WaitForKey()) return false;
  }
  return true;
}

bool PlayerTurn(PlayerRecord& shooter, Board& targetBoard, std::uint8_t& targetShipsAfloat) {
  return PlayerTurnFiring(
      shooter, targetBoard, targetShipsAfloat,
      [&](int row, int column) -> std::optional<ShotOutcome> {
        const ShotResult result = FireShot(targetBoard, targetShipsAfloat, row, column);
        return ShotOutcome{result, ShipClassOfHit(At(targetBoard, row, column))};
      });
}

#include "dialogues/shot_turn.h"

#include <string>
#include <string_view>

#include "board/match_screen.h"
#include "console/console.h"
#include "console/screen_buffer.h"
#include "dialogues/coordinate_entry.h"
#include "rules/shot_rule.h"

namespace {

constexpr int kShotsPerTurn = 3;
constexpr int kAnswerRow = 50;

// The opening of the sunk message, indexed by the ship's class (its length).
constexpr std::string_view kSunkOpening[] = {
    "",
    "Lancha hundida!!! Quedan ",
    "Fragata hundida!!! Quedan ",
    "Crucero hundido!!! Quedan ",
    "Porta-aviones hundido!!! Quedan ",
};

// Asks until the coordinate names a cell not shot at yet; each refusal waits for a key.
void ReadFreshCell(const Board& targetBoard, std::uint8_t& row, std::uint8_t& column) {
  for (;;) {
    ReadCoordinate(row, column);
    if (!IsAlreadyShot(At(targetBoard, row, column))) return;
    // Still in the yellow on black that the coordinate question left.
    ConsoleGoto(1, kAnswerRow);
    ConsoleWrite("Ya has disparado sobre: ");
    ConsoleWrite(std::string(1, static_cast<char>('A' + row - 1)));
    ConsoleWriteNumber(column);
    ConsoleWrite("...");
    ConsoleClearLineEnd();
    ConsoleReadKey();
  }
}

// Fires at a fresh cell and writes the answer on row 50 (without clearing the rest of it).
void FireAt(Board& targetBoard, std::uint8_t& targetShipsAfloat, int row, int column) {
  const ShotResult result = FireShot(targetBoard, targetShipsAfloat, row, column);
  SetColor(MakeColor(result == ShotResult::kMiss ? 9 : 12, 0));
  ConsoleGoto(1, kAnswerRow);
  switch (result) {
    case ShotResult::kMiss:
      ConsoleWrite("Agua...");
      break;
    case ShotResult::kHit:
      ConsoleWrite("Tocado!!!");
      break;
    case ShotResult::kSunk:
      ConsoleWrite(kSunkOpening[ShipClassOfHit(At(targetBoard, row, column))]);
      ConsoleWriteNumber(targetShipsAfloat);
      ConsoleWrite(" Barcos...");
      break;
  }
}

}  // namespace

void PlayerTurn(PlayerRecord& shooter, Board& targetBoard, std::uint8_t& targetShipsAfloat) {
  SetColor(MakeColor(0, 0));
  ConsoleClear();
  ShowPlayerName(shooter.name);
  for (int shot = 1; shot <= kShotsPerTurn; ++shot) {
    // Once the last ship is down the turn fires nothing more.
    if (targetShipsAfloat == 0) continue;
    DrawOwnBoard(shooter.board);
    DrawShotsBoard(targetBoard);
    ShowShotCount(shooter.shotsFired);
    FlushScreen();
    std::uint8_t row = 0;
    std::uint8_t column = 0;
    ReadFreshCell(targetBoard, row, column);
    ++shooter.shotsFired;
    FireAt(targetBoard, targetShipsAfloat, row, column);
    ConsoleClearLineEnd();
    ConsoleReadKey();
  }
}

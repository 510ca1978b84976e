#include "rules/shot_turn.h"

#include <string>
#include <string_view>

#include "console/console.h"
#include "console/screen_buffer.h"
#include "match/match_screen.h"
#include "rules/coordinate_entry.h"
#include "rules/sink_test.h"

namespace {

constexpr int kShotsPerTurn = 3;
constexpr ColorCode kBoxColor = MakeColor(10, 0);  // name and count inside the player box
constexpr int kNameColumn = 9;
constexpr int kNameRow = 42;
constexpr int kCountColumn = 22;
constexpr int kCountRow = 44;
constexpr int kAnswerRow = 50;

// The opening of the sunk message, indexed by the ship's class (its length).
constexpr std::string_view kSunkOpening[] = {
    "",
    "Lancha hundida!!! Quedan ",
    "Fragata hundida!!! Quedan ",
    "Crucero hundido!!! Quedan ",
    "Porta-aviones hundido!!! Quedan ",
};

// The class of the ship that a hit cell belongs to.
int ShipClassOfHit(CellCode hitCode) {
  const int code = hitCode - Cell::kHitOffset;
  return code > PortaAviones ? code - Cell::kVerticalOffset : code;
}

// The count as three characters, right-aligned by leading blanks.
std::string RightAligned3(int value) {
  std::string text = std::to_string(value);
  if (text.size() < 3) text.insert(0, 3 - text.size(), ' ');
  return text;
}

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
  CellCode& cell = At(targetBoard, row, column);
  if (cell == Cell::kWater) {
    cell = Cell::kShotWater;
    SetColor(MakeColor(9, 0));
    ConsoleGoto(1, kAnswerRow);
    ConsoleWrite("Agua...");
    return;
  }
  cell = static_cast<CellCode>(cell + Cell::kHitOffset);
  SetColor(MakeColor(12, 0));
  ConsoleGoto(1, kAnswerRow);
  if (!IsSunk(row, column, targetBoard)) {
    ConsoleWrite("Tocado!!!");
    return;
  }
  --targetShipsAfloat;
  ConsoleWrite(kSunkOpening[ShipClassOfHit(cell)]);
  ConsoleWriteNumber(targetShipsAfloat);
  ConsoleWrite(" Barcos...");
}

}  // namespace

void PlayerTurn(PlayerRecord& shooter, Board& targetBoard, std::uint8_t& targetShipsAfloat) {
  SetColor(MakeColor(0, 0));
  ConsoleClear();
  // Blanks first, so that a shorter name leaves nothing of the previous shooter's behind.
  PutText(std::string(kNameLength, ' '), kBoxColor, kNameColumn, kNameRow);
  PutText(std::string_view(shooter.name).substr(0, kNameLength), kBoxColor, kNameColumn, kNameRow);
  for (int shot = 1; shot <= kShotsPerTurn; ++shot) {
    // Once the last ship is down the turn fires nothing more.
    if (targetShipsAfloat == 0) continue;
    DrawOwnBoard(shooter.board);
    DrawShotsBoard(targetBoard);
    PutText(RightAligned3(shooter.shotsFired), kBoxColor, kCountColumn, kCountRow);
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

#include "tests/support/fleet_keys.h"

#include <array>

namespace {

struct ShipKeyRow {
  char shipClass;
  char orientation;
  const char* cell;
};

// PortaAviones first, then the Cruceros, the Fragatas and the Lanchas; one Lancha is placed
// vertically to show that it is still written as 1.
constexpr std::array<ShipKeyRow, kFleetShips> kFleet = {{
    {'4', 'H', "A1"},
    {'3', 'V', "A6"},
    {'3', 'H', "A8"},
    {'2', 'V', "C1"},
    {'2', 'H', "C3"},
    {'2', 'H', "C8"},
    {'1', 'H', "F1"},
    {'1', 'V', "F3"},
    {'1', 'H', "F5"},
    {'1', 'H', "J10"},
}};

// The same fleet as cell codes, row A first ('.' is water).
constexpr std::array<const char*, kBoardSize> kFleetPicture = {
    "4444.7.333",  // A
    ".....7....",  // B
    "6.22.7.22.",  // C
    "6.........",  // D
    "..........",  // E
    "1.1.1.....",  // F
    "..........",  // G
    "..........",  // H
    "..........",  // I
    ".........1",  // J
};

}  // namespace

std::string ShipKeys(char shipClass, char orientation, std::string_view cell) {
  std::string keys{shipClass, orientation};
  keys += cell;
  keys += "\rS";
  return keys;
}

std::string ManualFleetKeys() {
  std::string keys;
  for (const ShipKeyRow& ship : kFleet)
    keys += ShipKeys(ship.shipClass, ship.orientation, ship.cell);
  return keys;
}

Board ManualFleetBoard() {
  Board board;
  for (int row = 1; row <= kBoardSize; ++row)
    for (int column = 1; column <= kBoardSize; ++column) {
      const char code = kFleetPicture[row - 1][column - 1];
      At(board, row, column) = code == '.' ? Cell::kWater : static_cast<CellCode>(code - '0');
    }
  return board;
}

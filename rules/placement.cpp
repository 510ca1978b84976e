#include "rules/placement.h"

#include "rules/random.h"

namespace {

// The fleet in the order the automatic placement draws it: one PortaAviones, two Cruceros,
// three Fragatas, four Lanchas.
constexpr std::array<std::uint8_t, kFleetShips> kPlacementOrder = {
    PortaAviones, Crucero, Crucero, Fragata, Fragata, Fragata, Lancha, Lancha, Lancha, Lancha};

// A board cell.
struct CellPos {
  int row;     // 1-10
  int column;  // 1-10
};

// The cell k steps along the ship from its first cell.
CellPos ShipCell(const ShipPlacement& ship, int k) {
  if (ship.orientation == kVertical) return {ship.row + k, ship.column};
  return {ship.row, ship.column + k};
}

// Draws a position for a ship of `length` cells: orientation (never for a Lancha, which stays
// horizontal), then the coordinate fixed along the ship, then the start along it, in that order.
ShipPlacement DrawShip(std::uint8_t length) {
  ShipPlacement ship;
  ship.length = length;
  ship.orientation = length > 1 ? static_cast<std::uint8_t>(RandomBelow(2)) : kHorizontal;
  const auto fixed = static_cast<std::uint8_t>(RandomBelow(kBoardSize) + 1);
  const auto along = static_cast<std::uint8_t>(RandomBelow(kBoardSize + 1 - length) + 1);
  if (ship.orientation == kVertical) {
    ship.column = fixed;
    ship.row = along;
  } else {
    ship.row = fixed;
    ship.column = along;
  }
  return ship;
}

}  // namespace

bool IsPlacementClear(const ShipList& list, int n) {
  const ShipPlacement& ship = list[n - 1];
  for (int i = 1; i < n; ++i) {
    const ShipPlacement& earlier = list[i - 1];
    // The earlier ship's cells plus a margin of one cell all round; it may run off the board.
    const bool vertical = earlier.orientation == kVertical;
    const int firstRow = earlier.row - 1;
    const int lastRow = vertical ? earlier.row + earlier.length : earlier.row + 1;
    const int firstColumn = earlier.column - 1;
    const int lastColumn = vertical ? earlier.column + 1 : earlier.column + earlier.length;
    for (int k = 0; k < ship.length; ++k) {
      const CellPos cell = ShipCell(ship, k);
      if (cell.row >= firstRow && cell.row <= lastRow && cell.column >= firstColumn &&
          cell.column <= lastColumn) {
        return false;
      }
    }
  }
  return true;
}

void WriteShip(Board& board, const ShipPlacement& ship) {
  const CellCode code = ShipCode(ship.length, ship.orientation == kVertical);
  for (int k = 0; k < ship.length; ++k) {
    const CellPos cell = ShipCell(ship, k);
    At(board, cell.row, cell.column) = code;
  }
}

void PlaceFleetAutomatically(Board& board) {
  ShipList list{};
  for (int n = 1; n <= kFleetShips; ++n) {
    // The first ship is always clear, so it is drawn exactly once. A refused ship is drawn
    // again whole, without limit: every set of earlier ships leaves room for the later ones.
    do {
      list[n - 1] = DrawShip(kPlacementOrder[n - 1]);
    } while (!IsPlacementClear(list, n));
    WriteShip(board, list[n - 1]);
  }
}

void SetUpComputer(ComputerRecord& computer) {
  computer.shipsAfloat = kFleetShips;
  computer.targetState = 0;
  computer.anchorColumn = 0;
  computer.anchorRow = 0;
  ClearBoard(computer.board);
  PlaceFleetAutomatically(computer.board);
}

bool HasClearPosition(const ShipList& list, int n, int length) {
  ShipList trial = list;
  ShipPlacement& ship = trial[n - 1];
  ship.length = static_cast<std::uint8_t>(length);
  for (std::uint8_t orientation : {kHorizontal, kVertical}) {
    ship.orientation = orientation;
    const int lastRow = orientation == kVertical ? kBoardSize + 1 - length : kBoardSize;
    const int lastColumn = orientation == kHorizontal ? kBoardSize + 1 - length : kBoardSize;
    for (int row = 1; row <= lastRow; ++row) {
      for (int column = 1; column <= lastColumn; ++column) {
        ship.row = static_cast<std::uint8_t>(row);
        ship.column = static_cast<std::uint8_t>(column);
        if (IsPlacementClear(trial, n)) return true;
      }
    }
  }
  return false;
}

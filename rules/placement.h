// The no-touching rule for ships, the random placement of a whole fleet, and the machine's set-up.
#pragma once

#include <array>
#include <cstdint>

#include "rules/fleet_model.h"

inline constexpr std::uint8_t kHorizontal = 0;  // a ship's cells run along one row
inline constexpr std::uint8_t kVertical = 1;    // a ship's cells run down one column

// One ship being placed, given by its first cell: the leftmost of a horizontal ship, the
// topmost of a vertical one.
struct ShipPlacement {
  std::uint8_t row = 0;          // 1-10, row of the first cell
  std::uint8_t column = 0;       // 1-10, column of the first cell
  std::uint8_t orientation = 0;  // kHorizontal or kVertical
  std::uint8_t length = 0;       // 1-4 cells, which is also the ShipClass number
};

// The ships of one placement run, numbered 1 to 10 in the order they are placed: ship n is
// list[n - 1]. Only the entries up to the ship being placed mean anything.
using ShipList = std::array<ShipPlacement, kFleetShips>;

// True when ship n (1-10) keeps clear of ships 1 to n - 1: none of its cells equals or touches,
// diagonals included, a cell of an earlier ship. Reads only the list; ship n must lie inside
// the board.
bool IsPlacementClear(const ShipList& list, int n);

// True when a ship of `length` cells, as ship n (1-10) of `list`, has at least one position on the
// board, in either orientation, that keeps clear of ships 1 to n - 1.
bool HasClearPosition(const ShipList& list, int n, int length);

// Writes the code of a ship's class and orientation into each of its cells.
void WriteShip(Board& board, const ShipPlacement& ship);

// Places a complete fleet at random on an all-water board and writes its cell codes.
void PlaceFleetAutomatically(Board& board);

// Prepares the machine for a new match: ten ships afloat, aim and anchor reset, a fresh fleet.
void SetUpComputer(ComputerRecord& computer);

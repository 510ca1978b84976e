// The records every match works on: boards of cell codes, ship classes, and the two sides.
#pragma once

#include <array>
#include <cstdint>
#include <string>

inline constexpr int kBoardSize = 10;    // rows A-J, columns 1-10
inline constexpr int kFleetShips = 10;   // ships per fleet
inline constexpr int kFleetCells = 20;   // cells they cover
inline constexpr std::size_t kNameLength = 16;  // characters of a player's name

// What one board cell holds.
using CellCode = std::uint8_t;
namespace Cell {
inline constexpr CellCode kWater = 0;      // water, not shot at
inline constexpr CellCode kLancha = 1;     // a Lancha, either orientation
// 2-4: a horizontal ship of that length; 6-8: a vertical ship of length code - 4.
inline constexpr CellCode kVerticalOffset = 4;
inline constexpr CellCode kShotWater = 9;  // water shot at
inline constexpr CellCode kHitOffset = 10; // a hit ship cell holds its earlier code + 10
}  // namespace Cell

constexpr bool IsShipCell(CellCode code) { return code >= 1 && code <= 8; }   // not yet hit
constexpr bool IsAlreadyShot(CellCode code) { return code > 8; }               // 9 or 11-18
constexpr bool IsHitCell(CellCode code) { return code >= 11 && code <= 18; }

// The class number is the ship's length and the key that chooses it in manual placement.
enum ShipClass : std::uint8_t { Lancha = 1, Fragata = 2, Crucero = 3, PortaAviones = 4 };

// Ships of each class in a fleet, indexed by class number (index 0 unused).
inline constexpr std::array<int, 5> kShipsPerClass = {0, 4, 3, 2, 1};

// The code a ship's cells carry: its length when horizontal, length + 4 when vertical; a
// Lancha is always 1.
constexpr CellCode ShipCode(int length, bool vertical) {
  return static_cast<CellCode>(vertical && length > 1 ? length + Cell::kVerticalOffset : length);
}

// 10 x 10 cells addressed (row, column) from 1.
struct Board {
  std::array<std::array<CellCode, kBoardSize>, kBoardSize> cells{};  // [row - 1][column - 1]
};

inline CellCode& At(Board& board, int row, int column) {
  return board.cells[row - 1][column - 1];
}
inline CellCode At(const Board& board, int row, int column) {
  return board.cells[row - 1][column - 1];
}
// Sets every cell to water, row by row.
inline void ClearBoard(Board& board) {
  for (auto& row : board.cells) row.fill(Cell::kWater);
}

// The machine's aiming state (values 0, 1-4, 11-14, 21-24).
using TargetState = std::uint8_t;

struct PlayerRecord {
  std::string name;               // up to 16 code page 437 characters, as typed; may be empty
  std::uint8_t shotsFired = 0;    // shots in this match, the score (lower is better)
  std::uint8_t shipsAfloat = 0;   // own ships not yet sunk
  Board board;                    // own ships and the shots received
};

struct ComputerRecord {
  std::uint8_t shipsAfloat = 0;   // the machine's ships not yet sunk
  TargetState targetState = 0;    // the state of its aiming
  std::uint8_t anchorColumn = 0;  // column of the first hit on the ship being worked on
  std::uint8_t anchorRow = 0;     // row of that hit
  Board board;                    // its ships and the shots received
};

/*
 * Marks the fired cell before calling IsSunk, which expects a hit code there: a 3 becomes 13, then
 * its unhit neighbours decide hit or sunk.
 */
#include "rules/shot_rule.h"

#include <cassert>

#include "rules/sink_test.h"

ShotResult FireShot(Board& board, std::uint8_t& shipsAfloat, int row, int column) {
  CellCode& cell = At(board, row, column);
  assert(!IsAlreadyShot(cell));
  if (cell == Cell::kWater) {
    cell = Cell::kShotWater;
    return ShotResult::kMiss;
  }
  cell = static_cast<CellCode>(cell + Cell::kHitOffset);
  if (!IsSunk(row, column, board)) return ShotResult::kHit;
  if (shipsAfloat > 0) --shipsAfloat;
  return ShotResult::kSunk;
}

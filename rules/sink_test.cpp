#include "rules/sink_test.h"

#include <cassert>

namespace {

// True when the scan stops at this cell: water, shot at or not.
bool IsWater(CellCode code) { return code == Cell::kWater || code == Cell::kShotWater; }

// True when some cell within `reach` steps of (row, column) in direction (rowStep, columnStep),
// before the edge or water, holds an unhit cell of a ship of the scanned orientation.
bool FindsUnhit(const Board& board, int row, int column, int rowStep, int columnStep, int reach,
                CellCode firstUnhit, CellCode lastUnhit) {
  for (int k = 1; k <= reach; ++k) {
    const int r = row + k * rowStep;
    const int c = column + k * columnStep;
    if (r < 1 || r > kBoardSize || c < 1 || c > kBoardSize) return false;
    const CellCode code = At(board, r, c);
    if (IsWater(code)) return false;
    if (code >= firstUnhit && code <= lastUnhit) return true;
  }
  return false;
}

}  // namespace

bool IsSunk(int row, int column, const Board& board) {
  const CellCode code = At(board, row, column);
  assert(IsHitCell(code));
  const int unhit = code - Cell::kHitOffset;
  if (unhit == Cell::kLancha) return true;
  if (unhit >= 2 && unhit <= 4) {  // horizontal: left first, then right
    const int reach = unhit - 1;
    return !FindsUnhit(board, row, column, 0, -1, reach, 2, 4) &&
           !FindsUnhit(board, row, column, 0, +1, reach, 2, 4);
  }
  // Vertical (16-18): towards row A first, then towards row J.
  const int reach = unhit - Cell::kVerticalOffset - 1;
  return !FindsUnhit(board, row, column, -1, 0, reach, 6, 8) &&
         !FindsUnhit(board, row, column, +1, 0, reach, 6, 8);
}

// Whether the ship under a freshly hit cell has now been hit in every cell.
#pragma once

#include "rules/fleet_model.h"

// True when the ship covering the hit cell (row, column), both 1-10 and holding 11-18, has no
// cell left unhit. Scans along the ship's orientation, which its code tells, up to its length
// minus one cells each way, stopping at the edge and at water.
bool IsSunk(int row, int column, const Board& board);

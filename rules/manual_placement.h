// Placing a whole fleet by hand, one ship at a time, in any order of classes.
#pragma once

#include <string_view>

#include "rules/fleet_model.h"
#include "rules/placement.h"

// Lets the player place all ten ships on the all-water `board`; `name` is shown in the player box.
void PlaceFleetManually(Board& board, std::string_view name);

// True when a ship of `length` cells, as ship n (1-10) of `list`, has at least one position on the
// board, in either orientation, that keeps clear of ships 1 to n - 1.
bool HasClearPosition(const ShipList& list, int n, int length);

// Placing a whole fleet by hand, one ship at a time, in any order of classes.
#pragma once

#include <string_view>

#include "rules/fleet_model.h"
#include "rules/placement.h"

// Lets the player place all ten ships on the all-water `board`; `name` is shown in the player box.
void PlaceFleetManually(Board& board, std::string_view name);

// Placing a whole fleet by hand, one ship at a time, in any order of classes.
#pragma once

#include <string_view>

#include "rules/fleet_model.h"
#include "rules/placement.h"

// Lets the player place all ten ships on the all-water `board`; `name` is shown in the player box.
// False when the waits are cancelled, the ships placed so far taken off the board again.
bool PlaceFleetManually(Board& board, std::string_view name);

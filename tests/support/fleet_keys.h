// Key scripts that place a fleet by hand through the placement dialogue, for tests that go
// through manual placement (set-up, match loops).
#pragma once

#include <string>
#include <string_view>

#include "rules/fleet_model.h"

// The keys that place one ship and confirm it: class digit, orientation (H or V), the first
// cell typed as at the coordinate question ("A10") with Enter, then S.
std::string ShipKeys(char shipClass, char orientation, std::string_view cell);

// The keys that place the fleet of ManualFleetBoard, ship by ship, every ship accepted at once.
std::string ManualFleetKeys();

// The board that ManualFleetKeys gives ('.' is water):
//   A 4444.7.333   C 6.22.7.22.   E ..........   G to I all water
//   B .....7....   D 6.........   F 1.1.1.....   J .........1
Board ManualFleetBoard();

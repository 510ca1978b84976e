// Preparing one human player at the start of a match.
#pragma once

#include <cstdint>

#include "rules/fleet_model.h"

// Asks the name (kind 0: one-player wording, 1 or 2: that player's number), resets the counters,
// and has the fleet placed automatically or by hand as the player answers.
void SetUpPlayer(PlayerRecord& player, std::uint8_t kind);

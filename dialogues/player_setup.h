// Preparing one human player at the start of a match.
#pragma once

#include <cstdint>

#include "rules/fleet_model.h"

// Asks the name (kind 0: one-player wording, 1 or 2: that player's number), resets the counters,
// and has the fleet placed automatically or by hand as the player answers. False when the waits
// are cancelled: the board is then all water, and the name and counters are set only if the
// name had been read.
bool SetUpPlayer(PlayerRecord& player, std::uint8_t kind);

// A human player's turn of up to three shots at the opponent's board.
#pragma once

#include <cstdint>

#include "rules/fleet_model.h"

// Fires up to three shots of `shooter` at `targetBoard`, answering each on row 50; a sunk ship
// lowers `targetShipsAfloat`, and the shots after the last sink are skipped.
void PlayerTurn(PlayerRecord& shooter, Board& targetBoard, std::uint8_t& targetShipsAfloat);

// The one rule of a shot, shared by the player's turn, the machine's aim and a remote rival's
// answers: what a fired cell becomes and whether it sank a ship.
#pragma once

#include <cstdint>

#include "rules/fleet_model.h"

enum class ShotResult : std::uint8_t { kMiss, kHit, kSunk };

inline constexpr int kShotsPerTurn = 3;  // the shots of one turn, the last sink ending it sooner

// Fires at (row, column), both 1-10, a cell not shot at yet: water (0) becomes water shot at
// (9), a ship cell k becomes k + 10. When that hit leaves its ship with no unhit cell the shot
// sinks it and `shipsAfloat` goes down by one.
ShotResult FireShot(Board& board, std::uint8_t& shipsAfloat, int row, int column);

// The class (its length, 1-4) of the ship that a hit cell (11-18) belongs to.
constexpr int ShipClassOfHit(CellCode hitCode) {
  const int code = hitCode - Cell::kHitOffset;
  return code > PortaAviones ? code - Cell::kVerticalOffset : code;
}

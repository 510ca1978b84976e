// The machine's turn in a one-player match: it hunts at random until it hits a ship, then probes
// round that first hit, the anchor, until the ship sinks.
#pragma once

#include <functional>

#include "rules/fleet_model.h"
#include "rules/shot_rule.h"

inline constexpr TargetState kHunting = 0;  // state 0: no damaged ship known, fire at random
inline constexpr int kComputerShotsPerTurn = 3;

// Fires the machine's three shots at the player's board, fewer once the player has no ships
// left. Silent: it draws, writes and waits for nothing. The aim carries over to the next turn.
// `onShot`, when given, is told each shot after it is fired, in order.
using ShotWatcher = std::function<void(int row, int column, ShotResult result)>;
void ComputerTurn(ComputerRecord& computer, PlayerRecord& player,
                  const ShotWatcher& onShot = nullptr);

// The step of state 0: fires at a random cell that IsHuntCandidate accepts, drawing the row
// and then the column again until one is accepted. Always fires; gives true.
bool HuntShot(ComputerRecord& computer, PlayerRecord& player);

// The step of states 1-24: fires at the cell the state picks beside the anchor and moves the
// state on. Gives false, firing nothing, when that cell is off the board or already shot.
bool ProbeShot(ComputerRecord& computer, PlayerRecord& player);

// True when the hunt may fire at (column, row): the cell is not shot yet and none of its up to
// eight neighbours holds a hit ship cell.
bool IsHuntCandidate(int column, int row, const PlayerRecord& player);

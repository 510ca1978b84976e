// A human player's turn of up to three shots at the opponent's board.
#pragma once

#include <cstdint>

#include <functional>
#include <optional>

#include "rules/fleet_model.h"
#include "rules/shot_rule.h"

// Fires up to three shots of `shooter` at `targetBoard`, answering each on row 50; a sunk ship
// lowers `targetShipsAfloat`, and the shots after the last sink are skipped. False when the
// waits are cancelled: the shots fired before count, the one being asked for is not fired.
// `seat` is 1 or 2 when two players share the keyboard, 0 for the only one: line mode then
// names the shooter by seat and name ("Turno de Jugador 2 (Bea)"), in the shots "/u" says too.
bool PlayerTurn(PlayerRecord& shooter, Board& targetBoard, std::uint8_t& targetShipsAfloat,
                std::uint8_t seat = 0);

// What a shot did, as the shooter is told it.
struct ShotOutcome {
  ShotResult result;  // miss, hit or sunk
  int shipClass;      // kSunk: the class of the ship sunk (1-4)
};
// Fires one shot at (row, column) of a cell not shot at yet: marks the cell in the shooter's view
// of the target, lowers the target's ships afloat on a sink, and tells what happened; nothing
// when the shot could not be fired (the rival is gone).
using ShotFirer = std::function<std::optional<ShotOutcome>(int row, int column)>;

// True when the turn must end before its next shot is asked for (the rival is known to be gone).
using TurnCutShort = std::function<bool()>;

// PlayerTurn with each shot fired by `fire` and the shots board drawn from `targetView`; false
// as soon as a shot could not be fired, when `cutShort` says so before a shot is asked for, or
// when the waits are cancelled.
bool PlayerTurnFiring(PlayerRecord& shooter, const Board& targetView,
                      const std::uint8_t& targetShipsAfloat, const ShotFirer& fire,
                      const TurnCutShort& cutShort = nullptr, std::uint8_t seat = 0);
// Writes the answer to a shot on row 50 in its colour, the ships afloat after it in a sink's.
void WriteShotAnswer(const ShotOutcome& outcome, int shipsAfloat);

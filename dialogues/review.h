// What line mode keeps of a match for the review commands ("/d B", "/f", ...): copies of the
// player's own board and of the view of the rival's, the shots fired with their answers, and the
// latest shot lines of both sides; and the lines that tell shots and ships in words.
#pragma once

#include <string>
#include <string_view>

#include "dialogues/shot_turn.h"
#include "rules/fleet_model.h"
#include "rules/placement.h"

// The cell's name as typed: "C7".
std::string CellName(int row, int column);
// The answer to a shot as the screen writes it: "Agua...", "Tocado!!!", "Crucero hundido!!!
// Quedan 7 Barcos...".
std::string ShotAnswerText(const ShotOutcome& outcome, int shipsAfloat);
// A ship's cells in words: "Crucero: C3 tocado, C4 sano, C5 sano", or "Crucero hundido: ..."
// once every cell is hit.
std::string ShipText(const Board& board, const ShipPlacement& ship);

// A new match: whatever was kept of the one before is dropped.
void ReviewNewMatch();
// The boards a turn starts from (the player's own, and the shots at the rival): copied.
void ReviewTurn(const Board& own, const Board& targetView);
// Two players at one keyboard are changing places: until the next turn or placement the board
// commands say so instead of telling the boards of the player who is leaving; "/u" still
// says the last shots.
void ReviewHandOver();
// The player's own board alone, while the fleet is being placed.
void ReviewOwnBoard(const Board& own);
// A shot of the player at `targetView` (the view after it), told as `line`.
void NoteShot(const Board& targetView, int row, int column, const ShotOutcome& outcome,
              const std::string& line);
// A shot of the rival or the machine on `own` (the board after it), told as `line`.
void NoteRivalShot(const Board& own, const std::string& line);

// Answers one review command (without its "/") with lines of its own; a command it does not
// know gets the list of the commands.
void AnswerReviewCommand(std::string_view command);
// Says the list of the review commands, as "/a" and the help page say it.
void SayReviewHelp();

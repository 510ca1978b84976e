// The match screen: both board frames, the player box, the legend and the title down the edges,
// and the fields of the player box that the set-up and the turns fill in.
#pragma once

#include <string_view>

#include "rules/fleet_model.h"

// The two rows under the boards where the dialogues of a match talk to the player. The question
// row is the buffer's last, so a flush repaints it; the answer row lies below the buffer, and no
// flush touches it.
inline constexpr int kQuestionRow = 49;  // the coordinate question and the typed reply
inline constexpr int kAnswerRow = 50;    // shot answers, complaints, refusals, set-up questions

// Clears everything and draws the fixed frame of the match screen into the ScreenBuffer.
void DrawMatchScreen();
// Draws the 100 cells of `board` into the left frame, ships shown.
void DrawOwnBoard(const Board& board);
// Draws the 100 cells of the opponent's `board` into the right frame, unhit ships hidden.
void DrawShotsBoard(const Board& board);

// Writes a player's name in the box's name field: sixteen blanks first, so that a shorter name
// leaves nothing of the one before, then the first sixteen characters.
void ShowPlayerName(std::string_view name);
// Writes a shot count right-aligned in the three cells after "Disparos:".
void ShowShotCount(int shots);
// Writes the player's number ("1" or "2") in the box's title, after "Jugador ".
void ShowPlayerNumber(std::string_view number);
// Runs the box's top line on over the number's place, for a match with no player numbers.
void HidePlayerNumber();

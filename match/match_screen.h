// The match screen: both board frames, the player box, the legend and the title down the edges.
#pragma once

#include "rules/fleet_model.h"

// Clears everything and draws the fixed frame of the match screen into the ScreenBuffer.
void DrawMatchScreen();
// Draws the 100 cells of `board` into the left frame, ships shown.
void DrawOwnBoard(const Board& board);
// Draws the 100 cells of the opponent's `board` into the right frame, unhit ships hidden.
void DrawShotsBoard(const Board& board);

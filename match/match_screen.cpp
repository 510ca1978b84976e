#include "match/match_screen.h"

// Placeholder drawing until the match screen arrives.
void DrawMatchScreen() {}
void DrawOwnBoard(const Board&) {}
void DrawShotsBoard(const Board&) {}

// Whether a terminal type can show the screens, asked of terminfo before anything is set up.
#pragma once

// True when `type` (nullptr: $TERM) names a terminfo entry that can put the cursor on a given
// cell. False for no type, an unknown one, or one such as "dumb" that only prints lines: the game
// then runs in line mode. Touches no terminal.
bool TerminalCanDraw(const char* type = nullptr);

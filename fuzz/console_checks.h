// What must hold of the emulated console after anything the program does to it, checked by every
// fuzz target; a broken check aborts, which the fuzzer reports as a crash with its input.
#pragma once

#include <string>

// Aborts with `what` on stderr unless `condition` holds.
void Require(bool condition, const char* what);

// Checks the console model: 80 x 25 or 80 x 50, the cursor on the screen and the current colours
// in range (foreground 0-15, background 0-7).
void CheckConsoleState();
// CheckConsoleState, and every cell's colours in range and the rows below the current mode
// untouched blanks.
void CheckConsole();

// The characters of `length` console cells from (column, row), running on into the next rows.
std::string ConsoleText(int column, int row, int length);

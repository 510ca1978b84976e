/*
 * Turns the first broken rule of the live console model into an abort, so the order of the checks
 * decides which message is printed. The full check runs the cheap one first, settling the row
 * count its cell loop relies on; the text reader judges nothing itself.
 */
#include "fuzz/console_checks.h"

#include <cstdio>
#include <cstdlib>

#include "console/console.h"

void Require(bool condition, const char* what) {
  if (condition) return;
  std::fprintf(stderr, "fuzz check failed: %s\n", what);
  std::abort();
}

void CheckConsoleState() {
  const ConsoleModel& model = ConsoleState();
  Require(model.rows == kStartupRows || model.rows == kGameRows, "rows are 25 or 50");
  Require(model.cursorColumn >= 1 && model.cursorColumn <= kConsoleColumns,
          "cursor column within 1-80");
  Require(model.cursorRow >= 1 && model.cursorRow <= model.rows, "cursor row on the screen");
  Require(model.foreground <= 15 && model.background <= 7, "current colours in range");
  Require(model.startForeground <= 15 && model.startBackground <= 7, "start colours in range");
}

void CheckConsole() {
  CheckConsoleState();
  const ConsoleModel& model = ConsoleState();
  for (int row = 1; row <= kConsoleMaxRows; ++row) {
    for (int column = 1; column <= kConsoleColumns; ++column) {
      // Positions count from 1, cells from 0, row by row: column 80 of row 2 is 80 + 80 - 1 = 159.
      const ConsoleCell& cell =
          model.cells[static_cast<std::size_t>((row - 1) * kConsoleColumns + column - 1)];
      Require(cell.foreground <= 15 && cell.background <= 7, "cell colours in range");
      // A mode switch blanks all 50 rows; nothing may write below the rows of the mode.
      if (row > model.rows) {
        // Compared with the start colours, since the current ones may have changed after the mode
        // switch.
        Require(cell.character == ' ' && cell.foreground == model.startForeground &&
                    cell.background == model.startBackground,
                "rows below the mode stay blank");
      }
    }
  }
}

std::string ConsoleText(int column, int row, int length) {
  std::string text;
  int at = (row - 1) * kConsoleColumns + (column - 1);
  for (int i = 0; i < length; ++i, ++at) {
    // The bound is the 50-row model, not the current mode: from (79, 50) at most two characters
    // come back.
    if (at >= kConsoleMaxRows * kConsoleColumns) break;
    text.push_back(static_cast<char>(ConsoleState().cells[static_cast<std::size_t>(at)].character));
  }
  return text;
}

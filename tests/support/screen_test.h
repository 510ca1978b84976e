// Helpers for screen tests: a scripted console, and checks of text and colour cell by cell.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "console/console.h"
#include "console/scripted_backend.h"
#include "console/screen_buffer.h"

// Thrown by the exit hook while a test runs: EndProgram ends the test's call, not the process.
struct ProgramEnded {
  int status;
};

// A fixture that attaches a fresh scripted console (80 x 50 game mode, cleared buffer) and
// routes EndProgram to ProgramEnded.
class ScreenTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;
  ScriptedBackend keys;  // type keys with keys.Type("A1\r"), keys.TypeExtended(Key::kUp)
};

// The characters of `length` cells of the ScreenBuffer / of the console, from (column, row).
std::string BufferText(int column, int row, int length);
std::string ConsoleText(int column, int row, int length);

// Expects `text` in the ScreenBuffer at (column, row), every cell in `color`.
::testing::AssertionResult BufferHas(int column, int row, std::string_view text, ColorCode color);
// Expects `text` on the console at (column, row), every cell in foreground / background.
::testing::AssertionResult ConsoleHas(int column, int row, std::string_view text, int foreground,
                                      int background);
#define EXPECT_BUFFER(column, row, text, color) EXPECT_TRUE(BufferHas(column, row, text, color))
#define EXPECT_CONSOLE(column, row, text, fg, bg) \
  EXPECT_TRUE(ConsoleHas(column, row, text, fg, bg))

// Checks, cell by cell, the one box of asterisks on rows 1-49 of the console: a whole row of
// asterisks at its top and at its bottom, on every row between an asterisk and a blank at either
// side, every cell of it yellow on blue, and only blanks around it. Gives the text of the rows
// between, trimmed of blanks, in `inside`.
::testing::AssertionResult ConsoleBoxIsWhole(std::vector<std::string>& inside);

// True when console row `row` holds only blanks (any colour).
bool ConsoleRowBlank(int row);
// Runs `body`; returns the exit status if it ended the program, -1 if it returned.
int RunToEnd(const std::function<void()>& body);

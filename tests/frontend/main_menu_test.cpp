#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "frontend/main_menu.h"
#include "tests/support/screen_test.h"

namespace {

using MainMenuTest = ScreenTest;

// The item shown highlighted on the console, 0 when none is.
MenuSelection HighlightOnConsole() {
  for (const MenuItem& item : kMenuItems)
    if (ConsoleCellAt(item.column, item.row).foreground == 14) return item.value;
  return kNoSelection;
}

MenuSelection HighlightInBuffer() {
  for (const MenuItem& item : kMenuItems)
    if ((GetCell(item.column, item.row) >> 8) == MakeColor(14, 1)) return item.value;
  return kNoSelection;
}

TEST_F(MainMenuTest, MovesGoRoundTheRingInBothDirections) {
  struct Case {
    MenuSelection from;
    MenuSelection up, down;
  } cases[] = {{0, 10, 1}, {1, 10, 2}, {2, 1, 3}, {3, 2, 4}, {4, 3, 5}, {5, 4, 10}, {10, 5, 1}};
  for (const Case& c : cases) {
    DrawTitleScreen(c.from);
    MenuSelection selection = c.from;
    MoveSelectionUp(selection);
    EXPECT_EQ(selection, c.up) << "up from " << int(c.from);
    EXPECT_EQ(HighlightInBuffer(), c.up);
    DrawTitleScreen(c.from);
    selection = c.from;
    MoveSelectionDown(selection);
    EXPECT_EQ(selection, c.down) << "down from " << int(c.from);
    EXPECT_EQ(HighlightInBuffer(), c.down);
    // Only one item stays highlighted.
    int highlighted = 0;
    for (const MenuItem& item : kMenuItems)
      highlighted += (GetCell(item.column, item.row) >> 8) == MakeColor(14, 1);
    EXPECT_EQ(highlighted, 1);
  }
}

TEST_F(MainMenuTest, EnterWithNothingHighlightedDoesNothing) {
  DrawTitleScreen(kNoSelection);
  MenuSelection selection = kNoSelection;
  int presents = keys.Presents();
  ActivateSelection(selection);
  EXPECT_EQ(selection, kNoSelection);
  EXPECT_TRUE(ConsoleRowBlank(17));  // no flush followed
  EXPECT_EQ(keys.Presents(), presents);
}

struct Pass {
  long atMs;
  MenuSelection shown;
  bool cornerStar;  // the border's corner (3, 3) as shown
};

// Runs the menu with keys typed at once and records what each pass shows.
std::vector<Pass> RunMenu(ScriptedBackend& keys) {
  std::vector<Pass> passes;
  keys.onPresent = [&](const ConsoleModel& model, long nowMs) {
    if (model.rows == 50 && ConsoleCellAt(26, 14).character == '*')
      passes.push_back({nowMs, HighlightOnConsole(), ConsoleCellAt(3, 3).character == '*'});
  };
  MainMenu();
  return passes;
}

TEST_F(MainMenuTest, HandlesOneKeyEveryTwoSecondsAndAlternatesTheBorderEveryTwoPasses) {
  // "P" is Down's scan code typed as a letter, and "H" Up's: they move the highlight too.
  keys.TypeExtended(Key::kDown);
  keys.Type("P");
  keys.TypeExtended(Key::kDown);
  keys.Type("xH");
  keys.TypeExtended(Key::kUp);
  keys.TypeExtended(Key::kUp);
  keys.Type("\r");  // on " Salir  "
  keys.Type("s");
  std::vector<Pass> passes = RunMenu(keys);
  // The first pattern shows for one pass, every later one for two.
  const Pass expected[] = {
      {0, 0, true},     {2000, 1, false}, {4000, 2, false}, {6000, 3, true},
      {8000, 3, true},  {10000, 2, false}, {12000, 1, false}, {14000, 10, true},
  };
  ASSERT_EQ(passes.size(), std::size(expected));
  for (std::size_t i = 0; i < passes.size(); ++i) {
    EXPECT_EQ(passes[i].atMs, expected[i].atMs) << "pass " << i;
    EXPECT_EQ(passes[i].shown, expected[i].shown) << "pass " << i;
    EXPECT_EQ(passes[i].cornerStar, expected[i].cornerStar) << "pass " << i;
  }
  // Leaving restores the 80 x 25 console.
  EXPECT_EQ(ConsoleState().rows, 25);
  EXPECT_EQ(keys.PendingCodes(), 0u);
}

TEST_F(MainMenuTest, RefusingTheExitShowsTheTitleAgainWithSalirHighlighted) {
  keys.TypeExtended(Key::kUp);
  keys.Type("\r");
  keys.Type("n");
  keys.TypeExtended(Key::kDown);  // from Salir wraps to " 1 Jugador  "
  keys.TypeExtended(Key::kUp);
  keys.Type("\rS");
  std::vector<Pass> passes = RunMenu(keys);
  // After "N" the title comes back as the buffer still holds it, " Salir  " highlighted.
  ASSERT_EQ(passes.size(), 5u);
  EXPECT_EQ(passes[1].shown, 10);
  EXPECT_EQ(passes[2].shown, 10);
  EXPECT_EQ(passes[3].shown, 1);
  EXPECT_EQ(passes[4].shown, 10);
}

}  // namespace

namespace {

// Where the terminal's cursor rests at each pass: on the text of the lit item, the first one
// while none is lit, so that a screen reader follows the highlight.
TEST_F(MainMenuTest, TheCursorRestsOnTheLitItemAtEveryPass) {
  keys.TypeExtended(Key::kUp);
  keys.TypeExtended(Key::kUp);
  keys.Type("\r");  // on " Creditos "
  keys.Type("x");
  keys.TypeExtended(Key::kDown);
  keys.Type("\rs");
  std::vector<std::pair<int, int>> cursors;
  keys.onPresent = [&](const ConsoleModel& model, long) {
    if (model.rows == 50 && ConsoleCellAt(26, 14).character == '*')
      cursors.emplace_back(model.cursorColumn, model.cursorRow);
  };
  MainMenu();
  const std::vector<std::pair<int, int>> expected = {{36, 17}, {38, 30}, {37, 25},
                                                     {37, 25}, {38, 30}};
  EXPECT_EQ(cursors, expected);
}

}  // namespace

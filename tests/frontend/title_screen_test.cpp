/*
 * Draws the title screen and compares the buffer with expected runs of characters and colours,
 * cell positions counted from 1. The figures, boxes and menu come from one table, while the border
 * is worked out by a parity rule because it alternates star and blank. Each test draws the screen
 * itself before it looks, and the border test must do so before it calls AnimateBorder, which
 * swaps the pattern already there. Only the test for leftover text reads the console instead of
 * the buffer.
 */
#include <gtest/gtest.h>

#include <string>

#include "frontend/title_screen.h"
#include "tests/support/screen_test.h"

namespace {

using TitleScreenTest = ScreenTest;

// Code 0xDB is the solid block of code page 437, so it shows its foreground colour alone; blank
// runs show only their background.
const std::string kBlock(1, '\xDB');
std::string Blocks(int n) { return std::string(static_cast<std::size_t>(n), '\xDB'); }
std::string Blanks(int n) { return std::string(static_cast<std::size_t>(n), ' '); }
std::string Stars(int n) { return std::string(static_cast<std::size_t>(n), '*'); }

// A horizontal run that starts at (column, row) and has one colour throughout. MakeColor takes the
// foreground first: {5, 41, Blocks(21), MakeColor(8, 1)} covers columns 5 to 25 of row 41 in
// colour 8 on 1.
struct Expected {
  int column, row;
  std::string text;
  ColorCode color;
};

// The title screen as drawn with no item highlighted, run by run.
const Expected kTitleCells[] = {
    // The bomb: three fins, the body, the point, and the letters down its body.
    {7, 24, kBlock, MakeColor(8, 4)},   {9, 24, kBlock, MakeColor(8, 4)},
    {11, 25, kBlock, MakeColor(8, 4)},  {8, 26, Blocks(3), MakeColor(8, 4)},
    {8, 31, Blocks(3), MakeColor(8, 4)}, {9, 32, kBlock, MakeColor(8, 4)},
    {9, 33, kBlock, MakeColor(8, 4)},   {8, 27, kBlock, MakeColor(8, 4)},
    {9, 27, "U", MakeColor(14, 4)},     {9, 28, "R", MakeColor(14, 4)},
    {9, 29, "S", MakeColor(14, 4)},     {9, 30, "S", MakeColor(14, 4)},
    {10, 30, kBlock, MakeColor(8, 4)},
    // The left ship: deck, hull, "USA".
    {11, 38, Blanks(6), MakeColor(1, 7)}, {17, 38, Blanks(2), MakeColor(1, 9)},
    {11, 39, Blanks(8), MakeColor(1, 7)}, {11, 40, Blanks(8), MakeColor(1, 7)},
    {5, 41, Blocks(21), MakeColor(8, 1)}, {5, 42, Blocks(2), MakeColor(8, 1)},
    {7, 42, "USA", MakeColor(15, 1)},     {10, 42, Blocks(15), MakeColor(8, 1)},
    {6, 43, Blocks(18), MakeColor(8, 1)}, {6, 44, Blocks(17), MakeColor(8, 1)},
    {7, 45, Blocks(15), MakeColor(8, 1)}, {7, 46, Blocks(14), MakeColor(8, 1)},
    // The right ship: deck, hull, "URSS".
    {63, 35, Blanks(2), MakeColor(12, 9)}, {65, 35, Blanks(6), MakeColor(12, 7)},
    {63, 36, Blanks(8), MakeColor(12, 7)}, {63, 37, Blanks(8), MakeColor(12, 7)},
    {56, 38, Blocks(21), MakeColor(8, 4)}, {57, 39, Blocks(14), MakeColor(8, 4)},
    {71, 39, "URSS", MakeColor(14, 4)},    {75, 39, Blocks(2), MakeColor(8, 4)},
    {58, 40, Blocks(18), MakeColor(8, 4)}, {59, 41, Blocks(17), MakeColor(8, 4)},
    {60, 42, Blocks(15), MakeColor(8, 4)}, {61, 43, Blocks(14), MakeColor(8, 4)},
    // The title box.
    {31, 6, Stars(20), MakeColor(6, 1)},  {31, 11, Stars(20), MakeColor(6, 1)},
    {31, 7, "*", MakeColor(6, 1)},        {50, 10, "*", MakeColor(6, 1)},
    {32, 7, Blanks(18), MakeColor(14, 1)}, {32, 10, Blanks(18), MakeColor(14, 1)},
    {32, 8, " Marzabelquintor. ", MakeColor(14, 1)},
    {32, 9, " ================ ", MakeColor(14, 1)},
    // The menu box and its items.
    {26, 14, Stars(30), MakeColor(7, 0)}, {26, 33, Stars(30), MakeColor(7, 0)},
    {26, 15, "*", MakeColor(7, 0)},       {55, 32, "*", MakeColor(7, 0)},
    {27, 15, Blanks(28), MakeColor(7, 2)}, {27, 32, Blanks(28), MakeColor(7, 2)},
    {27, 17, Blanks(8), MakeColor(7, 2)},  {47, 17, Blanks(8), MakeColor(7, 2)},
    {35, 17, " 1 Jugador  ", MakeColor(7, 1)},   {34, 19, " 2 Jugadores  ", MakeColor(7, 1)},
    {34, 21, " Puntuaciones ", MakeColor(7, 1)}, {37, 23, " Ayuda  ", MakeColor(7, 1)},
    {36, 25, " Creditos ", MakeColor(7, 1)},     {37, 30, " Salir  ", MakeColor(7, 1)},
    {27, 27, Blanks(28), MakeColor(7, 2)},       {27, 29, Blanks(28), MakeColor(7, 2)},
    // The credit.
    {48, 46, "Por el equipo Marzabelquintor", MakeColor(2, 0)},
    // Rows outside the drawing stay black.
    {1, 1, Blanks(80), 0}, {1, 49, Blanks(80), 0}, {4, 4, Blanks(74), 0},
};

// With kNoSelection every menu item keeps its plain colour, 7 on 1, which is what the table holds;
// highlighting an item would make that item's run fail.
TEST_F(TitleScreenTest, DrawsEveryFigureInItsColours) {
  DrawTitleScreen(kNoSelection);
  for (const Expected& e : kTitleCells) EXPECT_BUFFER(e.column, e.row, e.text, e.color);
}

// The border cell at (column, row) in pattern B: going round the outline stars and blanks
// alternate, starting with a star at (3, 3).
bool StarInPatternB(int column, int row) {
  // The outline has 240 cells, an even number, so the alternation closes without two stars
  // meeting. Counting clockwise from (3, 3) as step 0, even steps are stars: (78, 3) is step 75
  // and blank, (78, 48) is step 120 and a star. At the corners the row rule and the column rule
  // agree, so the order of these tests does not matter.
  if (row == 3) return column % 2 == 1;
  if (row == 48) return column % 2 == 0;
  if (column == 3) return row % 2 == 1;
  return row % 2 == 0;  // column 78
}

// Checks the whole outline against pattern B, or against its inverse when patternB is false.
void ExpectBorder(bool patternB) {
  int stars = 0;
  for (int row = 3; row <= 48; ++row)
    for (int column = 3; column <= 78; ++column) {
      // Skips the inside of the rectangle, which belongs to the figures and boxes.
      if (row != 3 && row != 48 && column != 3 && column != 78) continue;
      // Comparing with patternB flips the answer for the other pattern: at (3, 3) the rule says
      // star, so true == false gives a blank.
      bool star = StarInPatternB(column, row) == patternB;
      stars += star;
      EXPECT_BUFFER(column, row, star ? "*" : " ", MakeColor(12, 0));
    }
  // Counts the stars expected, not those read from the buffer: half of the 240 cells in either
  // pattern. It guards the parity rule itself.
  EXPECT_EQ(stars, 120);
}

TEST_F(TitleScreenTest, BorderStartsWithPatternBAndEachSwapInvertsIt) {
  DrawTitleScreen(kNoSelection);
  ExpectBorder(true);
  // The corners of pattern B as the table gives them.
  EXPECT_BUFFER(3, 3, "*", MakeColor(12, 0));
  EXPECT_BUFFER(78, 3, " ", MakeColor(12, 0));
  EXPECT_BUFFER(3, 48, " ", MakeColor(12, 0));
  EXPECT_BUFFER(78, 48, "*", MakeColor(12, 0));
  // The neighbours below the two top corners show which way the alternation runs: (78, 4) is step
  // 76, a star, and (3, 4) is the last step, 239, a blank next to the first star.
  EXPECT_BUFFER(3, 4, " ", MakeColor(12, 0));
  EXPECT_BUFFER(78, 4, "*", MakeColor(12, 0));
  AnimateBorder();
  ExpectBorder(false);
  // A second swap must bring pattern B back, so the call has to toggle rather than set a fixed
  // pattern.
  AnimateBorder();
  ExpectBorder(true);
}

// The text goes straight to the console and not through the buffer, so the checks read console
// cells. The background is tested as well, because a blank on another colour would still be
// visible.
TEST_F(TitleScreenTest, DrawingBlanksTheConsole) {
  ConsoleWrite("left over");
  DrawTitleScreen(kNoSelection);
  EXPECT_TRUE(ConsoleRowBlank(1));
  EXPECT_EQ(ConsoleCellAt(1, 1).background, 0);
}

TEST_F(TitleScreenTest, TheHighlightedItemIsYellowOnBlue) {
  for (const MenuItem& highlighted : kMenuItems) {
    // The screen is drawn again over the previous pass, so the item highlighted before must also
    // return to 7 on 1.
    DrawTitleScreen(highlighted.value);
    for (const MenuItem& item : kMenuItems)
      EXPECT_BUFFER(item.column, item.row, item.text,
                    item.value == highlighted.value ? MakeColor(14, 1) : MakeColor(7, 1));
  }
}

}  // namespace

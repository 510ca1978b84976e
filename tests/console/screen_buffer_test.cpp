/*
 * Checks the drawing calls, the key reader and the colour packing against two separate surfaces: a
 * cell buffer of 49 rows and the console of 50 rows. Drawing calls change only the buffer, and a
 * flush copies it to the console, so the tests draw, flush, then compare console cells, cursor and
 * colours. Text written straight to the console never enters the buffer, which is how the tests
 * tell the two apart. Coordinates count from 1, column first.
 */
#include <gtest/gtest.h>

#include <functional>

#include "tests/support/screen_test.h"

namespace {

using ScreenBufferTest = ScreenTest;

// Scans the whole buffer, so a cell drawn outside the intended range raises the count too.
int CountCells(CellValue value) {
  int count = 0;
  for (int row = 1; row <= kBufferRows; ++row)
    for (int column = 1; column <= kScreenColumns; ++column) count += GetCell(column, row) == value;
  return count;
}

TEST_F(ScreenBufferTest, RangesStoreFromFirstToLastInclusive) {
  const CellValue x = MakeCell('x', MakeColor(8, 4));
  struct Case {
    const char* name;
    std::function<void(int first, int last)> draw;
    // The rectangle cases hold the other axis at 2 to 4, so each step covers three cells: 10 to 15
    // gives 6 * 3 = 18.
    int cellsPerStep;  // cells per value of the range
  };
  const Case cases[] = {
      {"HorizontalCells", [&](int f, int l) { HorizontalCells(x, f, 5, l); }, 1},
      {"VerticalCells", [&](int f, int l) { VerticalCells(x, 5, f, l); }, 1},
      {"FillCells columns", [&](int f, int l) { FillCells(x, f, 2, l, 4); }, 3},
      {"FillCells rows", [&](int f, int l) { FillCells(x, 2, f, 4, l); }, 3},
      {"HorizontalChars", [&](int f, int l) { HorizontalChars('x', MakeColor(8, 4), f, 5, l); }, 1},
      {"VerticalChars", [&](int f, int l) { VerticalChars('x', MakeColor(8, 4), 5, f, l); }, 1},
      {"FillChars", [&](int f, int l) { FillChars('x', MakeColor(8, 4), f, 2, l, 4); }, 3},
  };
  struct Range {
    int first, last, steps;
  };
  // The same ranges serve rows and columns, so they stop at 49, the last buffer row. 10 to 9 is an
  // empty range.
  for (const Case& c : cases)
    for (Range r : {Range{10, 9, 0}, Range{10, 10, 1}, Range{10, 15, 6}, Range{1, 49, 49}}) {
      // Without this, cells left by the previous range would be counted again.
      ClearBuffer();
      c.draw(r.first, r.last);
      EXPECT_EQ(CountCells(x), r.steps * c.cellsPerStep)
          << c.name << " from " << r.first << " to " << r.last;
    }
  // An empty column range stores nothing in any row.
  ClearBuffer();
  FillCells(x, 5, 1, 4, 49);
  EXPECT_EQ(CountCells(x), 0);
}

TEST_F(ScreenBufferTest, CellsKeepTheirValueAndClearAllBlanksEverything) {
  const CellValue block = MakeCell(219, MakeColor(8, 4));
  // The colour fills the high byte (8 * 16 + 4 = 0x84) and the character the low byte (219 =
  // 0xDB).
  EXPECT_EQ(block, 0x84DB);
  PutCell(block, 80, 49);
  PutChar('A', MakeColor(14, 1), 1, 1);
  EXPECT_EQ(GetCell(80, 49), block);
  EXPECT_EQ(GetCell(1, 1), MakeCell('A', 225));
  // Gives the console something of its own to lose, since ClearAll must blank both surfaces.
  ConsoleWrite("page text");
  ClearAll();
  EXPECT_EQ(CountCells(MakeCell(' ', 0)), kBufferRows * kScreenColumns);
  EXPECT_TRUE(ConsoleRowBlank(1));
  EXPECT_EQ(ConsoleCellAt(1, 1).background, 0);
}

TEST_F(ScreenBufferTest, PutTextStoresEachCharacterAndNothingForAnEmptyText) {
  PutText("", MakeColor(15, 0), 10, 10);
  EXPECT_EQ(CountCells(MakeCell(' ', 0)), kBufferRows * kScreenColumns);
  // Four characters from column 77 end exactly in column 80.
  PutText("Hola", MakeColor(15, 0), 77, 10);
  EXPECT_BUFFER(77, 10, "Hola", MakeColor(15, 0));
}

TEST_F(ScreenBufferTest, ColorsPutForegroundInTheHighNibble) {
  EXPECT_EQ(MakeColor(14, 1), 225);
  EXPECT_EQ(MakeColor(1, 9), 0x19);
  EXPECT_EQ(MakeColor(15, 15), 255);
  SetColor(225);
  EXPECT_EQ(ConsoleState().foreground, 14);
  EXPECT_EQ(ConsoleState().background, 1);
  // The console keeps the low three bits of a background: 9 shows as 1.
  SetColor(MakeColor(1, 9));
  EXPECT_EQ(ConsoleState().foreground, 1);
  EXPECT_EQ(ConsoleState().background, 1);
}

TEST_F(ScreenBufferTest, FlushScreenCopiesEveryCellAndLeavesTheCursorOnTheLastRow) {
  PutChar('a', MakeColor(15, 1), 1, 1);
  PutChar(219, MakeColor(1, 9), 40, 20);
  PutChar('z', MakeColor(12, 3), 80, 49);
  SetColor(MakeColor(7, 0));
  ConsoleGoto(1, 50);
  ConsoleWrite("prompt row");
  FlushScreen();
  EXPECT_CONSOLE(1, 1, "a", 15, 1);
  EXPECT_CONSOLE(40, 20, "\xDB", 1, 1);
  EXPECT_CONSOLE(80, 49, "z", 12, 3);
  EXPECT_CONSOLE(1, 50, "prompt row", 7, 0);  // row 50 lies outside the buffer
  EXPECT_EQ(ConsoleState().cursorColumn, 1);
  EXPECT_EQ(ConsoleState().cursorRow, 50);
  // The colours are those of the last cell.
  EXPECT_EQ(ConsoleState().foreground, 12);
  EXPECT_EQ(ConsoleState().background, 3);
}

TEST_F(ScreenBufferTest, FlushDrawsControlCodesAsGlyphs) {
  // Bell, backspace, line feed and carriage return, stored mid-row and in the last cell.
  PutText("a\a\b\n\rb", MakeColor(14, 1), 10, 20);
  PutChar('\n', MakeColor(12, 3), 80, 49);
  FlushScreen();
  EXPECT_CONSOLE(10, 20, "a\a\b\n\rb", 14, 1);
  EXPECT_CONSOLE(80, 49, "\n", 12, 3);
  EXPECT_TRUE(ConsoleRowBlank(21));
  EXPECT_EQ(keys.Bells(), 0);
  EXPECT_EQ(ConsoleState().cursorColumn, 1);
  EXPECT_EQ(ConsoleState().cursorRow, 50);
}

TEST_F(ScreenBufferTest, FlushAfterAPageBringsTheScreenBack) {
  PutText("lasting", MakeColor(14, 1), 30, 20);
  FlushScreen();
  SetColor(MakeColor(9, 0));
  // Wipes the console only; the buffer still holds "lasting" for the next flush.
  ConsoleClear();
  ConsoleWrite("a page written straight to the console");
  FlushScreen();
  EXPECT_CONSOLE(30, 20, "lasting", 14, 1);
  EXPECT_TRUE(ConsoleRowBlank(1));
}

TEST_F(ScreenBufferTest, FlushRegionCopiesOnlyItsRectangle) {
  // Filling the whole buffer makes any cell copied outside the rectangle show up as "#".
  FillChars('#', MakeColor(10, 0), 1, 1, 80, 49);
  FlushRegion(5, 6, 7, 8);
  EXPECT_CONSOLE(5, 6, "###", 10, 0);
  EXPECT_CONSOLE(5, 8, "###", 10, 0);
  EXPECT_EQ(ConsoleCellAt(4, 6).character, ' ');
  EXPECT_EQ(ConsoleCellAt(8, 8).character, ' ');
  EXPECT_EQ(ConsoleCellAt(5, 9).character, ' ');
  // The cursor rests just after the last cell copied, column 7 of row 8.
  EXPECT_EQ(ConsoleState().cursorColumn, 8);
  EXPECT_EQ(ConsoleState().cursorRow, 8);
}

TEST_F(ScreenBufferTest, GameModeSwitchesRowsAndClears) {
  ConsoleWrite("x");
  LeaveGameMode();
  EXPECT_EQ(ConsoleState().rows, 25);
  EXPECT_TRUE(ConsoleRowBlank(1));
  // Stored after leaving game mode, so the blank cell below shows that entering it clears the
  // buffer.
  PutText("kept", 7, 1, 1);
  EnterGameMode();
  EXPECT_EQ(ConsoleState().rows, 50);
  EXPECT_EQ(GetCell(1, 1), MakeCell(' ', 0));
}

TEST_F(ScreenBufferTest, ReadKeyCodeFoldsExtendedKeysOntoTheirScanCode) {
  keys.TypeExtended(Key::kUp);
  keys.Type("H\r");
  keys.TypeExtended(Key::kDown);
  // Up arrives as 0 and then 72, and one call takes both codes. "H" is also 72, so callers cannot
  // tell them apart.
  EXPECT_EQ(ReadKeyCode(), 72);
  EXPECT_EQ(ReadKeyCode(), 72);
  EXPECT_EQ(ReadKeyCode(), 13);
  EXPECT_EQ(ReadKeyCode(), 80);
}

}  // namespace

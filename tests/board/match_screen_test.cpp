#include "board/match_screen.h"

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "tests/support/screen_test.h"

namespace {

using MatchScreenTest = ScreenTest;

constexpr ColorCode kWhite = MakeColor(15, 0);
constexpr ColorCode kCyan = MakeColor(11, 0);
constexpr ColorCode kGreen = MakeColor(10, 0);
constexpr ColorCode kDarkGreen = MakeColor(2, 0);

// One run of characters in one colour, along a row or down a column.
struct CellRun {
  int column;
  int row;
  std::string text;
  ColorCode color;
  bool down = false;  // the characters go down the column instead of along the row
};

std::string Repeat(char c, int count) { return std::string(static_cast<std::size_t>(count), c); }

const std::string kBlock = "\xDB";
const char kLine = '\xC4';
const char kBar = '\xB3';

// A board's heading, frame and labels, `shift` columns right of the own board.
void AddBoardFrame(std::vector<CellRun>& runs, const std::string& heading, int shift) {
  runs.push_back({8 + shift, 3, heading, kCyan});
  runs.push_back({7 + shift, 6, "\xDA" + Repeat(kLine, 30) + "\xBF", kGreen});
  runs.push_back({7 + shift, 37, "\xC0" + Repeat(kLine, 30) + "\xD9", kGreen});
  runs.push_back({7 + shift, 7, Repeat(kBar, 30), kGreen, true});
  runs.push_back({38 + shift, 7, Repeat(kBar, 30), kGreen, true});
  for (int x = 1; x <= 10; ++x) runs.push_back({3 * x + 6 + shift, 5, std::to_string(x), kCyan});
  for (int y = 1; y <= 10; ++y)
    runs.push_back({6 + shift, 3 * y + 5, std::string(1, static_cast<char>('A' + y - 1)), kCyan});
}

// Every cell the match screen draws; all other cells stay blank in colour 0.
std::vector<CellRun> MatchScreenRuns() {
  std::vector<CellRun> runs;
  const std::string title = "MARZABELQUINTOR";
  for (int k = 1; k <= 15; ++k) {
    const std::string letter = title.substr(static_cast<std::size_t>(k - 1), 1);
    runs.push_back({3, 6 + 2 * k, letter, kWhite});
    runs.push_back({78, 6 + 2 * k, letter, kWhite});
  }
  AddBoardFrame(runs, "Tablero de Barcos", 0);
  AddBoardFrame(runs, "Tablero de Disparos", 36);
  // The player box.
  runs.push_back({7, 40, "\xDA", kGreen});
  runs.push_back({8, 40, " Jugador   ", kCyan});
  runs.push_back({19, 40, Repeat(kLine, 7) + "\xBF", kGreen});
  runs.push_back({7, 41, Repeat(kBar, 5), kGreen, true});
  runs.push_back({26, 41, Repeat(kBar, 5), kGreen, true});
  runs.push_back({7, 46, "\xC0" + Repeat(kLine, 18) + "\xD9", kGreen});
  runs.push_back({12, 44, "Disparos:", kDarkGreen});
  // The legend box and its samples.
  runs.push_back({63, 40, "\xDA", kGreen});
  runs.push_back({64, 40, " Leyenda ", kCyan});
  runs.push_back({73, 40, std::string(1, kLine) + "\xBF", kGreen});
  runs.push_back({63, 41, Repeat(kBar, 7), kGreen, true});
  runs.push_back({74, 41, Repeat(kBar, 7), kGreen, true});
  runs.push_back({63, 48, "\xC0" + Repeat(kLine, 10) + "\xD9", kGreen});
  runs.push_back({65, 42, kBlock, MakeColor(1, 0)});
  runs.push_back({67, 42, "Agua", kWhite});
  runs.push_back({65, 44, kBlock, MakeColor(8, 0)});
  runs.push_back({67, 44, "Barco", kWhite});
  runs.push_back({65, 46, kBlock, MakeColor(12, 0)});
  runs.push_back({67, 46, "Tocado", kWhite});
  return runs;
}

using Grid = std::array<CellValue, kBufferRows * kScreenColumns>;

CellValue& GridAt(Grid& grid, int column, int row) {
  return grid[static_cast<std::size_t>((row - 1) * kScreenColumns + column - 1)];
}

// The whole buffer as the runs describe it, every other cell holding `background`.
Grid ExpectedGrid(const std::vector<CellRun>& runs, CellValue background) {
  Grid grid;
  grid.fill(background);
  for (const CellRun& run : runs)
    for (std::size_t i = 0; i < run.text.size(); ++i) {
      const int step = static_cast<int>(i);
      GridAt(grid, run.down ? run.column : run.column + step, run.down ? run.row + step : run.row) =
          MakeCell(static_cast<std::uint8_t>(run.text[i]), run.color);
    }
  return grid;
}

// Expects the buffer to hold exactly `grid`, naming the first cells that differ.
void ExpectBufferIs(const Grid& grid) {
  int differences = 0;
  for (int row = 1; row <= kBufferRows; ++row)
    for (int column = 1; column <= kScreenColumns; ++column) {
      const CellValue expected =
          grid[static_cast<std::size_t>((row - 1) * kScreenColumns + column - 1)];
      const CellValue actual = GetCell(column, row);
      if (actual != expected && ++differences <= 10)
        ADD_FAILURE() << "cell (" << column << ", " << row << ") holds code " << (actual & 0xFF)
                      << " in colour " << (actual >> 8) << ", expected code " << (expected & 0xFF)
                      << " in colour " << (expected >> 8);
    }
  EXPECT_EQ(differences, 0);
}

constexpr CellValue kBlank = MakeCell(' ', 0);

TEST_F(MatchScreenTest, DrawsTheWholeFrameAndNothingElse) {
  FillCells(MakeCell('#', MakeColor(5, 3)), 1, 1, 80, 49);  // an earlier screen's leftovers
  DrawMatchScreen();
  ExpectBufferIs(ExpectedGrid(MatchScreenRuns(), kBlank));
}

TEST_F(MatchScreenTest, PlacesTheEdgeCasesOfTheLayout) {
  DrawMatchScreen();
  EXPECT_BUFFER(3, 8, "M", kWhite);
  EXPECT_BUFFER(78, 36, "R", kWhite);
  EXPECT_BUFFER(33, 5, "9", kCyan);
  EXPECT_BUFFER(34, 5, "  ", 0);
  EXPECT_BUFFER(36, 5, "10", kCyan);
  EXPECT_BUFFER(38, 5, " ", 0);
  EXPECT_BUFFER(72, 5, "10", kCyan);
  EXPECT_BUFFER(6, 35, "J", kCyan);
  EXPECT_BUFFER(42, 35, "J", kCyan);
  EXPECT_BUFFER(7, 37, "\xC0", kGreen);
  EXPECT_BUFFER(74, 37, "\xD9", kGreen);
  EXPECT_BUFFER(17, 40, "  ", kCyan);  // left for the player number or two more lines
  for (int row : {1, 2, 4, 38, 39, 49}) {
    SCOPED_TRACE("row " + std::to_string(row));
    EXPECT_BUFFER(1, row, Repeat(' ', 80), 0);
  }
}

TEST_F(MatchScreenTest, ClearsTheConsoleAndLeavesItBlankUntilAFlush) {
  SetColor(MakeColor(14, 1));
  ConsoleGoto(1, 10);
  ConsoleWrite("an earlier page");
  ConsoleGoto(1, 50);
  ConsoleWrite("Tocado!!!");
  DrawMatchScreen();
  Board board;
  At(board, 1, 1) = 4;
  DrawOwnBoard(board);
  DrawShotsBoard(board);
  for (int row = 1; row <= 50; ++row) {
    SCOPED_TRACE("row " + std::to_string(row));
    EXPECT_CONSOLE(1, row, Repeat(' ', 80), 0, 0);
  }
  FlushScreen();
  EXPECT_CONSOLE(8, 3, "Tablero de Barcos", 11, 0);
  EXPECT_CONSOLE(8, 7, Repeat('\xDB', 3), 8, 0);
  EXPECT_CONSOLE(1, 50, Repeat(' ', 80), 0, 0);
}

// The colour of each cell code on the own board and on the shots board.
struct CellColorCase {
  CellCode code;
  int own;
  int shots;
};

// Codes a board holds.
constexpr CellColorCase kBoardCodes[] = {
    {0, 0, 0},    {1, 8, 0},    {2, 8, 0},    {3, 8, 0},    {4, 8, 0},    {6, 8, 0},
    {7, 8, 0},    {8, 8, 0},    {9, 9, 9},    {11, 12, 12}, {12, 12, 12}, {13, 12, 12},
    {14, 12, 12}, {16, 12, 12}, {17, 12, 12}, {18, 12, 12},
};
// Codes no board holds, drawn by the ranges the turns test: 5 as a ship, 15 as a hit, and 10
// or above 18 as water already shot at.
constexpr CellColorCase kStrayCodes[] = {
    {5, 8, 0}, {10, 9, 9}, {15, 12, 12}, {19, 9, 9}, {200, 9, 9}, {255, 9, 9},
};

// Draws a board holding the codes of `cases` one after another, row by row and wrapping
// round, over a buffer full of a marker, and expects each block exactly 3 x 3 in its place
// with the code's colour and every other cell still the marker.
void ExpectBoardColors(const std::vector<CellColorCase>& cases, bool own) {
  const CellValue marker = MakeCell('#', MakeColor(5, 3));
  FillCells(marker, 1, 1, 80, 49);
  Board board;
  std::vector<CellRun> blocks;
  for (int y = 1; y <= 10; ++y)
    for (int x = 1; x <= 10; ++x) {
      const auto index = static_cast<std::size_t>((y - 1) * 10 + x - 1);
      const CellColorCase& cell = cases[index % cases.size()];
      At(board, y, x) = cell.code;
      const int left = own ? 3 * x + 5 : 3 * x + 41;
      for (int r = 0; r < 3; ++r)
        blocks.push_back(
            {left, 3 * y + 4 + r, Repeat('\xDB', 3), MakeColor(own ? cell.own : cell.shots, 0)});
    }
  if (own)
    DrawOwnBoard(board);
  else
    DrawShotsBoard(board);
  ExpectBufferIs(ExpectedGrid(blocks, marker));
}

TEST_F(MatchScreenTest, OwnBoardShowsShipsAndShotsInTheirColours) {
  ExpectBoardColors({std::begin(kBoardCodes), std::end(kBoardCodes)}, true);
  ExpectBoardColors({std::begin(kStrayCodes), std::end(kStrayCodes)}, true);
}

TEST_F(MatchScreenTest, ShotsBoardHidesUnhitShipsAsWater) {
  ExpectBoardColors({std::begin(kBoardCodes), std::end(kBoardCodes)}, false);
  ExpectBoardColors({std::begin(kStrayCodes), std::end(kStrayCodes)}, false);
}

TEST_F(MatchScreenTest, BoardsFillTheFramesInsideAndKeepFramesAndLabels) {
  DrawMatchScreen();
  Board water;
  DrawOwnBoard(water);
  DrawShotsBoard(water);
  std::vector<CellRun> runs = MatchScreenRuns();
  for (int row = 7; row <= 36; ++row) {
    runs.push_back({8, row, Repeat('\xDB', 30), MakeColor(0, 0)});
    runs.push_back({44, row, Repeat('\xDB', 30), MakeColor(0, 0)});
  }
  ExpectBufferIs(ExpectedGrid(runs, kBlank));
}

}  // namespace

#include "board/match_screen.h"

#include <cstdint>
#include <string>
#include <string_view>

#include "console/screen_buffer.h"

// What a flush repaints and what it leaves, as the two dialogue rows rely on.
static_assert(kQuestionRow == kBufferRows && kAnswerRow == kBufferRows + 1);

namespace {

constexpr ColorCode kTitleColor = MakeColor(15, 0);    // the title letters down both edges
constexpr ColorCode kHeadingColor = MakeColor(11, 0);  // headings, labels and box titles
constexpr ColorCode kLineColor = MakeColor(10, 0);     // frame and box lines and corners
constexpr ColorCode kShotsColor = MakeColor(2, 0);     // "Disparos:"
constexpr ColorCode kWordColor = MakeColor(15, 0);     // the legend's words

constexpr std::uint8_t kBlock = 219;  // "█", the fill of board cells and legend samples
constexpr std::uint8_t kTopLeft = 218;
constexpr std::uint8_t kTopRight = 191;
constexpr std::uint8_t kBottomLeft = 192;
constexpr std::uint8_t kBottomRight = 217;
constexpr std::uint8_t kHorizontalLine = 196;
constexpr std::uint8_t kVerticalLine = 179;

constexpr std::string_view kTitle = "MARZABELQUINTOR";
constexpr int kTitleFirstRow = 8;  // one letter every second row from here
constexpr int kTitleLeftColumn = 3;
constexpr int kTitleRightColumn = 78;

// The player box's fields.
constexpr ColorCode kBoxFieldColor = MakeColor(10, 0);  // the name and the shot count
constexpr int kNameColumn = 9;
constexpr int kNameRow = 42;
constexpr int kCountColumn = 22;  // after "Disparos:"
constexpr int kCountRow = 44;
constexpr int kPlayerNumberColumn = 17;  // in the box's title, after "Jugador "
constexpr int kBoxTitleRow = 40;

constexpr int kShotsShift = 36;     // the shots board is the own board moved right this far
constexpr int kLabelRow = 5;        // the column numbers above both boards
constexpr int kRowLabelColumn = 6;  // the row letters left of the own board
constexpr int kCellSize = 3;        // a board cell is a block of 3 x 3 characters

// Colours of a board cell, by what the viewer may know of it.
constexpr int kWaterForeground = 0;      // untouched water, and unhit ships the shooter can't see
constexpr int kShipForeground = 8;       // an unhit ship on the owner's board
constexpr int kShotWaterForeground = 9;  // water shot at
constexpr int kHitForeground = 12;       // a hit ship cell, sunk or not

// Draws a frame of light green lines with its four corners.
void DrawBox(int left, int top, int right, int bottom) {
  PutChar(kTopLeft, kLineColor, left, top);
  HorizontalChars(kHorizontalLine, kLineColor, left + 1, top, right - 1);
  PutChar(kTopRight, kLineColor, right, top);
  VerticalChars(kVerticalLine, kLineColor, left, top + 1, bottom - 1);
  VerticalChars(kVerticalLine, kLineColor, right, top + 1, bottom - 1);
  PutChar(kBottomLeft, kLineColor, left, bottom);
  HorizontalChars(kHorizontalLine, kLineColor, left + 1, bottom, right - 1);
  PutChar(kBottomRight, kLineColor, right, bottom);
}

// Draws the title letters down the left and the right edge.
void DrawTitle() {
  for (std::size_t k = 0; k < kTitle.size(); ++k) {
    const int row = kTitleFirstRow + 2 * static_cast<int>(k);
    const auto letter = static_cast<std::uint8_t>(kTitle[k]);
    PutChar(letter, kTitleColor, kTitleLeftColumn, row);
    PutChar(letter, kTitleColor, kTitleRightColumn, row);
  }
}

// Draws one board's heading, frame and labels, `shift` columns right of the own board's place.
void DrawBoardFrame(std::string_view heading, int shift) {
  PutText(heading, kHeadingColor, 8 + shift, 3);
  DrawBox(7 + shift, 6, 38 + shift, 37);
  for (int x = 1; x <= kBoardSize; ++x)  // each number starts over the middle of its cells
    PutText(std::to_string(x), kHeadingColor, kCellSize * x + 6 + shift, kLabelRow);
  for (int y = 1; y <= kBoardSize; ++y)  // each letter beside the middle row of its cells
    PutChar(static_cast<std::uint8_t>('A' + y - 1), kHeadingColor, kRowLabelColumn + shift,
            kCellSize * y + 5);
}

// Draws the box that the shooting turn fills with the player's name and shot count.
void DrawPlayerBox() {
  DrawBox(7, kBoxTitleRow, 26, 46);
  // Columns 17 and 18 are the blanks that the player's number or two more line characters
  // overwrite.
  PutText(" Jugador   ", kHeadingColor, 8, kBoxTitleRow);
  PutText("Disparos:", kShotsColor, 12, 44);
}

// Draws the legend box with a sample block for water, ship and hit.
void DrawLegend() {
  DrawBox(63, 40, 74, 48);
  PutText(" Leyenda ", kHeadingColor, 64, 40);
  struct Sample {
    int foreground;
    std::string_view word;
    int row;
  };
  // The water sample is blue, not the light blue of water shot at.
  constexpr Sample kSamples[] = {{1, "Agua", 42}, {8, "Barco", 44}, {12, "Tocado", 46}};
  for (const Sample& sample : kSamples) {
    PutChar(kBlock, MakeColor(sample.foreground, 0), 65, sample.row);
    PutText(sample.word, kWordColor, 67, sample.row);
  }
}

// The colour of a cell with `code`; `showShips` tells whether unhit ships are shown. Codes
// that no board holds follow the same ranges the turns test: 5 counts as an unhit ship, 15 as
// a hit, and 10 or anything above 18 as water already shot at (it cannot be shot again).
ColorCode CellColor(CellCode code, bool showShips) {
  int foreground = kShotWaterForeground;
  if (code == Cell::kWater)
    foreground = kWaterForeground;
  else if (IsShipCell(code))
    foreground = showShips ? kShipForeground : kWaterForeground;
  else if (IsHitCell(code))
    foreground = kHitForeground;
  return MakeColor(foreground, 0);
}

// Fills every cell's 3 x 3 block, row by row; the block of (y, x) starts at column 3x + 5 +
// shift and row 3y + 4. Nothing outside the blocks is touched.
void DrawBoard(const Board& board, int shift, bool showShips) {
  for (int y = 1; y <= kBoardSize; ++y) {
    for (int x = 1; x <= kBoardSize; ++x) {
      const int left = kCellSize * x + 5 + shift;
      const int top = kCellSize * y + 4;
      FillChars(kBlock, CellColor(At(board, y, x), showShips), left, top, left + kCellSize - 1,
                top + kCellSize - 1);
    }
  }
}

}  // namespace

void DrawMatchScreen() {
  ClearAll();
  DrawTitle();
  DrawBoardFrame("Tablero de Barcos", 0);
  DrawBoardFrame("Tablero de Disparos", kShotsShift);
  DrawPlayerBox();
  DrawLegend();
}

void DrawOwnBoard(const Board& board) { DrawBoard(board, 0, true); }

void DrawShotsBoard(const Board& board) { DrawBoard(board, kShotsShift, false); }

void ShowPlayerName(std::string_view name) {
  PutText(std::string(kNameLength, ' '), kBoxFieldColor, kNameColumn, kNameRow);
  // The field holds 16 characters; a longer text would run over the box's right edge.
  PutText(name.substr(0, kNameLength), kBoxFieldColor, kNameColumn, kNameRow);
}

void ShowShotCount(int shots) {
  std::string text = std::to_string(shots);
  if (text.size() < 3) text.insert(0, 3 - text.size(), ' ');
  PutText(text, kBoxFieldColor, kCountColumn, kCountRow);
}

void ShowPlayerNumber(std::string_view number) {
  PutText(number, kHeadingColor, kPlayerNumberColumn, kBoxTitleRow);
}

void HidePlayerNumber() {
  HorizontalChars(kHorizontalLine, kLineColor, kPlayerNumberColumn, kBoxTitleRow,
                  kPlayerNumberColumn + 1);
}

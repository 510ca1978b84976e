#include "frontend/title_screen.h"

#include "console/screen_buffer.h"

namespace {

constexpr std::uint8_t kBlock = 219;  // "█"
constexpr ColorCode kBorderColor = MakeColor(12, 0);
constexpr ColorCode kItemColor = MakeColor(7, 1);
constexpr ColorCode kHighlightColor = MakeColor(14, 1);

// The 29-character credit in the bottom right corner.
constexpr std::string_view kCredit = "Por el equipo Marzabelquintor";
static_assert(kCredit.size() == 29);

// A run of cells on one row, as the title screen's figures are drawn.
struct Run {
  int row;
  int firstColumn;
  int lastColumn;
};

void DrawRuns(std::uint8_t character, ColorCode color, std::initializer_list<Run> runs) {
  for (const Run& run : runs) HorizontalChars(character, color, run.firstColumn, run.row, run.lastColumn);
}

// A frame of asterisks with a filled inside.
void DrawStarBox(int left, int top, int right, int bottom, ColorCode frame, ColorCode inside) {
  HorizontalChars('*', frame, left, top, right);
  VerticalChars('*', frame, left, top + 1, bottom - 1);
  VerticalChars('*', frame, right, top + 1, bottom - 1);
  HorizontalChars('*', frame, left, bottom, right);
  FillChars(' ', inside, left + 1, top + 1, right - 1, bottom - 1);
}

void DrawBomb() {
  constexpr ColorCode kBomb = MakeColor(8, 4);
  for (int fin : {7, 9, 11}) VerticalChars(kBlock, kBomb, fin, 24, 25);
  FillChars(kBlock, kBomb, 8, 26, 10, 31);
  VerticalChars(kBlock, kBomb, 9, 32, 33);
  constexpr ColorCode kLetters = MakeColor(14, 4);
  PutText("U", kLetters, 9, 27);
  PutText("R", kLetters, 9, 28);
  PutText("S", kLetters, 9, 29);
  PutText("S", kLetters, 9, 30);
}

void DrawLeftShip() {
  HorizontalChars(' ', MakeColor(1, 7), 11, 38, 16);
  HorizontalChars(' ', MakeColor(1, 9), 17, 38, 18);
  FillChars(' ', MakeColor(1, 7), 11, 39, 18, 40);
  DrawRuns(kBlock, MakeColor(8, 1),
           {{41, 5, 25}, {42, 5, 24}, {43, 6, 23}, {44, 6, 22}, {45, 7, 21}, {46, 7, 20}});
  PutText("USA", MakeColor(15, 1), 7, 42);
}

void DrawRightShip() {
  HorizontalChars(' ', MakeColor(12, 9), 63, 35, 64);
  HorizontalChars(' ', MakeColor(12, 7), 65, 35, 70);
  FillChars(' ', MakeColor(12, 7), 63, 36, 70, 37);
  DrawRuns(kBlock, MakeColor(8, 4),
           {{38, 56, 76}, {39, 57, 76}, {40, 58, 75}, {41, 59, 75}, {42, 60, 74}, {43, 61, 74}});
  PutText("URSS", MakeColor(14, 4), 71, 39);
}

}  // namespace

void AnimateBorder() {
  const CellValue star = MakeCell('*', kBorderColor);
  const CellValue blank = MakeCell(' ', kBorderColor);
  // Pattern A is stored when the corner holds a star, pattern B otherwise; each call turns every
  // star of the outline into a blank and every blank into a star.
  const bool patternA = (GetCell(3, 3) & 0xFF) == '*';
  auto cell = [&](bool starInPatternA) { return starInPatternA == patternA ? star : blank; };
  for (int x = 3; x <= 77; x += 2) {
    PutCell(cell(false), x, 3);
    PutCell(cell(true), x, 48);
    PutCell(cell(true), x + 1, 3);
    PutCell(cell(false), x + 1, 48);
  }
  for (int y = 4; y <= 46; y += 2) {
    PutCell(cell(true), 3, y);
    PutCell(cell(false), 78, y);
    PutCell(cell(false), 3, y + 1);
    PutCell(cell(true), 78, y + 1);
  }
}

void DrawMenuItem(MenuSelection value, bool highlighted) {
  for (const MenuItem& item : kMenuItems)
    if (item.value == value)
      PutText(item.text, highlighted ? kHighlightColor : kItemColor, item.column, item.row);
}

void DrawTitleScreen(MenuSelection highlight) {
  ClearAll();
  AnimateBorder();
  DrawBomb();
  DrawLeftShip();
  DrawRightShip();
  DrawStarBox(31, 6, 50, 11, MakeColor(6, 1), MakeColor(14, 1));
  PutText("Marzabelquintor.", MakeColor(14, 1), 33, 8);
  PutText("================", MakeColor(14, 1), 33, 9);
  DrawStarBox(26, 14, 55, 33, MakeColor(7, 0), MakeColor(7, 2));
  for (const MenuItem& item : kMenuItems) DrawMenuItem(item.value, item.value == highlight);
  PutText(kCredit, MakeColor(2, 0), 48, 46);
}

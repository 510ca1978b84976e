#include "frontend/title_screen.h"

#include "console/screen_buffer.h"
#include "frontend/author.h"

namespace {

constexpr std::uint8_t kBlock = 219;  // "█"
constexpr ColorCode kBorderColor = MakeColor(12, 0);
constexpr ColorCode kItemColor = MakeColor(7, 1);
constexpr ColorCode kHighlightColor = MakeColor(14, 1);

// The 29-character credit in the bottom right corner.
constexpr auto kCredit = WithAuthor<true>("Por el ");
static_assert(kCredit.View().size() == 29);

// A run of cells on one row, as the title screen's figures are drawn.
struct Run {
  int row;
  int firstColumn;
  int lastColumn;
};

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

// A ship of the title screen: a deck block with a flag on its top row, a hull of runs, and the
// name of its country over the hull.
struct ShipFigure {
  int deckTop, deckLeft, deckRight;  // the deck: three rows from deckTop
  int flagLeft, flagRight;           // the flag's columns on the deck's top row
  ColorCode deckColor, flagColor;
  Run hull[6];
  ColorCode hullColor;
  std::string_view label;
  int labelColumn, labelRow;
  ColorCode labelColor;
};

constexpr ShipFigure kLeftShip = {
    38,
    11,
    18,
    17,
    18,
    MakeColor(1, 7),
    MakeColor(1, 9),
    {{41, 5, 25}, {42, 5, 24}, {43, 6, 23}, {44, 6, 22}, {45, 7, 21}, {46, 7, 20}},
    MakeColor(8, 1),
    "USA",
    7,
    42,
    MakeColor(15, 1)};
constexpr ShipFigure kRightShip = {
    35,
    63,
    70,
    63,
    64,
    MakeColor(12, 7),
    MakeColor(12, 9),
    {{38, 56, 76}, {39, 57, 76}, {40, 58, 75}, {41, 59, 75}, {42, 60, 74}, {43, 61, 74}},
    MakeColor(8, 4),
    "URSS",
    71,
    39,
    MakeColor(14, 4)};

void DrawShip(const ShipFigure& ship) {
  HorizontalChars(' ', ship.deckColor, ship.deckLeft, ship.deckTop, ship.deckRight);
  HorizontalChars(' ', ship.flagColor, ship.flagLeft, ship.deckTop, ship.flagRight);
  FillChars(' ', ship.deckColor, ship.deckLeft, ship.deckTop + 1, ship.deckRight, ship.deckTop + 2);
  for (const Run& run : ship.hull)
    HorizontalChars(kBlock, ship.hullColor, run.firstColumn, run.row, run.lastColumn);
  PutText(ship.label, ship.labelColor, ship.labelColumn, ship.labelRow);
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
  DrawShip(kLeftShip);
  DrawShip(kRightShip);
  DrawStarBox(31, 6, 50, 11, MakeColor(6, 1), MakeColor(14, 1));
  PutText("Marzabelquintor.", MakeColor(14, 1), 33, 8);
  PutText("================", MakeColor(14, 1), 33, 9);
  DrawStarBox(26, 14, 55, 33, MakeColor(7, 0), MakeColor(7, 2));
  for (const MenuItem& item : kMenuItems) DrawMenuItem(item.value, item.value == highlight);
  PutText(kCredit.View(), MakeColor(2, 0), 48, 46);
}

// The console as a VGA text screen draws it: 640 x 400 pixels of PC colours, 8 pixels a column
// and 400 / rows a row (8 in the game's 50-row mode, each glyph row twice in the 25-row one),
// with a blinking underline cursor. Pure functions of the model, without a window.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "console/console.h"

inline constexpr int kImageWidth = 640;
inline constexpr int kImageHeight = 400;
inline constexpr int kCellWidth = kImageWidth / kConsoleColumns;  // 8
inline constexpr int kCursorPixelRows = 2;  // the underline: the bottom rows of the cell

// PC colour n as 0xRRGGBB.
inline constexpr std::array<std::uint32_t, 16> kPcPalette = {
    0x000000, 0x0000AA, 0x00AA00, 0x00AAAA, 0xAA0000, 0xAA00AA, 0xAA5500, 0xAAAAAA,
    0x555555, 0x5555FF, 0x55FF55, 0x55FFFF, 0xFF5555, 0xFF55FF, 0xFFFF55, 0xFFFFFF,
};

struct ConsoleImage {
  std::array<std::uint8_t, kImageWidth * kImageHeight> pixels;  // PC colour 0-15, row by row
};

// A rectangle of image pixels.
struct PixelRect {
  int x;
  int y;
  int width;
  int height;
};

// What an image shows, so that the next update draws only what changed.
struct ShownScreen {
  ConsoleImage image{};
  std::array<ConsoleCell, kConsoleMaxRows * kConsoleColumns> cells{};  // as drawn
  int rows = 0;          // the mode drawn; 0: nothing drawn yet
  int cursorColumn = 0;  // where the cursor was drawn (0: not drawn)
  int cursorRow = 0;
};

// The PC's monitor showed the 640 x 400 screen at 4:3, each pixel 1.2 times taller than wide:
// 480 pixels high for 640 wide.
inline constexpr int kAspectHeight = 480;
inline constexpr int kWeightOne = 256;  // a row's whole weight in a mix

// One screen row of the picture in the PC's shape: the two image rows it mixes.
struct StretchedRow {
  int upper;        // image row 0-399
  int lower;        // the image row below it, or `upper` itself
  int lowerWeight;  // 0 to kWeightOne: how much of `lower` the row takes
};

// The pixel height of a console row in a mode of `rows` rows.
constexpr int CellHeight(int rows) { return kImageHeight / rows; }

// Draws every cell of the model; the cursor's underline when `cursorOn`.
void RenderConsole(const ConsoleModel& model, bool cursorOn, ConsoleImage& image);

// The 480 x `scale` screen rows of the picture in the PC's shape: the image is first enlarged
// `scale` times by whole pixels, then stretched by 1.2 with each screen row mixing the two
// enlarged rows it falls between, so that only the rows where two image rows meet are mixed.
std::vector<StretchedRow> AspectRows(int scale);

// Brings `shown` up to the model, drawing only the cells that differ from what it shows and the
// cells the cursor leaves or reaches. Returns the changed pixels: a rectangle for each run of
// changed cells in a row, so that unchanged cells between two changes are not copied again.
std::vector<PixelRect> UpdateShown(ShownScreen& shown, const ConsoleModel& model, bool cursorOn);

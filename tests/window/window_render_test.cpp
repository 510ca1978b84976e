// The window's text screen: the font table, and the console drawn into pixels cell by cell.
#include "window/window_render.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "console/console.h"
#include "console/screen_buffer.h"
#include "frontend/title_screen.h"
#include "window/vga_font.h"

namespace {

int PixelsSet(const VgaGlyph& glyph) {
  int count = 0;
  for (std::uint8_t row : glyph)
    for (int bit = 0; bit < 8; ++bit) count += (row >> bit) & 1;
  return count;
}

TEST(VgaFont, EveryCodeHasItsOwnGlyph) {
  // Only the three blanks of code page 437 draw nothing; every other code draws a glyph of its
  // own, so a code that fell back to another's glyph (or to none) shows.
  const std::set<int> kBlanks = {0, 32, 255};
  std::set<VgaGlyph> seen;
  for (int code = 0; code < 256; ++code) {
    const VgaGlyph& glyph = VgaGlyphFor(static_cast<std::uint8_t>(code));
    if (kBlanks.count(code) != 0) {
      EXPECT_EQ(PixelsSet(glyph), 0) << "code " << code;
      continue;
    }
    EXPECT_GT(PixelsSet(glyph), 0) << "code " << code << " has no glyph";
    EXPECT_TRUE(seen.insert(glyph).second) << "code " << code << " repeats another's glyph";
  }
}

TEST(VgaFont, ShapesOfKnownGlyphs) {
  // The drawn five (peseta, reversed not, infinity, intersection, identical) are checked by the
  // test above; here the pieces whose shape the screens rely on.
  EXPECT_EQ(VgaGlyphFor(219), (VgaGlyph{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}));
  const VgaGlyph& vertical = VgaGlyphFor(179);  // a line through every row, in one column set
  for (std::uint8_t row : vertical) EXPECT_EQ(row, vertical[0]);
  const VgaGlyph& horizontal = VgaGlyphFor(196);  // one full-width line, nothing else
  EXPECT_EQ(PixelsSet(horizontal), 8);
  EXPECT_EQ(VgaGlyphFor(220)[0], 0x00);  // lower half block
  EXPECT_EQ(VgaGlyphFor(220)[7], 0xFF);
  EXPECT_EQ(VgaGlyphFor(223)[0], 0xFF);  // upper half block
  EXPECT_EQ(VgaGlyphFor(223)[7], 0x00);
}

TEST(Palette, PcColours) {
  EXPECT_EQ(kPcPalette[1], 0x0000AAu);
  EXPECT_EQ(kPcPalette[6], 0xAA5500u);  // brown, not dark yellow
  EXPECT_EQ(kPcPalette[8], 0x555555u);
  EXPECT_EQ(kPcPalette[14], 0xFFFF55u);
}

ConsoleCell& CellOf(ConsoleModel& model, int column, int row) {
  return model.cells[static_cast<std::size_t>((row - 1) * kConsoleColumns + column - 1)];
}

// Checks every pixel of cell (column, row) of the image against the font and the palette
// numbers of the model's cell; with `cursor` its bottom two pixel rows are the underline.
::testing::AssertionResult CellDrawn(const ConsoleImage& image, const ConsoleModel& model,
                                     int column, int row, bool cursor) {
  const ConsoleCell& cell =
      model.cells[static_cast<std::size_t>((row - 1) * kConsoleColumns + column - 1)];
  const int height = kImageHeight / model.rows;
  for (int y = 0; y < height; ++y) {
    const std::uint8_t bits = VgaGlyphFor(cell.character)[static_cast<std::size_t>(y * 8 / height)];
    for (int x = 0; x < 8; ++x) {
      const bool lit = (cursor && y >= height - 2) || ((bits << x) & 0x80) != 0;
      const int expected = lit ? cell.foreground : cell.background % 8;
      const int shown = image.pixels[static_cast<std::size_t>(
          ((row - 1) * height + y) * kImageWidth + (column - 1) * 8 + x)];
      if (shown != expected) {
        return ::testing::AssertionFailure()
               << "cell (" << column << ", " << row << ") code " << int(cell.character)
               << ": pixel (" << x << ", " << y << ") is colour " << shown << ", expected "
               << expected;
      }
    }
  }
  return ::testing::AssertionSuccess();
}

// Checks every cell of the image; the cursor's cell with its underline when `cursorOn`.
void ExpectScreenDrawn(const ConsoleImage& image, const ConsoleModel& model, bool cursorOn) {
  for (int row = 1; row <= model.rows; ++row)
    for (int column = 1; column <= kConsoleColumns; ++column)
      ASSERT_TRUE(CellDrawn(image, model, column, row,
                            cursorOn && column == model.cursorColumn && row == model.cursorRow));
}

// A game-mode model with every code in many colour pairs, backgrounds above 7 included.
ConsoleModel EveryCodeModel() {
  ConsoleModel model{};
  model.rows = kGameRows;
  for (int index = 0; index < kConsoleColumns * kGameRows; ++index) {
    model.cells[static_cast<std::size_t>(index)] =
        ConsoleCell{static_cast<std::uint8_t>(index % 256), static_cast<std::uint8_t>(index % 16),
                    static_cast<std::uint8_t>((index / 16 + index / 256) % 16)};
  }
  model.cursorColumn = 17;
  model.cursorRow = 42;
  return model;
}

TEST(WindowRender, EveryCodeAndColourCellByCell) {
  const ConsoleModel model = EveryCodeModel();
  ConsoleImage image{};
  for (bool cursorOn : {true, false}) {
    RenderConsole(model, cursorOn, image);
    ExpectScreenDrawn(image, model, cursorOn);
  }
}

TEST(WindowRender, FixedPixels) {
  // A few pixels written out, so that a fault shared by the renderer and the check above shows.
  ConsoleModel model{};
  model.rows = kGameRows;
  model.cells.fill(ConsoleCell{' ', 7, 0});
  CellOf(model, 1, 1) = ConsoleCell{219, 14, 1};   // yellow full block on blue
  CellOf(model, 80, 50) = ConsoleCell{' ', 7, 9};  // background 9 shows as blue
  CellOf(model, 2, 1) = ConsoleCell{220, 12, 2};   // light red lower half on green
  model.cursorColumn = 3;
  model.cursorRow = 1;
  ConsoleImage image{};
  RenderConsole(model, true, image);
  auto at = [&](int x, int y) {
    return image.pixels[static_cast<std::size_t>(y * kImageWidth + x)];
  };
  EXPECT_EQ(at(0, 0), 14);
  EXPECT_EQ(at(7, 7), 14);
  EXPECT_EQ(at(639, 399), 1);
  EXPECT_EQ(at(8, 0), 2);
  EXPECT_EQ(at(15, 7), 12);
  EXPECT_EQ(at(16, 5), 0);  // the cursor's cell: blank above the underline ...
  EXPECT_EQ(at(16, 6), 7);  // ... and the underline in the foreground
  EXPECT_EQ(at(23, 7), 7);
  EXPECT_EQ(at(24, 7), 0);
}

TEST(WindowRender, TitleScreenCellByCell) {
  ConsoleAttach(nullptr);
  EnterGameMode();
  DrawTitleScreen(4);
  FlushScreen();
  ConsoleImage image{};
  RenderConsole(ConsoleState(), true, image);
  ExpectScreenDrawn(image, ConsoleState(), true);
  ConsoleAttach(nullptr);
}

TEST(WindowRender, StartupModeDoublesEachGlyphRow) {
  ConsoleModel model = EveryCodeModel();
  model.rows = kStartupRows;
  model.cursorRow = 25;
  ConsoleImage image{};
  RenderConsole(model, true, image);
  ExpectScreenDrawn(image, model, true);
}

// Draws the model from scratch, for comparing with an updated image.
ConsoleImage Fresh(const ConsoleModel& model, bool cursorOn) {
  ConsoleImage image{};
  RenderConsole(model, cursorOn, image);
  return image;
}

TEST(WindowRender, UpdatesDrawOnlyWhatChanged) {
  ConsoleModel model = EveryCodeModel();
  ShownScreen shown;
  EXPECT_EQ(UpdateShown(shown, model, true).size(), 50u);  // the first draws every row
  EXPECT_TRUE(UpdateShown(shown, model, true).empty());

  CellOf(model, 5, 7).character = 'X';
  auto changed = UpdateShown(shown, model, true);
  ASSERT_EQ(changed.size(), 1u);
  EXPECT_EQ(changed[0].x, 32);
  EXPECT_EQ(changed[0].y, 48);
  EXPECT_EQ(changed[0].width, 8);
  EXPECT_EQ(changed[0].height, 8);
  EXPECT_EQ(shown.image.pixels, Fresh(model, true).pixels);

  // The blink redraws the cursor's cell alone; a move redraws the cells it leaves and reaches.
  changed = UpdateShown(shown, model, false);
  ASSERT_EQ(changed.size(), 1u);
  EXPECT_EQ(changed[0].x, 16 * 8);
  EXPECT_EQ(changed[0].y, 41 * 8);
  model.cursorColumn = 1;
  model.cursorRow = 1;
  EXPECT_TRUE(UpdateShown(shown, model, false).empty());
  changed = UpdateShown(shown, model, true);
  ASSERT_EQ(changed.size(), 1u);
  EXPECT_EQ(changed[0].x, 0);
  EXPECT_EQ(changed[0].y, 0);
  model.cursorColumn = 80;
  // Two runs of one row: the cell the cursor left and the one it reached, nothing between.
  changed = UpdateShown(shown, model, true);
  ASSERT_EQ(changed.size(), 2u);
  EXPECT_EQ(changed[0].x, 0);
  EXPECT_EQ(changed[0].width, 8);
  EXPECT_EQ(changed[1].x, 79 * 8);
  EXPECT_EQ(changed[1].width, 8);
  EXPECT_EQ(shown.image.pixels, Fresh(model, true).pixels);

  model.rows = kStartupRows;  // a new mode: everything
  EXPECT_EQ(UpdateShown(shown, model, true).size(), 25u);
  EXPECT_EQ(shown.image.pixels, Fresh(model, true).pixels);
}

TEST(WindowRender, RandomUpdatesEndAsAFreshDrawing) {
  std::mt19937 random(14);
  ConsoleModel model = EveryCodeModel();
  ShownScreen shown;
  for (int step = 0; step < 300; ++step) {
    const int changes = static_cast<int>(random() % 40);
    for (int i = 0; i < changes; ++i) {
      ConsoleCell& cell = model.cells[random() % (kConsoleColumns * kGameRows)];
      cell =
          ConsoleCell{static_cast<std::uint8_t>(random()), static_cast<std::uint8_t>(random() % 16),
                      static_cast<std::uint8_t>(random() % 8)};
    }
    if (random() % 4 == 0) model.rows = model.rows == kGameRows ? kStartupRows : kGameRows;
    model.cursorColumn = 1 + static_cast<int>(random() % kConsoleColumns);
    model.cursorRow = 1 + static_cast<int>(random() % static_cast<unsigned>(model.rows));
    const bool cursorOn = random() % 2 == 0;
    UpdateShown(shown, model, cursorOn);
    ASSERT_EQ(shown.image.pixels, Fresh(model, cursorOn).pixels) << "step " << step;
  }
}

}  // namespace

TEST(WindowRender, AspectRowsStretchTheEnlargedImageByOnePointTwo) {
  for (int scale : {1, 2, 3, 16}) {
    const std::vector<StretchedRow> rows = AspectRows(scale);
    ASSERT_EQ(rows.size(), static_cast<std::size_t>(kAspectHeight * scale)) << scale;
    EXPECT_EQ(rows.front().upper, 0) << scale;
    EXPECT_EQ(rows.back().upper, kImageHeight - 1) << scale;
    std::vector<int> plainRows(kImageHeight, 0);  // screen rows that show an image row unmixed
    std::vector<int> mixedRows(kImageHeight, 0);  // screen rows that mix it with the next
    for (std::size_t i = 0; i < rows.size(); ++i) {
      const StretchedRow& row = rows[i];
      // Each screen row's centre, brought back to the image, lies within what it mixes.
      const double centre = (static_cast<double>(i) + 0.5) / 1.2 / scale;
      EXPECT_GE(centre, row.upper - 0.5 / scale) << scale << " row " << i;
      EXPECT_LE(centre, row.lower + 1.0) << scale << " row " << i;
      if (i > 0) {
        EXPECT_GE(row.upper, rows[i - 1].upper) << scale << " row " << i;
      }
      if (row.lowerWeight == 0) {
        EXPECT_EQ(row.lower, row.upper);
        ++plainRows[static_cast<std::size_t>(row.upper)];
      } else {
        // Only two neighbouring image rows are ever mixed, never a row with itself.
        EXPECT_EQ(row.lower, row.upper + 1) << scale << " row " << i;
        EXPECT_LT(row.lowerWeight, kWeightOne);
        ++mixedRows[static_cast<std::size_t>(row.upper)];
      }
    }
    if (scale == 1) continue;  // without enlarging, most rows fall between two image rows
    // Enlarged first, only the rows where two image rows meet mix them (at most two a meeting,
    // whatever the scale), and every image row keeps all its other rows unmixed.
    for (int row = 0; row < kImageHeight; ++row) {
      const auto at = static_cast<std::size_t>(row);
      EXPECT_LE(mixedRows[at], 2) << scale << " image row " << row;
      EXPECT_GE(plainRows[at], std::max(1, scale - 1)) << scale << " image row " << row;
    }
  }
}

// The text screen drawn from the VGA font, cell by cell.
#include "window/window_render.h"

#include <algorithm>

#include "window/vga_font.h"

namespace {

// Draws one cell of the model into the image, with the underline when `cursor`.
void DrawCell(const ConsoleModel& model, int column, int row, bool cursor, ConsoleImage& image) {
  // Rows and columns count from 1, so cell (1, 1) is index 0 and, at 80 columns, cell (1, 2) is
  // index 80.
  const ConsoleCell& cell =
      model.cells[static_cast<std::size_t>((row - 1) * kConsoleColumns + column - 1)];
  const VgaGlyph& glyph = VgaGlyphFor(cell.character);
  const int height = CellHeight(model.rows);
  const std::uint8_t foreground = cell.foreground & 15;
  const std::uint8_t background = cell.background & 7;  // a bright background shows dark
  std::uint8_t* pixel =
      image.pixels.data() +
      static_cast<std::size_t>((row - 1) * height * kImageWidth + (column - 1) * kCellWidth);
  for (int y = 0; y < height; ++y, pixel += kImageWidth) {
    const bool underline = cursor && y >= height - kCursorPixelRows;
    // The 8 glyph rows are spread over the cell height: at 16 pixels, y = 6 and y = 7 both give
    // glyph row 3. The underline replaces the glyph's bits, so it spans the full cell width in the
    // foreground colour.
    const std::uint8_t bits = underline ? 0xFF : glyph[static_cast<std::size_t>(y * 8 / height)];
    for (int x = 0; x < kCellWidth; ++x) {
      // The highest bit is the leftmost pixel.
      pixel[x] = (bits & (0x80 >> x)) != 0 ? foreground : background;
    }
  }
}

bool SameCell(const ConsoleCell& a, const ConsoleCell& b) {
  return a.character == b.character && a.foreground == b.foreground && a.background == b.background;
}

}  // namespace

void RenderConsole(const ConsoleModel& model, bool cursorOn, ConsoleImage& image) {
  for (int row = 1; row <= model.rows; ++row) {
    for (int column = 1; column <= kConsoleColumns; ++column) {
      DrawCell(model, column, row,
               cursorOn && column == model.cursorColumn && row == model.cursorRow, image);
    }
  }
}

std::vector<PixelRect> UpdateShown(ShownScreen& shown, const ConsoleModel& model, bool cursorOn) {
  // Another row count changes the cell height, so no pixel already drawn can be kept. The initial
  // 0 forces the first full drawing the same way.
  const bool everything = shown.rows != model.rows;
  // Position 0 matches no cell, so a cursor blinking off differs from the one drawn and its cell
  // is redrawn without the underline.
  const int cursorColumn = cursorOn ? model.cursorColumn : 0;
  const int cursorRow = cursorOn ? model.cursorRow : 0;
  const int height = CellHeight(model.rows);
  std::vector<PixelRect> changed;
  for (int row = 1; row <= model.rows; ++row) {
    int first = 0;  // the first column of the run of changed cells under way, 0: none
    // The extra column past the right edge never differs, which closes a run that reaches the last
    // cell.
    for (int column = 1; column <= kConsoleColumns + 1; ++column) {
      bool differs = false;
      if (column <= kConsoleColumns) {
        const std::size_t index =
            static_cast<std::size_t>((row - 1) * kConsoleColumns + column - 1);
        const bool cursorHere = column == cursorColumn && row == cursorRow;
        const bool cursorWas = column == shown.cursorColumn && row == shown.cursorRow;
        differs = everything || cursorHere != cursorWas ||
                  !SameCell(shown.cells[index], model.cells[index]);
        if (differs) {
          DrawCell(model, column, row, cursorHere, shown.image);
          shown.cells[index] = model.cells[index];
        }
      }
      if (differs && first == 0) first = column;
      if (!differs && first != 0) {
        // `column` is the first unchanged cell: a run over columns 3 to 5 ends at 6, giving x = 16
        // and width 24.
        changed.push_back(PixelRect{(first - 1) * kCellWidth, (row - 1) * height,
                                    (column - first) * kCellWidth, height});
        first = 0;
      }
    }
  }
  // Stored only after the loop, since every cell is compared with the old mode and cursor.
  shown.rows = model.rows;
  shown.cursorColumn = cursorColumn;
  shown.cursorRow = cursorRow;
  return changed;
}

std::vector<StretchedRow> AspectRows(int scale) {
  const int enlarged = kImageHeight * scale;
  std::vector<StretchedRow> rows;
  rows.reserve(static_cast<std::size_t>(kAspectHeight * scale));
  for (int row = 0; row < kAspectHeight * scale; ++row) {
    // The centre of screen row `row` on the enlarged image, in twelfths of its rows: the centre
    // (row + 1/2) times 400/480, less the half row to the first row's centre.
    const int twelfths = std::clamp((2 * row + 1) * 5 - 6, 0, (enlarged - 1) * 12);
    const int above = twelfths / 12;
    const int below = std::min(above + 1, enlarged - 1);
    StretchedRow stretched{above / scale, below / scale, 0};
    // Two enlarged rows from the same image row are identical, so they need no mixing.
    if (stretched.lower != stretched.upper) {
      stretched.lowerWeight = (twelfths % 12) * kWeightOne / 12;
    }
    // Row 0 at scale 1 comes here with lower row 1 at weight 0, and leaves as a plain copy of row
    // 0.
    if (stretched.lowerWeight == 0) stretched.lower = stretched.upper;
    rows.push_back(stretched);
  }
  return rows;
}

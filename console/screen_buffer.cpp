/*
 * Keeps a grid of character and colour pairs in one global buffer and copies it to the console on
 * request. The Put, Horizontal, Vertical and Fill functions all end in PutCell, whose bounds check
 * is CellAt, so what they draw stays in memory until FlushRegion copies it. SetColor, ClearAll and
 * the mode switches act on the console at once.
 */
#include "console/screen_buffer.h"

#include <cassert>

#include "console/console.h"

ScreenBuffer screenBuffer;

namespace {

// The cell at (column, row), or nullptr outside the grid (a caller's fault).
ScreenCell* CellAt(int column, int row) {
  bool inside = column >= 1 && column <= kScreenColumns && row >= 1 && row <= kBufferRows;
  assert(inside && "cell outside the screen buffer");
  if (!inside) return nullptr;
  // Cells lie row by row: column 3 of row 2 is index (2 - 1) * 80 + 3 - 1 = 82.
  return &screenBuffer.cells[static_cast<std::size_t>((row - 1) * kScreenColumns + column - 1)];
}

ScreenCell ToCell(CellValue value) {
  // The low byte is the character and the high byte the colour: 0xE041 gives character 0x41 and
  // colour 0xE0, foreground 14 on background 0.
  return ScreenCell{static_cast<std::uint8_t>(value & 0xFF), static_cast<ColorCode>(value >> 8)};
}

}  // namespace

void SetColor(ColorCode code) {
  ConsoleSetForeground(code / 16);
  ConsoleSetBackground(code % 16);
}

void PutCell(CellValue cell, int column, int row) {
  if (ScreenCell* target = CellAt(column, row)) *target = ToCell(cell);
}

CellValue GetCell(int column, int row) {
  const ScreenCell* cell = CellAt(column, row);
  // With assertions off, a cell outside the grid reads as a black blank.
  return cell ? MakeCell(cell->character, cell->color) : MakeCell(' ', 0);
}

void HorizontalCells(CellValue cell, int firstColumn, int row, int lastColumn) {
  for (int column = firstColumn; column <= lastColumn; ++column) PutCell(cell, column, row);
}

void VerticalCells(CellValue cell, int column, int firstRow, int lastRow) {
  for (int row = firstRow; row <= lastRow; ++row) PutCell(cell, column, row);
}

void FillCells(CellValue cell, int firstColumn, int firstRow, int lastColumn, int lastRow) {
  for (int row = firstRow; row <= lastRow; ++row)
    HorizontalCells(cell, firstColumn, row, lastColumn);
}

void PutChar(std::uint8_t character, ColorCode color, int column, int row) {
  PutCell(MakeCell(character, color), column, row);
}

void HorizontalChars(std::uint8_t character, ColorCode color, int firstColumn, int row,
                     int lastColumn) {
  HorizontalCells(MakeCell(character, color), firstColumn, row, lastColumn);
}

void VerticalChars(std::uint8_t character, ColorCode color, int column, int firstRow,
                   int lastRow) {
  VerticalCells(MakeCell(character, color), column, firstRow, lastRow);
}

void FillChars(std::uint8_t character, ColorCode color, int firstColumn, int firstRow,
               int lastColumn, int lastRow) {
  FillCells(MakeCell(character, color), firstColumn, firstRow, lastColumn, lastRow);
}

void PutText(std::string_view text, ColorCode color, int column, int row) {
  // Text does not wrap: CellAt refuses a character past column 80, which would otherwise land in
  // the next row.
  for (std::size_t i = 0; i < text.size(); ++i)
    PutChar(static_cast<std::uint8_t>(text[i]), color, column + static_cast<int>(i), row);
}

void ClearBuffer() { screenBuffer.cells.fill(ScreenCell{' ', 0}); }

void ClearAll() {
  ClearBuffer();
  SetColor(0);
  // Console row 50 is outside the buffer, so flushing blanks would not reach it.
  ConsoleClear();
}

void FlushRegion(int firstColumn, int firstRow, int lastColumn, int lastRow) {
  for (int row = firstRow; row <= lastRow; ++row) {
    // One move per row is enough, since each glyph written advances the cursor to the next column.
    ConsoleGoto(firstColumn, row);
    for (int column = firstColumn; column <= lastColumn; ++column) {
      const ScreenCell* cell = CellAt(column, row);
      if (!cell) continue;
      SetColor(cell->color);
      // As its glyph: a stored 7, 8, 10 or 13 must not ring the bell or move the cursor.
      const char character = static_cast<char>(cell->character);
      ConsoleWriteGlyphs(std::string_view(&character, 1));
    }
  }
}

void FlushScreen() { FlushRegion(1, 1, kScreenColumns, kBufferRows); }

void EnterGameMode() {
  ConsoleSetMode(kGameRows);
  ClearAll();
}

void LeaveGameMode() { ConsoleSetMode(kStartupRows); }

std::uint8_t ReadKeyCode() {
  std::uint8_t code = ConsoleReadKey();
  // Both codes of an extended key are consumed here, so the caller cannot tell Up from a typed
  // "H".
  return code == Key::kExtended ? ConsoleReadKey() : code;
}

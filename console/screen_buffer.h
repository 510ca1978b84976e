// The off-screen grid of coloured cells that the lasting screens are drawn into, and the
// primitives that draw into it and copy it to the console.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

using ColorCode = std::uint8_t;   // foreground * 16 + background (foreground in the high nibble)
using CellValue = std::uint16_t;  // ColorCode * 256 + code page 437 character

inline constexpr int kScreenColumns = 80;  // columns of the buffer and of the console
inline constexpr int kBufferRows = 49;     // rows of the buffer: console row 50 stays outside

struct ScreenCell {
  std::uint8_t character;  // code page 437 code
  ColorCode color;         // the cell's colours
};

struct ScreenBuffer {
  std::array<ScreenCell, kBufferRows * kScreenColumns> cells;  // row by row, from (1, 1)
};

extern ScreenBuffer screenBuffer;  // the one buffer of the program

// Returns foreground * 16 + background, kept to 8 bits.
constexpr ColorCode MakeColor(int foreground, int background) {
  return static_cast<ColorCode>((foreground * 16 + background) & 0xFF);
}

// Builds the 16-bit value of a cell from its character and colour.
constexpr CellValue MakeCell(std::uint8_t character, ColorCode color) {
  return static_cast<CellValue>(color * 256 + character);
}

// Sets the console's current colours: foreground code / 16, then background code % 16.
void SetColor(ColorCode code);

// Positions are (column, row) from 1; columns 1-80, rows 1-49. A cell outside the grid is
// a caller's fault: it asserts in debug builds and is dropped otherwise.
void PutCell(CellValue cell, int column, int row);
CellValue GetCell(int column, int row);
// The ranges below are inclusive; a first value above the last stores nothing.
void HorizontalCells(CellValue cell, int firstColumn, int row, int lastColumn);
void VerticalCells(CellValue cell, int column, int firstRow, int lastRow);
void FillCells(CellValue cell, int firstColumn, int firstRow, int lastColumn, int lastRow);
void PutChar(std::uint8_t character, ColorCode color, int column, int row);
void HorizontalChars(std::uint8_t character, ColorCode color, int firstColumn, int row,
                     int lastColumn);
void VerticalChars(std::uint8_t character, ColorCode color, int column, int firstRow,
                   int lastRow);
void FillChars(std::uint8_t character, ColorCode color, int firstColumn, int firstRow,
               int lastColumn, int lastRow);
// Stores character i of the text at (column + i - 1, row).
void PutText(std::string_view text, ColorCode color, int column, int row);

// Blanks every cell (32 with colour 0).
void ClearBuffer();
// Blanks the buffer and the console: both black.
void ClearAll();

// Copies a rectangle of the buffer to the console, every cell as its glyph (control codes
// included), colour by colour. The console is left with the last cell's colours and the cursor
// after it (at (1, 50) after FlushScreen).
void FlushRegion(int firstColumn, int firstRow, int lastColumn, int lastRow);
void FlushScreen();

// Switches the console to 80 x 50 and clears everything; LeaveGameMode goes back to 80 x 25.
void EnterGameMode();
void LeaveGameMode();

// Waits for a key: an ordinary key gives its code, an extended key its scan code.
std::uint8_t ReadKeyCode();

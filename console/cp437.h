// Code page 437 as a PC text screen shows it: the Unicode glyph of every code, the nearest ASCII
// character and the terminal's line-drawing piece for terminals without Unicode, and the way
// back from a typed Unicode character to its code.
#pragma once

#include <cstdint>

struct Cp437Glyph {
  char32_t unicode;  // the code point a PC screen shows for the code (code 0: a blank)
  char ascii;        // the nearest printable ASCII character
  char lineDrawing;  // the VT100 line-drawing letter of the curses ACS piece, 0 when none
};

// The glyph record of a code page 437 code.
const Cp437Glyph& GlyphFor(std::uint8_t code);

// The code page 437 code that shows `unicode`, or -1 when code page 437 lacks it. U+0020 gives
// 32, never 0, although code 0 is shown as a blank too.
int Cp437FromUnicode(char32_t unicode);

#include <string>
#include <string_view>

// Code page 437 text as UTF-8, every code as its glyph: control codes never come out raw.
std::string Utf8FromCp437(std::string_view text);

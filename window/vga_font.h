// The 8 x 8 pixel glyphs of the 256 code page 437 codes, as a VGA text screen draws them.
#pragma once

#include <array>
#include <cstdint>

// Eight rows from the top; in each row the high bit is the leftmost pixel.
using VgaGlyph = std::array<std::uint8_t, 8>;

// The glyph of a code page 437 code.
const VgaGlyph& VgaGlyphFor(std::uint8_t code);

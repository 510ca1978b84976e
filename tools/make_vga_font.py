#!/usr/bin/env python3
"""Writes window/vga_font.cpp: the 8 x 8 glyphs of the 256 code page 437 codes.

The glyphs come from the VGA console font that Debian's console-setup-linux package ships as
/usr/share/consolefonts/Uni2-VGA8.psf.gz (a PSF 1 font with a Unicode table; the package's
copyright file says "All console fonts are public domain by nature"). Each code is looked up by
the Unicode glyph that console/cp437.cpp gives it. Some glyphs are drawn here instead: the five
the font lacks, those its Unicode table folds onto a look-alike (the pointers and triangles onto
arrows, the double and mixed box pieces onto the single ones), which a PC shows apart, and the
Greek letters, whose bitmaps in the font are wrong.

Usage: tools/make_vga_font.py [FONT.psf.gz] > window/vga_font.cpp
"""
import gzip
import pathlib
import re
import struct
import sys

FONT = "/usr/share/consolefonts/Uni2-VGA8.psf.gz"
ROOT = pathlib.Path(__file__).resolve().parent.parent

# Drawn for this game in the font's style: 8 rows, the high bit the leftmost pixel.
DRAWN = {
    0x20A7: [0xF8, 0x6C, 0x7A, 0x67, 0x62, 0x62, 0xF1, 0x00],  # peseta sign
    0x2310: [0x00, 0x00, 0x00, 0xFE, 0xC0, 0xC0, 0x00, 0x00],  # reversed not sign
    0x221E: [0x00, 0x00, 0x66, 0x99, 0x99, 0x66, 0x00, 0x00],  # infinity
    0x2229: [0x00, 0x3C, 0x66, 0x66, 0x66, 0x66, 0x66, 0x00],  # intersection
    0x2261: [0x00, 0x7E, 0x00, 0x7E, 0x00, 0x7E, 0x00, 0x00],  # identical to
}
# The pointers and triangles, which the font draws as the arrows.
DRAWN.update({
    0x25BA: [0x80, 0xE0, 0xF8, 0xFE, 0xF8, 0xE0, 0x80, 0x00],  # right-pointing pointer
    0x25C4: [0x02, 0x0E, 0x3E, 0xFE, 0x3E, 0x0E, 0x02, 0x00],  # left-pointing pointer
    0x25B2: [0x00, 0x18, 0x3C, 0x7E, 0xFF, 0xFF, 0x00, 0x00],  # up-pointing triangle
    0x25BC: [0x00, 0xFF, 0xFF, 0x7E, 0x3C, 0x18, 0x00, 0x00],  # down-pointing triangle
})

# The Greek letters, whose bitmaps in the font's 8 x 8 sizes are pieces of other glyphs (pi as
# three bars, delta as a sigma). Micro sign and sharp s are sound and kept.
DRAWN.update({
    0x03B1: [0x00, 0x00, 0x76, 0xDC, 0xC8, 0xDC, 0x76, 0x00],  # alpha
    0x0393: [0xFE, 0xC6, 0xC0, 0xC0, 0xC0, 0xC0, 0xC0, 0x00],  # capital gamma
    0x03C0: [0x00, 0xFE, 0x6C, 0x6C, 0x6C, 0x6C, 0x6C, 0x00],  # pi
    0x03A3: [0xFE, 0xC6, 0x60, 0x30, 0x60, 0xC6, 0xFE, 0x00],  # capital sigma
    0x03C3: [0x00, 0x00, 0x7E, 0xD8, 0xD8, 0xD8, 0x70, 0x00],  # sigma
    0x03C4: [0x00, 0x76, 0xDC, 0x18, 0x18, 0x18, 0x18, 0x00],  # tau
    0x03A6: [0xFC, 0x30, 0x78, 0xCC, 0xCC, 0x78, 0x30, 0xFC],  # capital phi
    0x0398: [0x38, 0x6C, 0xC6, 0xFE, 0xC6, 0x6C, 0x38, 0x00],  # capital theta
    0x03A9: [0x38, 0x6C, 0xC6, 0xC6, 0x6C, 0x6C, 0xEE, 0x00],  # capital omega
    0x03B4: [0x1C, 0x30, 0x18, 0x7C, 0xCC, 0xCC, 0x78, 0x00],  # delta
    0x03C6: [0x00, 0x0C, 0x7C, 0xD6, 0xD6, 0x7C, 0x60, 0x00],  # phi
    0x03B5: [0x00, 0x00, 0x3C, 0x60, 0x78, 0x60, 0x3C, 0x00],  # epsilon
})

# The double and mixed box pieces U+2550-U+256C as the style of their arms (up, down, left,
# right): 0 none, 1 single, 2 double. The font folds them onto the single pieces.
BOX_ARMS = [
    (0, 0, 2, 2), (2, 2, 0, 0), (0, 1, 0, 2), (0, 2, 0, 1), (0, 2, 0, 2), (0, 1, 2, 0),
    (0, 2, 1, 0), (0, 2, 2, 0), (1, 0, 0, 2), (2, 0, 0, 1), (2, 0, 0, 2), (1, 0, 2, 0),
    (2, 0, 1, 0), (2, 0, 2, 0), (1, 1, 0, 2), (2, 2, 0, 1), (2, 2, 0, 2), (1, 1, 2, 0),
    (2, 2, 1, 0), (2, 2, 2, 0), (0, 1, 2, 2), (0, 2, 1, 1), (0, 2, 2, 2), (1, 0, 2, 2),
    (2, 0, 1, 1), (2, 0, 2, 2), (1, 1, 2, 2), (2, 2, 1, 1), (2, 2, 2, 2),
]


def box_piece(up, down, left, right):
    """The rows of a box piece, in the font's geometry: a single horizontal line is row 4 and a
    single vertical one columns 3-4; a double horizontal line is rows 3 and 5, a double vertical
    one columns 1-2 and 5-6."""
    lit = set()

    def row(y, x0, x1):
        lit.update((x, y) for x in range(x0, x1 + 1))

    def columns(xs, y0, y1):
        lit.update((x, y) for x in xs for y in range(y0, y1 + 1))

    h = max(left, right)
    v = max(up, down)
    if h == 2 and v == 2:
        # Each line stops where it meets an arm on its side, and runs on where there is none.
        for y, arm in ((3, up), (5, down)):
            if not arm:
                row(y, 0 if left else 1, 7 if right else 6)
            else:
                if left:
                    row(y, 0, 2)
                if right:
                    row(y, 5, 7)
        for xs, arm in (((1, 2), left), ((5, 6), right)):
            if not arm:
                columns(xs, 0 if up else 3, 7 if down else 5)
            else:
                if up:
                    columns(xs, 0, 3)
                if down:
                    columns(xs, 5, 7)
    elif h == 2:
        # Double horizontal lines; a single vertical one stops at the nearer of them.
        for y in (3, 5):
            row(y, 0 if left else 3, 7 if right else 4)
        if v:
            through = left and right
            columns((3, 4), 0 if up else (5 if through else 3), 7 if down else (3 if through else 5))
    elif v == 2:
        # Double vertical lines; a single horizontal one stops at the nearer of them.
        for xs in ((1, 2), (5, 6)):
            columns(xs, 0 if up else 4, 7 if down else 4)
        if h:
            through = up and down
            row(4, 0 if left else (5 if through else 1), 7 if right else (2 if through else 6))
    return [sum(0x80 >> x for x in range(8) if (x, y) in lit) for y in range(8)]


DRAWN.update({0x2550 + i: box_piece(*arms) for i, arms in enumerate(BOX_ARMS)})


def cp437_unicode():
    """The Unicode glyph of each code, in code order, from the program's own table."""
    text = (ROOT / "console" / "cp437.cpp").read_text(encoding="utf-8")
    points = [int(m.group(1), 16) for m in re.finditer(r"^\s*\{0x([0-9A-Fa-f]+),", text, re.M)]
    if len(points) != 256:
        sys.exit(f"console/cp437.cpp lists {len(points)} codes, not 256")
    return points


def read_psf1(path):
    """The glyph bitmaps and the first glyph of every code point in a PSF 1 font of 8 x 8."""
    data = gzip.open(path).read()
    if data[:2] != b"\x36\x04":
        sys.exit(f"{path} is not a PSF 1 font")
    mode, height = data[2], data[3]
    if height != 8 or not mode & 2:
        sys.exit(f"{path} is not 8 pixels high with a Unicode table")
    count = 512 if mode & 1 else 256
    glyphs = [list(data[4 + g * 8:4 + g * 8 + 8]) for g in range(count)]
    table, glyph, offset, in_sequence = {}, 0, 4 + count * 8, False
    while glyph < count:
        (point,) = struct.unpack_from("<H", data, offset)
        offset += 2
        if point == 0xFFFF:
            glyph, in_sequence = glyph + 1, False
        elif point == 0xFFFE:
            in_sequence = True  # combining sequences follow: not single glyphs
        elif not in_sequence:
            table.setdefault(point, glyph)
    return glyphs, table


def main():
    path = sys.argv[1] if len(sys.argv) > 1 else FONT
    glyphs, table = read_psf1(path)
    rows = []
    for code, point in enumerate(cp437_unicode()):
        if code == 0:
            bits, origin = [0] * 8, "blank"
        elif point in DRAWN:
            bits, origin = DRAWN[point], "drawn for this game"
        elif point in table:
            bits, origin = glyphs[table[point]], ""
        else:
            sys.exit(f"code {code} (U+{point:04X}) is not in the font")
        hex_rows = ", ".join(f"0x{b:02X}" for b in bits)
        note = f"  U+{point:04X}" + (f", {origin}" if origin else "")
        rows.append(f"    {{{hex_rows}}},  // {code:3d}{note}")
    print("// Generated by tools/make_vga_font.py; do not edit. The 8 x 8 glyphs of code page 437")
    print("// from Uni2-VGA8.psf.gz of Debian's console-setup-linux (\"All console fonts are public")
    print("// domain by nature\"), but for those marked as drawn for this game: the five the font")
    print("// lacks, the pointers, triangles and double box pieces it folds onto look-alikes, and the")
    print("// Greek letters it has wrong.")
    print("// Each row's high bit is its leftmost pixel.")
    print('#include "window/vga_font.h"')
    print()
    print("namespace {")
    print()
    print("constexpr VgaGlyph kVgaFont[256] = {")
    print("\n".join(rows))
    print("};")
    print()
    print("}  // namespace")
    print()
    print("const VgaGlyph& VgaGlyphFor(std::uint8_t code) { return kVgaFont[code]; }")


if __name__ == "__main__":
    main()

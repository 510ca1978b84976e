#!/usr/bin/env python3
"""Draws the game's icon, a small ship on the water in the PC colours of the title screen, as
marzabelquintor.svg (one rectangle per run of a colour) and a 48 x 48 marzabelquintor.png
(three pixels per cell). Run it from anywhere after changing the figure; both files are kept in
the repository, so that a build needs no image tools."""
import os
import struct
import zlib

# One character per cell of a 16 x 16 figure; "." is transparent.
FIGURE = [
    "................",
    "................",
    ".........rrr....",
    ".........rrr....",
    ".........w......",
    ".........w......",
    "....wwwwwwwww...",
    "....wbwbwbwww...",
    "....wwwwwwwww...",
    "gggggggggggggggg",
    ".gggggggggggggg.",
    "..gggggggggggg..",
    "bbbggggggggggbbb",
    "bBbbbbBbbbbBbbbb",
    "bbbbbbbbbbbbbbbb",
    "................",
]
# The PC colours: blue water and portholes, light blue crests, light and dark grey, bright red.
COLOURS = {
    "b": (0x00, 0x00, 0xAA),
    "B": (0x55, 0x55, 0xFF),
    "w": (0xAA, 0xAA, 0xAA),
    "g": (0x55, 0x55, 0x55),
    "r": (0xFF, 0x55, 0x55),
}
CELL = 3  # PNG pixels per figure cell
HERE = os.path.dirname(os.path.abspath(__file__))


def svg():
    size = len(FIGURE)
    rects = []
    for y, row in enumerate(FIGURE):
        x = 0
        while x < size:
            end = x
            while end < size and row[end] == row[x]:
                end += 1
            if row[x] in COLOURS:
                r, g, b = COLOURS[row[x]]
                rects.append(f'  <rect x="{x}" y="{y}" width="{end - x}" height="1" '
                             f'fill="#{r:02x}{g:02x}{b:02x}"/>')
            x = end
    return (f'<svg xmlns="http://www.w3.org/2000/svg" width="{size * CELL}" '
            f'height="{size * CELL}" viewBox="0 0 {size} {size}" shape-rendering="crispEdges">\n'
            '  <title>Marzabelquintor</title>\n' + "\n".join(rects) + "\n</svg>\n")


def png():
    side = len(FIGURE) * CELL
    raw = b""
    for row in FIGURE:
        line = b"\x00"  # no filter
        for cell in row:
            pixel = bytes(COLOURS[cell]) + b"\xff" if cell in COLOURS else b"\x00" * 4
            line += pixel * CELL
        raw += line * CELL

    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body))

    header = struct.pack(">IIBBBBB", side, side, 8, 6, 0, 0, 0)  # 8-bit RGBA
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) +
            chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b""))


with open(os.path.join(HERE, "marzabelquintor.svg"), "w", encoding="ascii") as out:
    out.write(svg())
with open(os.path.join(HERE, "marzabelquintor.png"), "wb") as out:
    out.write(png())

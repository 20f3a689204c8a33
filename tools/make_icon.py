#!/usr/bin/env python3
"""Draws the program's icon: 48 x 48 pixels, 8-bit palette PNG (256 colours).

The picture is a 7 x 7 board of the numbers 1 to 49, the primes lit.
Run it to regenerate ui/resources/primora.png; the output is deterministic.
"""
import struct
import sys
import zlib
from pathlib import Path

SIZE = 48
CELLS = 7
CELL = 6          # pixels per board cell, gap included
ORIGIN = (SIZE - CELLS * CELL) // 2 + 1

BACKGROUND = (0x1f, 0x3a, 0x5f)
BOARD = (0x2e, 0x55, 0x88)
PRIME = (0xff, 0xc8, 0x3d)
OTHER = (0x8f, 0xa9, 0xc9)


def is_prime(n):
    return n > 1 and all(n % d for d in range(2, int(n ** 0.5) + 1))


def pixels():
    rows = []
    for y in range(SIZE):
        row = []
        for x in range(SIZE):
            colour = 0
            if 2 <= x < SIZE - 2 and 2 <= y < SIZE - 2:
                colour = 1
            cx, cy = (x - ORIGIN) // CELL, (y - ORIGIN) // CELL
            inside = (x - ORIGIN) % CELL < CELL - 1 and (y - ORIGIN) % CELL < CELL - 1
            if 0 <= cx < CELLS and 0 <= cy < CELLS and x >= ORIGIN and y >= ORIGIN and inside:
                colour = 2 if is_prime(cy * CELLS + cx + 1) else 3
            row.append(colour)
        rows.append(row)
    return rows


def chunk(kind, data):
    body = kind + data
    return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)


def png():
    palette = [BACKGROUND, BOARD, PRIME, OTHER] + [(0, 0, 0)] * 252
    raw = b"".join(b"\x00" + bytes(row) for row in pixels())
    return (b"\x89PNG\r\n\x1a\n"
            + chunk(b"IHDR", struct.pack(">IIBBBBB", SIZE, SIZE, 8, 3, 0, 0, 0))
            + chunk(b"PLTE", b"".join(bytes(c) for c in palette))
            + chunk(b"IDAT", zlib.compress(raw, 9))
            + chunk(b"IEND", b""))


if __name__ == "__main__":
    target = Path(sys.argv[1]) if len(sys.argv) > 1 else \
        Path(__file__).resolve().parent.parent / "ui" / "resources" / "primora.png"
    target.write_bytes(png())

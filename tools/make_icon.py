#!/usr/bin/env python3
"""Draws the Tunora icon as a PNG: a white play mark inside a ring on a rounded dark
square, with standard-library code only (zlib for the PNG stream).

usage: make_icon.py SIZE OUTPUT.png
"""

import struct
import sys
import zlib


def pixel(x, y, size):
    """RGBA of the pixel centred at (x + 0.5, y + 0.5), sampled 4 × 4 for smooth edges."""
    total = [0, 0, 0, 0]
    for sy in range(4):
        for sx in range(4):
            u = (x + (sx + 0.5) / 4) / size
            v = (y + (sy + 0.5) / 4) / size
            r, g, b, a = sample(u, v)
            total[0] += r * a
            total[1] += g * a
            total[2] += b * a
            total[3] += a
    a = total[3] / 16
    if total[3] == 0:
        return (0, 0, 0, 0)
    return tuple(int(c / total[3]) for c in total[:3]) + (int(a * 255),)


def sample(u, v):
    # Rounded square background.
    radius = 0.2
    dx = max(radius - u, 0, u - (1 - radius))
    dy = max(radius - v, 0, v - (1 - radius))
    if dx * dx + dy * dy > radius * radius:
        return (0, 0, 0, 0)
    cx, cy = u - 0.5, v - 0.5
    d = (cx * cx + cy * cy) ** 0.5
    if 0.28 <= d <= 0.34:
        return (255, 255, 255, 1)
    # Play triangle: left edge x = 0.42, tip at x = 0.64.
    if 0.42 <= u <= 0.64 and abs(cy) <= (0.64 - u) * 0.6:
        return (255, 255, 255, 1)
    return (18, 18, 18, 1)


def png(size):
    rows = b"".join(b"\0" + bytes(c for x in range(size) for c in pixel(x, y, size)) for y in range(size))

    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xffffffff)

    header = struct.pack(">IIBBBBB", size, size, 8, 6, 0, 0, 0)
    return b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(rows, 9)) + chunk(b"IEND", b"")


def main():
    size = int(sys.argv[1])
    with open(sys.argv[2], "wb") as f:
        f.write(png(size))


if __name__ == "__main__":
    main()

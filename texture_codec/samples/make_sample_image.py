#!/usr/bin/env python3
"""Draws the codec demo's sample picture: a 256x256 RGBA PNG with smooth colour waves, sharp-edged
rings and an alpha ramp, so that compression has gradients, edges and transparency to deal with."""
import math
import struct
import sys
import zlib

SIZE = 256


def texel(x, y):
    u, v = x / SIZE, y / SIZE
    r = 0.5 + 0.5 * math.sin(6.0 * u + 3.0 * math.sin(4.0 * v))
    g = 0.5 + 0.5 * math.sin(5.0 * v + 2.0 * math.cos(3.0 * u))
    b = 0.5 + 0.5 * math.sin(9.0 * math.hypot(u - 0.5, v - 0.5))
    if int(math.hypot(x - 170, y - 90) / 12) % 2 == 0 and math.hypot(x - 170, y - 90) < 70:
        r, g, b = 1.0 - r, 1.0 - g, 1.0 - b  # rings with hard edges
    a = 0.25 + 0.75 * u
    return bytes(round(255 * c) for c in (r, g, b, a))


def png_chunk(kind, data):
    return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))


def main(path):
    rows = b"".join(b"\0" + b"".join(texel(x, y) for x in range(SIZE)) for y in range(SIZE))
    header = struct.pack(">IIBBBBB", SIZE, SIZE, 8, 6, 0, 0, 0)  # 8 bits, RGBA
    with open(path, "wb") as out:
        out.write(b"\x89PNG\r\n\x1a\n" + png_chunk(b"IHDR", header) + png_chunk(b"IDAT", zlib.compress(rows, 9))
                  + png_chunk(b"IEND", b""))


if __name__ == "__main__":
    main(sys.argv[1])

#!/usr/bin/env python3
"""Writes the still pictures that the hashing and diagnostic tests show.

    plugin_pictures.py --output DIR --source DATA_DIR

For every data prefix of DATA_DIR/datafolder.json:
    DIR/data/<prefix>/media/desktop/bitcoin/bitcoin_frame.png  8-bit RGBA
    DIR/data/<prefix>/media/desktop/diag/logo_frame.png        8-bit RGB

Both pictures are drawn procedurally and written deterministically (same
bytes on every run). Python 3 standard library only.
"""

import argparse
import json
import math
import os
import struct
import sys
import zlib

WIDTH = 640
HEIGHT = 360


def png_bytes(width, height, channels, rows):
    """A PNG file of 8-bit grey (1), RGB (3) or RGBA (4) rows (bytes each)."""
    colour_type = {1: 0, 3: 2, 4: 6}[channels]

    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)

    raw = b"".join(b"\x00" + row for row in rows)
    header = struct.pack(">IIBBBBB", width, height, 8, colour_type, 0, 0, 0)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(raw, 9)) +
            chunk(b"IEND", b""))


def clamp(value):
    return 0 if value < 0 else 255 if value > 255 else int(value)


def hashing_frame():
    """Dark blue field with a lattice of glowing cells; alpha fades at the rim."""
    rows = []
    cell = 40
    for y in range(HEIGHT):
        row = bytearray()
        for x in range(WIDTH):
            cx = (x % cell) - cell / 2
            cy = (y % cell) - cell / 2
            d = math.sqrt(cx * cx + cy * cy) / (cell / 2)
            mixed = (((x // cell) * 73856093) ^ ((y // cell) * 19349663)) & 0xFFFFFFFF
            lit = 1.0 if (mixed * 2654435761 >> 7) & 1 else 0.35
            glow = max(0.0, 1.0 - d) * lit
            r = 10 + 40 * glow
            g = 20 + 180 * glow
            b = 60 + 190 * glow
            ex = min(x, WIDTH - 1 - x) / 24.0
            ey = min(y, HEIGHT - 1 - y) / 24.0
            a = 255 * min(1.0, ex, ey)
            row += bytes((clamp(r), clamp(g), clamp(b), clamp(a)))
        rows.append(bytes(row))
    return png_bytes(WIDTH, HEIGHT, 4, rows)


def diagnostic_frame():
    """Grey checkerboard with a ring and a cross in the middle."""
    rows = []
    mx, my = WIDTH / 2, HEIGHT / 2
    for y in range(HEIGHT):
        row = bytearray()
        for x in range(WIDTH):
            checker = ((x // 32) + (y // 32)) % 2
            base = 70 if checker else 100
            r = g = b = base
            d = math.hypot(x - mx, y - my)
            if 110 <= d <= 130:
                r, g, b = 40, 200, 90
            if (abs(x - mx) < 6 or abs(y - my) < 6) and d < 100:
                r, g, b = 230, 230, 230
            row += bytes((r, g, b))
        rows.append(bytes(row))
    return png_bytes(WIDTH, HEIGHT, 3, rows)


def prefixes(source):
    try:
        with open(os.path.join(source, "datafolder.json"), "r", encoding="utf-8") as f:
            config = json.load(f)
        found = config.get("prefixes") or ["qx"]
    except (OSError, ValueError):
        found = ["qx"]
    return [p for p in found if isinstance(p, str) and p]


def write(path, data):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as f:
        f.write(data)


def main(argv):
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--output", required=True)
    parser.add_argument("--source", required=True)
    args = parser.parse_args(argv)
    pictures = {
        "media/desktop/bitcoin/bitcoin_frame.png": hashing_frame(),
        "media/desktop/diag/logo_frame.png": diagnostic_frame(),
    }
    for prefix in prefixes(args.source):
        for relative, data in pictures.items():
            write(os.path.join(args.output, "data", prefix, relative), data)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))

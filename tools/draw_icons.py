#!/usr/bin/env python3
"""Draws the Pelora Cloud mark: an emerald rounded tile with a white cloud
that carries a pharmacy cross. Writes the splash logo and the application
icons; the output is the same on every run.

    python3 tools/draw_icons.py            (from the repository root)
"""

import os
import struct
import zlib

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))

TILE_TOP = (0x34, 0xD3, 0x99)
TILE_BOTTOM = (0x04, 0x78, 0x57)
SHADOW = (0x02, 0x4D, 0x38)
CLOUD = (0xFF, 0xFF, 0xFF)
CROSS = (0x05, 0x96, 0x69)

TILE_RADIUS = 0.23  # matches the splash page's 22px corners on a 96px image


def in_rounded_rect(x, y, cx, cy, half_w, half_h, radius):
    dx = abs(x - cx) - (half_w - radius)
    dy = abs(y - cy) - (half_h - radius)
    if dx > radius or dy > radius:
        return False
    if dx <= 0 or dy <= 0:
        return True
    return dx * dx + dy * dy <= radius * radius


def in_circle(x, y, cx, cy, r):
    return (x - cx) ** 2 + (y - cy) ** 2 <= r * r


def in_cloud(x, y):
    return (
        in_rounded_rect(x, y, 0.50, 0.625, 0.31, 0.105, 0.105)
        or in_circle(x, y, 0.35, 0.55, 0.145)
        or in_circle(x, y, 0.53, 0.45, 0.20)
        or in_circle(x, y, 0.695, 0.565, 0.13)
    )


def in_cross(x, y):
    cx, cy, arm, half = 0.515, 0.565, 0.135, 0.047
    return in_rounded_rect(x, y, cx, cy, arm, half, 0.02) or in_rounded_rect(
        x, y, cx, cy, half, arm, 0.02
    )


def sample(x, y):
    """Colour and coverage (r, g, b, a) of the mark at a point of the unit square."""
    if not in_rounded_rect(x, y, 0.5, 0.5, 0.5, 0.5, TILE_RADIUS):
        return None
    t = min(max((x + 2 * y) / 3, 0.0), 1.0)
    colour = tuple(a + (b - a) * t for a, b in zip(TILE_TOP, TILE_BOTTOM))
    if in_cross(x, y) and in_cloud(x, y):
        return CROSS
    if in_cloud(x, y):
        return CLOUD
    if in_cloud(x - 0.012, y - 0.03):
        return tuple(c + (s - c) * 0.45 for c, s in zip(colour, SHADOW))
    return colour


def render(size):
    """RGBA rows of the mark at size x size, anti-aliased by supersampling."""
    grid = 8 if size <= 64 else 4
    step = 1.0 / (size * grid)
    rows = []
    for py in range(size):
        row = bytearray()
        for px in range(size):
            r = g = b = covered = 0.0
            for sy in range(grid):
                y = (py * grid + sy + 0.5) * step
                for sx in range(grid):
                    hit = sample((px * grid + sx + 0.5) * step, y)
                    if hit is not None:
                        r += hit[0]
                        g += hit[1]
                        b += hit[2]
                        covered += 1
            if covered == 0:
                row += b"\0\0\0\0"
            else:
                row += bytes(
                    (
                        round(r / covered),
                        round(g / covered),
                        round(b / covered),
                        round(255 * covered / (grid * grid)),
                    )
                )
        rows.append(bytes(row))
    return rows


def png(rows):
    """An 8-bit RGBA, non-interlaced PNG of the given rows."""
    height, width = len(rows), len(rows[0]) // 4

    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body))

    raw = b"".join(b"\0" + row for row in rows)
    return (
        b"\x89PNG\r\n\x1a\n"
        + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0))
        + chunk(b"IDAT", zlib.compress(raw, 9))
        + chunk(b"IEND", b"")
    )


def ico(images):
    """A Windows icon holding each (size, PNG bytes) as a 32-bit image."""
    header = struct.pack("<HHH", 0, 1, len(images))
    offset = len(header) + 16 * len(images)
    directory, data = b"", b""
    for size, image in images:
        edge = 0 if size >= 256 else size
        directory += struct.pack("<BBBBHHII", edge, edge, 0, 0, 1, 32, len(image), offset + len(data))
        data += image
    return header + directory + data


def write(relative, content):
    path = os.path.join(ROOT, relative)
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as out:
        out.write(content)


def main():
    images = {}

    def image(size):
        if size not in images:
            images[size] = png(render(size))
        return images[size]

    write("dist/logo.png", image(192))
    write("icons/32x32.png", image(32))
    write("icons/128x128.png", image(128))
    write("icons/128x128@2x.png", image(256))
    write("icons/icon.ico", ico([(s, image(s)) for s in (16, 24, 32, 48, 64, 128, 256)]))


if __name__ == "__main__":
    main()

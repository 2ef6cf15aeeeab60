#!/usr/bin/env python3
"""Draws the window program's icons and writes them as .ico files (16, 24, 32 and 48 pixels,
32-bit with alpha), so that the repository holds no image files and the pictures match the Qt
window's, which draws the same shapes at run time.

    make_icons.py OUTDIR
"""
import math
import os
import struct
import sys

SIZES = (16, 24, 32, 48)
SAMPLES = 3  # per axis and pixel, for smooth edges


def circle(cx, cy, r):
    return lambda x, y: math.hypot(x - cx, y - cy) - r


def rect(x0, y0, x1, y1, radius=0.0):
    cx, cy = (x0 + x1) / 2, (y0 + y1) / 2
    hx, hy = (x1 - x0) / 2 - radius, (y1 - y0) / 2 - radius

    def sdf(x, y):
        dx, dy = abs(x - cx) - hx, abs(y - cy) - hy
        outside = math.hypot(max(dx, 0), max(dy, 0))
        return outside + min(max(dx, dy), 0) - radius
    return sdf


def segment_distance(x, y, a, b):
    ax, ay = a
    bx, by = b
    vx, vy = bx - ax, by - ay
    t = max(0.0, min(1.0, ((x - ax) * vx + (y - ay) * vy) / (vx * vx + vy * vy)))
    return math.hypot(x - ax - t * vx, y - ay - t * vy)


def polyline(points, width):
    pairs = list(zip(points, points[1:]))
    return lambda x, y: min(segment_distance(x, y, a, b) for a, b in pairs) - width / 2


def polygon(points):
    edges = list(zip(points, points[1:] + points[:1]))

    def sdf(x, y):
        inside = False
        for (ax, ay), (bx, by) in edges:
            if (ay > y) != (by > y) and x < ax + (y - ay) * (bx - ax) / (by - ay):
                inside = not inside
        d = min(segment_distance(x, y, a, b) for a, b in edges)
        return -d if inside else d
    return sdf


def union(*shapes):
    return lambda x, y: min(s(x, y) for s in shapes)


def subtract(shape, hole):
    return lambda x, y: max(shape(x, y), -hole(x, y))


def rotated(shape, degrees, cx=50, cy=50):
    c, s = math.cos(math.radians(-degrees)), math.sin(math.radians(-degrees))

    def sdf(x, y):
        dx, dy = x - cx, y - cy
        return shape(cx + dx * c - dy * s, cy + dx * s + dy * c)
    return sdf


def gear():
    def sdf(x, y):
        r = math.hypot(x - 50, y - 50)
        angle = (math.atan2(y - 50, x - 50) / (2 * math.pi) * 8 + 0.25) % 1.0
        outer = 46 if angle < 0.5 else 34
        return max(r - outer, 14 - r)
    return sdf


def vertical(top, bottom, y0=0, y1=100):
    def fill(x, y):
        t = max(0.0, min(1.0, (y - y0) / (y1 - y0)))
        return tuple(a + (b - a) * t for a, b in zip(top, bottom)) + (255,)
    return fill


def flat(r, g, b, a=255):
    return lambda x, y: (r, g, b, a)


def layer(shape, fill, border=None, width=0.0):
    return (shape, fill, border, width)


GOLD = vertical((0xF6, 0xD3, 0x65), (0xC8, 0x8E, 0x12), 28, 96)
DRAWINGS = {
    "card": [
        layer(rect(4, 18, 96, 82, 9), vertical((0x2A, 0x7D, 0xD1), (0x13, 0x3F, 0x7A), 18, 82),
              (0x0C, 0x28, 0x4D, 255), 3),
        layer(rect(5, 30, 95, 42), flat(0x10, 0x10, 0x10)),
        layer(rect(14, 52, 34, 68, 3), flat(0xF2, 0xC9, 0x4C)),
        layer(rect(44, 55, 86, 60, 2), flat(255, 255, 255, 200)),
        layer(rect(44, 65, 72, 70, 2), flat(255, 255, 255, 200)),
    ],
    "option": [
        layer(gear(), vertical((0x8A, 0x9B, 0xB0), (0x44, 0x55, 0x6B)), (0x2E, 0x3A, 0x48, 255), 3),
    ],
    "key": [
        layer(rotated(subtract(union(circle(24, 50, 22), rect(40, 44, 96, 57), rect(80, 56, 90, 74),
                                     rect(64, 56, 73, 69)), circle(18, 50, 8)), -30),
              GOLD, (0x7A, 0x52, 0x00, 255), 3),
    ],
    "about": [
        layer(circle(50, 50, 46), vertical((0x6F, 0xB1, 0xF0), (0x1D, 0x5F, 0xB8)),
              (0x12, 0x40, 0x80, 255), 3),
        layer(circle(50, 28, 7), flat(255, 255, 255)),
        layer(rect(43, 42, 57, 80, 3), flat(255, 255, 255)),
    ],
    "exit": [
        layer(rect(10, 8, 58, 92), flat(0xE8, 0xE0, 0xD0), (0x5A, 0x3B, 0x1E, 255), 3),
        layer(polygon([(10, 8), (42, 18), (42, 98), (10, 92)]), flat(0xA8, 0x6B, 0x32),
              (0x5A, 0x3B, 0x1E, 255), 3),
        layer(circle(35, 56, 3.5), flat(0xF0, 0xC0, 0x40)),
        layer(polygon([(52, 42), (72, 42), (72, 28), (96, 50), (72, 72), (72, 58), (52, 58)]),
              flat(0x3C, 0xB0, 0x44), (0x1E, 0x6B, 0x22, 255), 3),
    ],
    "check": [
        layer(polyline([(14, 52), (40, 78), (88, 22)], 16), flat(0x1F, 0x8A, 0x2A)),
    ],
    "cross": [
        layer(union(polyline([(20, 20), (80, 80)], 16), polyline([(80, 20), (20, 80)], 16)),
              flat(0xC6, 0x28, 0x28)),
    ],
    "padlock": [
        layer(union(subtract(subtract(circle(50, 32, 29), circle(50, 32, 19)), rect(0, 32, 100, 100)),
                    rect(21, 31, 31, 46), rect(69, 31, 79, 46)), flat(0x60, 0x68, 0x70)),
        layer(rect(12, 42, 88, 96, 8), GOLD, (0x7A, 0x52, 0x00, 255), 3),
        layer(union(circle(50, 62, 7), rect(46.5, 64, 53.5, 82)), flat(0x4A, 0x32, 0x00)),
    ],
}


def over(dst, src):
    sa = src[3] / 255.0
    da = dst[3] / 255.0
    out = sa + da * (1 - sa)
    if out == 0:
        return (0.0, 0.0, 0.0, 0.0)
    rgb = [(src[i] * sa + dst[i] * da * (1 - sa)) / out for i in range(3)]
    return (rgb[0], rgb[1], rgb[2], out * 255)


def render(layers, size):
    pixels = []
    for py in range(size):
        for px in range(size):
            total = [0.0, 0.0, 0.0, 0.0]
            for sy in range(SAMPLES):
                for sx in range(SAMPLES):
                    x = (px + (sx + 0.5) / SAMPLES) * 100 / size
                    y = (py + (sy + 0.5) / SAMPLES) * 100 / size
                    colour = (0.0, 0.0, 0.0, 0.0)
                    for shape, fill, border, width in layers:
                        d = shape(x, y)
                        if d > 0:
                            continue
                        # Borders keep at least one pixel at the small sizes.
                        edge = max(width, 100 / size) if border else 0
                        colour = over(colour, border if d > -edge else fill(x, y))
                    for i in range(3):
                        total[i] += colour[i] * colour[3]
                    total[3] += colour[3]
            n = SAMPLES * SAMPLES
            alpha = total[3] / n
            rgb = [total[i] / total[3] if total[3] else 0 for i in range(3)]
            pixels.append((round(rgb[0]), round(rgb[1]), round(rgb[2]), round(alpha)))
    return pixels


def ico(images):
    header = struct.pack("<HHH", 0, 1, len(images))
    entries = b""
    data = b""
    offset = 6 + 16 * len(images)
    for size, pixels in images:
        rows = []
        for y in reversed(range(size)):  # bottom-up
            rows.append(b"".join(struct.pack("BBBB", b, g, r, a)
                                 for r, g, b, a in pixels[y * size:(y + 1) * size]))
        mask_row = ((size + 31) // 32) * 4
        bitmap = (struct.pack("<IiiHHIIiiII", 40, size, size * 2, 1, 32, 0, 0, 0, 0, 0, 0)
                  + b"".join(rows) + bytes(mask_row * size))
        entries += struct.pack("<BBBBHHII", size % 256, size % 256, 0, 0, 1, 32, len(bitmap),
                               offset)
        data += bitmap
        offset += len(bitmap)
    return header + entries + data


def main():
    out = sys.argv[1]
    os.makedirs(out, exist_ok=True)
    for name, layers in DRAWINGS.items():
        with open(os.path.join(out, name + ".ico"), "wb") as f:
            f.write(ico([(size, render(layers, size)) for size in SIZES]))


if __name__ == "__main__":
    main()

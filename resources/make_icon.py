#!/usr/bin/python3
"""Draws morvalen.png, the window icon: a vortex of flow arrows over seeding
particles on a dark rounded tile, 128 x 128, 8-bit RGBA with a transparent
border.

    make_icon.py OUTPUT.png

Plain numpy and zlib (no imaging library), deterministic output.
"""

import struct
import sys
import zlib

import numpy as np

SIZE = 128
SUPERSAMPLE = 4


def segment_distance(px, py, ax, ay, bx, by):
    """Distance of every sample point to the segment a-b."""
    dx, dy = bx - ax, by - ay
    t = np.clip(((px - ax) * dx + (py - ay) * dy) / (dx * dx + dy * dy), 0.0, 1.0)
    return np.hypot(px - (ax + t * dx), py - (ay + t * dy))


def coverage(distance, radius, pixel):
    """Anti-aliased coverage of a shape given by its distance field."""
    return np.clip((radius - distance) / pixel + 0.5, 0.0, 1.0)


def over(canvas, colour, alpha):
    """Composites one colour with a coverage mask over the canvas (premultiplied)."""
    a = alpha[..., None]
    canvas[..., :3] = canvas[..., :3] * (1 - a) + np.asarray(colour, float) * a
    canvas[..., 3:] = canvas[..., 3:] * (1 - a) + a


def colour_map(t):
    """Blue to white to orange, like the diverging display colour map."""
    low, mid, high = np.array([0.23, 0.45, 0.95]), np.array([0.95, 0.95, 0.95]), np.array([0.98, 0.55, 0.15])
    return low + (mid - low) * (t / 0.5) if t < 0.5 else mid + (high - mid) * ((t - 0.5) / 0.5)


def draw():
    n = SIZE * SUPERSAMPLE
    pixel = 1.0 / n
    coords = (np.arange(n) + 0.5) / n
    x, y = np.meshgrid(coords, coords)
    canvas = np.zeros((n, n, 4))

    # Rounded tile.
    inset, radius = 0.04, 0.18
    qx = np.maximum(np.abs(x - 0.5) - (0.5 - inset - radius), 0.0)
    qy = np.maximum(np.abs(y - 0.5) - (0.5 - inset - radius), 0.0)
    over(canvas, (0.06, 0.09, 0.17), coverage(np.hypot(qx, qy), radius, pixel))

    # Seeding particles on a fixed pseudo-random pattern.
    rng = np.random.default_rng(7)
    for px, py, r in zip(rng.uniform(0.14, 0.86, 60), rng.uniform(0.14, 0.86, 60), rng.uniform(0.006, 0.014, 60)):
        over(canvas, (0.55, 0.62, 0.75), 0.8 * coverage(np.hypot(x - px, y - py), r, pixel))

    # Arrows of a vortex on two rings, turning anticlockwise, longer near the core.
    for ring_radius, count, length in ((0.17, 6, 0.16), (0.33, 10, 0.13)):
        for k in range(count):
            angle = 2 * np.pi * (k + 0.5 * (ring_radius > 0.2)) / count
            cx, cy = 0.5 + ring_radius * np.cos(angle), 0.5 + ring_radius * np.sin(angle)
            tx, ty = -np.sin(angle), np.cos(angle)
            ax, ay = cx - tx * length / 2, cy - ty * length / 2
            bx, by = cx + tx * length / 2, cy + ty * length / 2
            colour = colour_map(0.5 + 0.5 * np.cos(angle))
            shaft = coverage(segment_distance(x, y, ax, ay, bx - tx * 0.03, by - ty * 0.03), 0.013, pixel)
            head_left = segment_distance(x, y, bx, by, bx - 0.055 * tx + 0.035 * ty, by - 0.055 * ty - 0.035 * tx)
            head_right = segment_distance(x, y, bx, by, bx - 0.055 * tx - 0.035 * ty, by - 0.055 * ty + 0.035 * tx)
            head = coverage(np.minimum(head_left, head_right), 0.013, pixel)
            over(canvas, colour, np.maximum(shaft, head))

    # Vortex core.
    over(canvas, (0.98, 0.98, 0.98), coverage(np.hypot(x - 0.5, y - 0.5), 0.035, pixel))

    # Average the supersamples (premultiplied), then un-premultiply.
    small = canvas.reshape(SIZE, SUPERSAMPLE, SIZE, SUPERSAMPLE, 4).mean(axis=(1, 3))
    alpha = small[..., 3:]
    rgb = np.where(alpha > 0, small[..., :3] / np.maximum(alpha, 1e-9), 0.0)
    return np.round(np.concatenate([rgb, alpha], axis=2) * 255).clip(0, 255).astype(np.uint8)


def write_png(path, rgba):
    height, width, _ = rgba.shape

    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)

    rows = b"".join(b"\x00" + rgba[row].tobytes() for row in range(height))
    header = struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0)  # 8-bit RGBA
    with open(path, "wb") as out:
        out.write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(rows, 9))
                  + chunk(b"IEND", b""))


def main():
    if len(sys.argv) != 2:
        raise SystemExit("usage: make_icon.py OUTPUT.png")
    write_png(sys.argv[1], draw())


if __name__ == "__main__":
    main()

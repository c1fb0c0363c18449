#!/usr/bin/env python3
"""Draws the demo menu's sprites and synthesises its music loops into
samples/demo/package (PNG and 16-bit WAV, standard library only). The files
are committed; run this again only to change them."""
import math
import os
import struct
import wave
import zlib

ROOT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "package")


def png(path, w, h, pixel):
    rows = b""
    for y in range(h):
        rows += b"\x00" + b"".join(bytes(pixel(x, y)) for x in range(w))
    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)
    data = b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", w, h, 8, 6, 0, 0, 0))
    data += chunk(b"IDAT", zlib.compress(rows, 9)) + chunk(b"IEND", b"")
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as f:
        f.write(data)


def coverage(inside, x, y, n=4):
    """Anti-aliased share of pixel (x, y) for which inside(px, py) holds."""
    hits = sum(inside(x + (i + 0.5) / n, y + (j + 0.5) / n) for i in range(n) for j in range(n))
    return hits / (n * n)


def rounded(w, h, r, left=True, right=True):
    def inside(px, py):
        cx = px
        if left and px < r:
            cx = r
        if right and px > w - r:
            cx = w - r
        cy = min(max(py, r), h - r)
        return (px - cx) ** 2 + (py - cy) ** 2 <= r * r
    return inside


def tab(name, left, right, fill, edge):
    w = h = 48
    outer = rounded(w, h, 14, left, right)
    inner = lambda px, py: outer(px, py) and (
        rounded(w - 4, h - 4, 12, left, right)(px - 2, py - 2) if 2 <= px <= w - 2 and 2 <= py <= h - 2 else False)
    def pixel(x, y):
        a = coverage(outer, x, y)
        b = coverage(inner, x, y)
        col = [int(edge[i] * (1 - b) + fill[i] * b) for i in range(3)]
        return col + [int(255 * a)]
    png(os.path.join(ROOT, "Sprites", name + ".png"), w, h, pixel)


def icon(name, inside):
    def pixel(x, y):
        return [255, 255, 255, int(255 * coverage(inside, x, y))]
    png(os.path.join(ROOT, "Sprites", name + ".png"), 64, 64, pixel)


def star(px, py):
    # Five points at radius 28, inner corners at 12: point-in-polygon by ray crossing.
    pts = []
    for k in range(10):
        a = math.pi / 2 + k * math.pi / 5
        r = 28 if k % 2 == 0 else 12
        pts.append((32 + r * math.cos(a), 33 - r * math.sin(a)))
    inside = False
    for i in range(10):
        (x1, y1), (x2, y2) = pts[i], pts[(i + 1) % 10]
        if (y1 > py) != (y2 > py) and px < x1 + (py - y1) * (x2 - x1) / (y2 - y1):
            inside = not inside
    return inside


def heart(px, py):
    x, y = (px - 32) / 24, (34 - py) / 24
    return (x * x + y * y - 1) ** 3 - x * x * y ** 3 <= 0


def gear(px, py):
    x, y = px - 32, py - 32
    d, a = math.hypot(x, y), math.atan2(y, x)
    teeth = 24 if math.cos(8 * a) > 0.2 else 19
    return 9 <= d <= teeth


def music(name, notes, seconds=1.5, rate=16000):
    frames = int(seconds * rate)
    out = bytearray()
    for i in range(frames):
        t = i / rate
        step = int(t * len(notes) / seconds)
        f = notes[step % len(notes)]
        local = t - step * seconds / len(notes)
        env = math.exp(-3.0 * local)
        v = 0.22 * env * (math.sin(2 * math.pi * f * t) + 0.3 * math.sin(4 * math.pi * f * t))
        v += 0.08 * math.sin(2 * math.pi * notes[0] / 2 * t)
        out += struct.pack("<h", int(max(-1.0, min(1.0, v)) * 32767))
    path = os.path.join(ROOT, "BGM", name + ".wav")
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with wave.open(path, "wb") as w:
        w.setnchannels(1)
        w.setsampwidth(2)
        w.setframerate(rate)
        w.writeframes(bytes(out))


if __name__ == "__main__":
    off, off_edge = (0x2A, 0x31, 0x42), (0x3B, 0x44, 0x56)
    on, on_edge = (0x2F, 0x81, 0xF7), (0x58, 0xA6, 0xFF)
    for suffix, fill, edge in (("off", off, off_edge), ("on", on, on_edge)):
        tab("tab_start_" + suffix, True, False, fill, edge)
        tab("tab_middle_" + suffix, False, False, fill, edge)
        tab("tab_end_" + suffix, False, True, fill, edge)
    tab("icon_frame", True, True, (0x1F, 0x26, 0x33), (0x3B, 0x44, 0x56))
    icon("icon_star", star)
    icon("icon_heart", heart)
    icon("icon_gear", gear)
    music("menu_0", [262, 330, 392, 523])
    music("menu_1", [294, 370, 440, 587])
    music("menu_2", [220, 262, 330, 440])

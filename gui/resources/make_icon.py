#!/usr/bin/env python3
"""Draws the window icon: sondrel.svg and its 32x32 rendering sondrel.png.

Standard library only. Run from anywhere; writes beside this script.
A rounded square with the bars of a sound wave.
"""
import math
import os
import struct
import zlib

SIZE = 32
BACKGROUND = (0x1F, 0x5F, 0x8B)
BARS = (0xFF, 0xFF, 0xFF)
CORNER = 6
# Bars: all BAR_WIDTH wide and centred on the middle line.
BAR_WIDTH = 2
BAR_HEIGHTS = [6, 12, 18, 22, 18, 12, 6]
BAR_GAP = 2


def bars():
    total = len(BAR_HEIGHTS) * BAR_WIDTH + (len(BAR_HEIGHTS) - 1) * BAR_GAP
    left = (SIZE - total) / 2
    for i, height in enumerate(BAR_HEIGHTS):
        x = left + i * (BAR_WIDTH + BAR_GAP)
        yield x, (SIZE - height) / 2, BAR_WIDTH, height


def inside_rounded(px, py, x, y, w, h, r):
    if not (x <= px < x + w and y <= py < y + h):
        return False
    cx = min(max(px, x + r), x + w - r)
    cy = min(max(py, y + r), y + h - r)
    return math.hypot(px - cx, py - cy) <= r


def svg():
    parts = [
        f'<svg xmlns="http://www.w3.org/2000/svg" width="{SIZE}" height="{SIZE}" viewBox="0 0 {SIZE} {SIZE}">',
        f'  <rect x="0" y="0" width="{SIZE}" height="{SIZE}" rx="{CORNER}" fill="#{"%02x%02x%02x" % BACKGROUND}"/>',
    ]
    for x, y, w, h in bars():
        parts.append(f'  <rect x="{x:g}" y="{y:g}" width="{w}" height="{h}" rx="1" fill="#ffffff"/>')
    parts.append('</svg>')
    return '\n'.join(parts) + '\n'


def png():
    scale = 8  # samples per pixel along each axis
    rows = []
    for py in range(SIZE):
        row = bytearray([0])  # filter: none
        for px in range(SIZE):
            background = bar = 0
            for sy in range(scale):
                for sx in range(scale):
                    x = px + (sx + 0.5) / scale
                    y = py + (sy + 0.5) / scale
                    if not inside_rounded(x, y, 0, 0, SIZE, SIZE, CORNER):
                        continue
                    if any(inside_rounded(x, y, bx, by, bw, bh, 1) for bx, by, bw, bh in bars()):
                        bar += 1
                    else:
                        background += 1
            covered = background + bar
            alpha = round(255 * covered / scale ** 2)
            if covered:
                colour = [round((background * b + bar * f) / covered) for b, f in zip(BACKGROUND, BARS)]
            else:
                colour = [0, 0, 0]
            row += bytes(colour + [alpha])
        rows.append(bytes(row))

    def chunk(kind, data):
        return struct.pack('>I', len(data)) + kind + data + struct.pack('>I', zlib.crc32(kind + data))

    header = struct.pack('>IIBBBBB', SIZE, SIZE, 8, 6, 0, 0, 0)  # 8-bit RGBA
    return (b'\x89PNG\r\n\x1a\n' + chunk(b'IHDR', header) +
            chunk(b'IDAT', zlib.compress(b''.join(rows), 9)) + chunk(b'IEND', b''))


if __name__ == '__main__':
    here = os.path.dirname(os.path.abspath(__file__))
    with open(os.path.join(here, 'sondrel.svg'), 'w', encoding='ascii') as out:
        out.write(svg())
    with open(os.path.join(here, 'sondrel.png'), 'wb') as out:
        out.write(png())

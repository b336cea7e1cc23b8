#!/usr/bin/env python3
"""Writes the example game's backdrop, data/veldorin_/backdrop.pvr: a soft,
dark nebula on black, compressed to PVRTC at 4 bits per pixel
with its whole mipmap chain, in a PVR file with the version 2 header.

Standard library only. The encoder is simple and suits smooth pictures: each
4x4 block's two colours are its mean minus and plus its spread, and every
pixel takes the modulation weight that brings the upscaled colours closest
to it. The output is the same on every run.

    python3 scripts/make_backdrop_pvr.py [OUTPUT]
"""
import math
import os
import struct
import sys

SIZE = 256
TAG = 0x21525650  # "PVR!"
FORMAT_PVRTC4 = 25
FLAG_MIPMAPS = 0x100
WEIGHTS = (0, 3, 5, 8)  # modulation values 0..3 in mode 0, in eighths of B


def picture(size):
    """The nebula: a violet cloud with a warm and a cool glow, fading to black
    well inside the edges (so the repeating texture shows no seam and its
    corners vanish against the black sky). RGB 0..255 floats, rows top first."""
    glows = [  # centre u, v; radius; colour added at the centre
        (0.40, 0.42, 0.18, (60.0, 10.0, 18.0)),
        (0.62, 0.60, 0.22, (8.0, 26.0, 24.0)),
    ]
    rows = []
    for y in range(size):
        v = (y + 0.5) / size
        row = []
        for x in range(size):
            u = (x + 0.5) / size
            d2 = ((u - 0.5) ** 2 + (v - 0.5) ** 2) / (0.46 * 0.46)
            envelope = max(0.0, 1.0 - d2) ** 2
            swirl = 0.5 + 0.5 * math.sin(2 * math.pi * (2 * u + v) + 3 * d2)
            r, g, b = 14.0 + 6.0 * swirl, 8.0, 34.0 - 6.0 * swirl
            for cu, cv, radius, (gr, gg, gb) in glows:
                k = math.exp(-((u - cu) ** 2 + (v - cv) ** 2) / (radius * radius))
                r, g, b = r + gr * k, g + gg * k, b + gb * k
            row.append((r * envelope, g * envelope, b * envelope))
        rows.append(row)
    return rows


def halve(img):
    """Box filter to half size (at least 1x1)."""
    h, w = len(img), len(img[0])
    nh, nw = max(h // 2, 1), max(w // 2, 1)
    out = []
    for y in range(nh):
        row = []
        for x in range(nw):
            ps = [img[min(2 * y + j, h - 1)][min(2 * x + i, w - 1)] for j in (0, 1) for i in (0, 1)]
            row.append(tuple(sum(p[c] for p in ps) / 4 for c in range(3)))
        out.append(row)
    return out


def tiled(img, w, h):
    """The picture repeated to fill w x h: a level under two blocks is the
    top-left corner of its blocks, which wrap among themselves."""
    ih, iw = len(img), len(img[0])
    return [[img[y % ih][x % iw] for x in range(w)] for y in range(h)]


def quantize(c, bits):
    top = (1 << bits) - 1
    return max(0, min(top, int(round(c * top / 255.0))))


def widen(value, bits):
    """A field widened to five bits by bit replication."""
    if bits == 5:
        return value
    if bits == 4:
        return (value << 1) | (value >> 3)
    return (value << 2) | (value >> 1)


def morton(x, y, bx, by):
    k = min(bx, by).bit_length() - 1
    offset = 0
    for i in range(k):
        offset |= ((y >> i) & 1) << (2 * i) | ((x >> i) & 1) << (2 * i + 1)
    return offset | ((x | y) >> k) << (2 * k)


def encode(img):
    """PVRTC 4 bpp blocks of a power-of-two picture at least 8x8, in file order."""
    h, w = len(img), len(img[0])
    bx, by = w // 4, h // 4
    a_fields, b_fields, a5, b5 = {}, {}, {}, {}
    for Y in range(by):
        for X in range(bx):
            px = [img[4 * Y + j][4 * X + i] for j in range(4) for i in range(4)]
            mean = [sum(p[c] for p in px) / 16 for c in range(3)]
            spread = [math.sqrt(sum((p[c] - mean[c]) ** 2 for p in px) / 16) for c in range(3)]
            lo = [quantize(mean[c] - spread[c], 4 if c == 2 else 5) for c in range(3)]
            hi = [quantize(mean[c] + spread[c], 5) for c in range(3)]
            a_fields[X, Y], b_fields[X, Y] = lo, hi
            a5[X, Y] = [widen(lo[0], 5), widen(lo[1], 5), widen(lo[2], 4)]
            b5[X, Y] = hi

    def upscaled(samples, x, y):
        # The format's bilinear upscale between block centres, wrapping, then
        # to eight bits.
        xl, yl = (x - 2) >> 2, (y - 2) >> 2
        xr, yr = (x - 2) - 4 * xl, (y - 2) - 4 * yl
        x0, x1, y0, y1 = xl % bx, (xl + 1) % bx, yl % by, (yl + 1) % by
        out = []
        for c in range(3):
            v = (samples[x0, y0][c] * (4 - xr) * (4 - yr) + samples[x1, y0][c] * xr * (4 - yr)
                 + samples[x0, y1][c] * (4 - xr) * yr + samples[x1, y1][c] * xr * yr)
            out.append((v >> 1) + (v >> 6))
        return out

    words = [None] * (bx * by)
    for Y in range(by):
        for X in range(bx):
            modulation = 0
            for j in range(4):
                for i in range(4):
                    x, y = 4 * X + i, 4 * Y + j
                    ca, cb, want = upscaled(a5, x, y), upscaled(b5, x, y), img[y][x]
                    errors = []
                    for wgt in WEIGHTS:
                        got = [(ca[c] * (8 - wgt) + cb[c] * wgt) >> 3 for c in range(3)]
                        errors.append(sum((got[c] - want[c]) ** 2 for c in range(3)))
                    modulation |= errors.index(min(errors)) << (2 * (4 * j + i))
            lo, hi = a_fields[X, Y], b_fields[X, Y]
            colour_a = 0x8000 | lo[0] << 10 | lo[1] << 5 | lo[2] << 1  # opaque RGB 5:5:4, mode 0
            colour_b = 0x8000 | hi[0] << 10 | hi[1] << 5 | hi[2]  # opaque RGB 5:5:5
            words[morton(X, Y, bx, by)] = struct.pack("<II", modulation, colour_a | colour_b << 16)
    return b"".join(words)


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    out = sys.argv[1] if len(sys.argv) > 1 else os.path.normpath(os.path.join(here, "..", "data", "veldorin_", "backdrop.pvr"))
    img = picture(SIZE)
    data = b""
    size, levels = SIZE, 0
    while True:
        data += encode(tiled(img, max(size, 8), max(size, 8)))
        levels += 1
        if size == 1:
            break
        size //= 2
        img = halve(img)
    header = struct.pack("<13I", 52, SIZE, SIZE, levels - 1, FORMAT_PVRTC4 | FLAG_MIPMAPS, len(data), 4,
                         0, 0, 0, 0, TAG, 1)
    with open(out, "wb") as f:
        f.write(header + data)
    print("wrote %s: %dx%d, %d levels, %d bytes" % (out, SIZE, SIZE, levels, len(header) + len(data)))


if __name__ == "__main__":
    main()

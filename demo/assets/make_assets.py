#!/usr/bin/env python3
"""Draws the demo's pictures: the 14 tool-bar icons and the preview window's 3 (24 x 24 PNG, and
48 x 48 as NAME@2x.png for screens of twice the density) and the three pictures of the
advanced HTML report (bg.gif, logo.gif, shade.gif), into the folder given (default: beside this
script). Standard library only; GIF is written by our own LZW encoder, since Qt writes no GIF.
The output is the same on every run, so the committed files can be checked against it.

    make_assets.py [FOLDER]
"""

import os
import struct
import sys
import zlib

FONT = {  # 5 x 7 capitals, one string of five bits per row
    "A": ["01110", "10001", "10001", "11111", "10001", "10001", "10001"],
    "E": ["11111", "10000", "10000", "11110", "10000", "10000", "11111"],
    "L": ["10000", "10000", "10000", "10000", "10000", "10000", "11111"],
    "Q": ["01110", "10001", "10001", "10001", "10101", "10010", "01101"],
    "R": ["11110", "10001", "10001", "11110", "10100", "10010", "10001"],
    "U": ["10001", "10001", "10001", "10001", "10001", "10001", "01110"],
    "X": ["10001", "10001", "01010", "00100", "01010", "10001", "10001"],
    "Z": ["11111", "00001", "00010", "00100", "01000", "10000", "11111"],
    " ": ["00000"] * 7,
}


class Canvas:
    """Pixels of w x h, drawn in those units; a canvas of scale 2 has twice as many pixels each way
    and draws the same shapes at its own pixels (a picture's form for screens of twice the density)."""

    def __init__(self, w, h, fill=(0, 0, 0, 0), scale=1):
        self.s = scale
        self.w, self.h = w * scale, h * scale
        self.px = [[fill] * self.w for _ in range(self.h)]

    def put(self, x, y, c):
        if 0 <= x < self.w and 0 <= y < self.h:
            self.px[y][x] = c

    def blend(self, x, y, c, cover):
        """c over the pixel, covering that share of it."""
        if cover <= 0 or not (0 <= x < self.w and 0 <= y < self.h):
            return
        if cover >= 1:
            self.px[y][x] = c
            return
        old = self.px[y][x]
        a = cover * c[3] / 255
        out_a = a + old[3] / 255 * (1 - a)
        if out_a <= 0:
            return
        mix = [round((c[i] * a + old[i] * old[3] / 255 * (1 - a)) / out_a) for i in range(3)]
        self.px[y][x] = (mix[0], mix[1], mix[2], round(out_a * 255))

    def rect(self, x0, y0, x1, y1, c):
        s = self.s
        for y in range(y0 * s, y1 * s):
            for x in range(x0 * s, x1 * s):
                self.put(x, y, c)

    def frame(self, x0, y0, x1, y1, c):
        """One pixel of the canvas wide along the rectangle's outer edge."""
        s = self.s
        x0, y0, x1, y1 = x0 * s, y0 * s, x1 * s, y1 * s
        for x in range(x0, x1):
            self.put(x, y0, c)
            self.put(x, y1 - 1, c)
        for y in range(y0, y1):
            self.put(x0, y, c)
            self.put(x1 - 1, y, c)

    def line(self, x0, y0, x1, y1, c, width=1):
        """Squares of width pixels from (x0, y0) to (x1, y1), stepping at the canvas's pixels."""
        s = self.s
        x0, y0, x1, y1, width = x0 * s, y0 * s, x1 * s, y1 * s, width * s
        steps = max(abs(x1 - x0), abs(y1 - y0), 1)
        for i in range(steps + 1):
            x = x0 + (x1 - x0) * i / steps
            y = y0 + (y1 - y0) * i / steps
            for dx in range(width):
                for dy in range(width):
                    self.put(round(x) + dx, round(y) + dy, c)

    def disc(self, cx, cy, r, c, start=None, end=None):
        """A disc or a sector of it; at scale 2 and more its edge pixels are covered in part."""
        import math
        s = self.s
        samples = [(0.5, 0.5)] if s == 1 else [((i + 0.5) / 4, (j + 0.5) / 4) for i in range(4) for j in range(4)]
        for y in range(self.h):
            for x in range(self.w):
                inside = 0
                for sx, sy in samples:
                    dx, dy = (x + sx) / s - cx, (y + sy) / s - cy
                    if dx * dx + dy * dy > r * r:
                        continue
                    if start is not None:
                        a = math.degrees(math.atan2(-dy, dx)) % 360
                        if not (start <= a < end):
                            continue
                    inside += 1
                if s == 1:
                    if inside:
                        self.put(x, y, c)
                else:
                    self.blend(x, y, c, inside / len(samples))

    def text(self, x, y, s, c, scale=1):
        for ch in s:
            glyph = FONT[ch]
            for row, bits in enumerate(glyph):
                if ch == "Z" and self.s > 1 and 0 < row < 6:
                    continue  # the slant is drawn as a line below, at the canvas's own pixels
                for col, bit in enumerate(bits):
                    if bit == "1":
                        self.rect(x + col * scale, y + row * scale, x + (col + 1) * scale, y + (row + 1) * scale, c)
            if ch == "Z" and self.s > 1:
                self.line(x + 4 * scale, y + scale, x, y + 5 * scale, c, scale)
            x += 6 * scale


def png(canvas):
    raw = b"".join(b"\x00" + bytes(v for p in row for v in p) for row in canvas.px)

    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)

    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", canvas.w, canvas.h, 8, 6, 0, 0, 0)) +
            chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b""))


def gif(canvas):
    """An 8-bit GIF89a of the canvas's colours (at most 256), LZW-compressed."""
    palette, index = [], {}
    pixels = []
    for row in canvas.px:
        for p in row:
            rgb = p[:3]
            if rgb not in index:
                index[rgb] = len(palette)
                palette.append(rgb)
            pixels.append(index[rgb])
    assert len(palette) <= 256
    palette += [(0, 0, 0)] * (256 - len(palette))
    min_code = 8
    clear, end = 1 << min_code, (1 << min_code) + 1
    out_bits, nbits, bitbuf = bytearray(), 0, 0

    def emit(code, size):
        nonlocal nbits, bitbuf
        bitbuf |= code << nbits
        nbits += size
        while nbits >= 8:
            out_bits.append(bitbuf & 0xFF)
            bitbuf >>= 8
            nbits -= 8

    size = min_code + 1
    table = {(i,): i for i in range(clear)}
    next_code = end + 1
    emit(clear, size)
    current = ()
    for p in pixels:
        candidate = current + (p,)
        if candidate in table:
            current = candidate
            continue
        emit(table[current], size)
        if next_code < 4096:
            table[candidate] = next_code
            next_code += 1
            if next_code > (1 << size) and size < 12:
                size += 1
        else:
            emit(clear, size)
            table = {(i,): i for i in range(clear)}
            next_code = end + 1
            size = min_code + 1
        current = (p,)
    if current:
        emit(table[current], size)
    emit(end, size)
    if nbits:
        out_bits.append(bitbuf & 0xFF)
    blocks = b"".join(bytes([len(out_bits[i:i + 255])]) + bytes(out_bits[i:i + 255])
                      for i in range(0, len(out_bits), 255))
    return (b"GIF89a" + struct.pack("<HHBBB", canvas.w, canvas.h, 0xF7, 0, 0) +
            bytes(v for rgb in palette for v in rgb) +
            b"," + struct.pack("<HHHHB", 0, 0, canvas.w, canvas.h, 0) + bytes([min_code]) + blocks + b"\x00;")


NAVY, BLUE, RED, ORANGE, GREEN, GREY, DARK, WHITE, YELLOW, PURPLE = (
    (0, 0, 128, 255), (51, 102, 204, 255), (204, 32, 32, 255), (240, 140, 20, 255), (40, 150, 60, 255),
    (150, 150, 150, 255), (60, 60, 60, 255), (255, 255, 255, 255), (250, 210, 40, 255), (128, 0, 128, 255))


def icons(scale=1):
    out = []
    c = Canvas(24, 24, scale=scale)  # 0 use rows: three horizontal bands
    for i, col in enumerate((BLUE, GREEN, ORANGE)):
        c.rect(3, 4 + i * 6, 21, 8 + i * 6, col)
    out.append(c)
    c = Canvas(24, 24, scale=scale)  # 1 use columns: three vertical bands
    for i, col in enumerate((BLUE, GREEN, ORANGE)):
        c.rect(4 + i * 6, 3, 8 + i * 6, 21, col)
    out.append(c)
    for hot_high in (False, True):  # 2 lowest is hot, 3 highest is hot: bars coloured by height
        c = Canvas(24, 24, scale=scale)
        for i, h in enumerate((5, 10, 15, 20)):
            t = i / 3 if hot_high else 1 - i / 3
            col = (int(40 + 200 * t), 60, int(220 - 200 * t), 255)
            c.rect(2 + i * 5, 22 - h, 6 + i * 5, 22, col)
        out.append(c)
    c = Canvas(24, 24, scale=scale)  # 4 sort by values: ascending bars
    for i, h in enumerate((4, 8, 12, 16, 20)):
        c.rect(2 + i * 4, 22 - h, 5 + i * 4, 22, NAVY)
    out.append(c)
    c = Canvas(24, 24, scale=scale)  # 5 sort by names: A over Z with an arrow
    c.text(2, 2, "A", NAVY, 1)
    c.text(2, 14, "Z", NAVY, 1)
    c.line(16, 3, 16, 20, DARK, 2)
    c.line(12, 16, 16, 21, DARK, 2)
    c.line(20, 16, 16, 21, DARK, 2)
    out.append(c)
    c = Canvas(24, 24, scale=scale)  # 6 sort like the grid: a small grid
    c.rect(3, 3, 21, 21, WHITE)
    for k in range(3, 22, 6):
        c.line(k, 3, k, 20, GREY)
        c.line(3, k, 20, k, GREY)
    c.rect(3, 3, 21, 9, BLUE)
    out.append(c)
    c = Canvas(24, 24, scale=scale)  # 7 point series
    for x, y in ((5, 17), (10, 9), (15, 13), (19, 5)):
        c.disc(x, y, 2.6, RED)
    out.append(c)
    c = Canvas(24, 24, scale=scale)  # 8 bar series
    for i, h in enumerate((10, 17, 7, 14)):
        c.rect(3 + i * 5, 22 - h, 7 + i * 5, 22, BLUE)
    out.append(c)
    c = Canvas(24, 24, scale=scale)  # 9 horizontal bar series
    for i, w in enumerate((10, 17, 7, 14)):
        c.rect(2, 3 + i * 5, 2 + w, 7 + i * 5, GREEN)
    out.append(c)
    c = Canvas(24, 24, scale=scale)  # 10 line series
    pts = [(2, 18), (8, 9), (13, 14), (21, 4)]
    for a, b in zip(pts, pts[1:]):
        c.line(a[0], a[1], b[0], b[1], RED, 2)
    out.append(c)
    c = Canvas(24, 24, scale=scale)  # 11 pie series
    c.disc(12, 12, 10, BLUE, 0, 130)
    c.disc(12, 12, 10, YELLOW, 130, 250)
    c.disc(12, 12, 10, RED, 250, 360)
    out.append(c)
    c = Canvas(24, 24, scale=scale)  # 12 area series
    heights = [6, 9, 14, 11, 16, 19, 15, 12, 17, 20]
    for x in range(2, 22):
        h = heights[(x - 2) // 2]
        c.rect(x, 22 - h, x + 1, 22, ORANGE)
    out.append(c)
    c = Canvas(24, 24, scale=scale)  # 13 print preview: a page under a magnifier
    c.rect(3, 2, 17, 21, WHITE)
    c.frame(3, 2, 17, 21, DARK)
    for y in (6, 9, 12):
        c.line(6, y, 14, y, GREY)
    c.disc(15, 14, 5, (200, 220, 255, 255))
    c.disc(15, 14, 5, DARK)
    c.disc(15, 14, 3.6, (200, 220, 255, 255))
    c.line(18, 17, 22, 21, DARK, 2)
    out.append(c)
    assert len(out) == 14
    return out


def preview_icons(scale=1):
    """The preview window's buttons: stretch, save, exit."""
    out = []
    c = Canvas(24, 24, scale=scale)  # stretch: a frame with arrows to its corners
    c.frame(2, 2, 22, 22, DARK)
    for (x0, y0, x1, y1) in ((8, 8, 4, 4), (15, 8, 19, 4), (8, 15, 4, 19), (15, 15, 19, 19)):
        c.line(x0, y0, x1, y1, BLUE, 2)
    out.append(c)
    c = Canvas(24, 24, scale=scale)  # save: a diskette
    c.rect(3, 3, 21, 21, NAVY)
    c.rect(7, 3, 17, 10, WHITE)
    c.rect(13, 4, 15, 9, NAVY)
    c.rect(6, 13, 18, 21, (220, 220, 220, 255))
    out.append(c)
    c = Canvas(24, 24, scale=scale)  # exit: a red cross
    c.line(5, 5, 18, 18, RED, 3)
    c.line(18, 5, 5, 18, RED, 3)
    out.append(c)
    return out


def report_pictures():
    bg = Canvas(60, 74)
    for y in range(74):
        t = y / 73
        bg.rect(0, y, 60, y + 1, (int(20 + 30 * t), int(60 + 60 * t), int(140 + 80 * t), 255))
    logo = Canvas(300, 65)
    for y in range(65):
        t = y / 64
        logo.rect(0, y, 300, y + 1, (int(20 + 30 * t), int(60 + 60 * t), int(140 + 80 * t), 255))
    logo.text(12, 12, "QUARLEX", WHITE, 5)
    logo.rect(230, 16, 238, 48, YELLOW)
    logo.rect(242, 26, 250, 48, (255, 140, 60, 255))
    logo.rect(254, 8, 262, 48, (120, 220, 120, 255))
    shade = Canvas(60, 25)
    for y in range(25):
        v = 240 - y * 3
        shade.rect(0, y, 60, y + 1, (v, v, 255 - y, 255))
    return {"bg.gif": bg, "logo.gif": logo, "shade.gif": shade}


def report_picture():
    """The title picture of the demo's report: a banner of coloured bars under a sky."""
    c = Canvas(400, 90)
    for y in range(90):
        t = y / 89
        c.rect(0, y, 400, y + 1, (int(235 - 40 * t), int(242 - 30 * t), 255, 255))
    for i, h in enumerate((30, 52, 41, 66, 58, 74, 47, 80)):
        col = (int(40 + 25 * i), int(120 + 10 * i), int(220 - 20 * i), 255)
        c.rect(150 + i * 24, 88 - h, 168 + i * 24, 88, col)
    c.text(12, 28, "QUARLEX", NAVY, 4)
    return c


def write(path, data):
    tmp = path + ".tmp"
    with open(tmp, "wb") as f:
        f.write(data)
    os.replace(tmp, path)


def main():
    folder = sys.argv[1] if len(sys.argv) > 1 else os.path.dirname(os.path.abspath(__file__))
    os.makedirs(folder, exist_ok=True)
    # Each icon also at twice its size, for screens of twice the density.
    for suffix, scale in (("", 1), ("@2x", 2)):
        for i, icon in enumerate(icons(scale)):
            write(os.path.join(folder, "icon%02d%s.png" % (i, suffix)), png(icon))
        for i, icon in enumerate(preview_icons(scale)):
            write(os.path.join(folder, "preview%02d%s.png" % (i, suffix)), png(icon))
    # The report's picture is kept as a JPEG; Qt turns this PNG into report.jpg (see the README
    # of this folder), since a JPEG encoder is beyond a small script.
    write(os.path.join(folder, "report.png"), png(report_picture()))
    for name, canvas in report_pictures().items():
        write(os.path.join(folder, name), gif(canvas))


if __name__ == "__main__":
    main()

#!/usr/bin/env python3
"""Draws the programs' icon: a hand-held transceiver (body, antenna, display,
keypad) with a download arrow: in 16x16 and 32x32 as a .ico file (32-bit BMP
images with an AND mask) for Windows, or in 48x48 as a .png file for the
Linux desktop entry. Usage: make_icon.py OUT.ico|OUT.png [k|m]"""
import struct
import sys
import zlib


def draw(size, variant):
    s = size / 32.0
    px = [[None] * size for _ in range(size)]

    def rect(x0, y0, x1, y1, colour):
        for y in range(int(y0 * s), max(int(y0 * s) + 1, int(y1 * s))):
            for x in range(int(x0 * s), max(int(x0 * s) + 1, int(x1 * s))):
                if 0 <= x < size and 0 <= y < size:
                    px[y][x] = colour

    dark = (40, 40, 48, 255)
    body = (70, 74, 84, 255)
    screen = (150, 210, 140, 255) if variant == "k" else (140, 190, 230, 255)
    key = (200, 200, 205, 255)
    arrow = (230, 120, 20, 255)
    rect(10, 1, 12, 9, dark)        # antenna
    rect(7, 8, 21, 31, dark)        # outline
    rect(8, 9, 20, 30, body)        # body
    rect(9, 11, 19, 17, screen)     # display
    for row in range(3):            # keypad
        for col in range(3):
            rect(9 + col * 4, 19 + row * 3.5, 11 + col * 4, 21 + row * 3.5, key)
    rect(25, 2, 29, 14, arrow)      # arrow shaft
    for i in range(6):              # arrow head
        rect(22 + i, 14 + i, 32 - i, 15 + i, arrow)
    return px


def bmp_image(size, px):
    header = struct.pack("<IiiHHIIiiII", 40, size, size * 2, 1, 32, 0, 0, 0, 0, 0, 0)
    pixels = bytearray()
    for y in range(size - 1, -1, -1):
        for x in range(size):
            c = px[y][x]
            pixels += bytes((c[2], c[1], c[0], c[3])) if c else b"\0\0\0\0"
    row = ((size + 31) // 32) * 4
    mask = bytearray()
    for y in range(size - 1, -1, -1):
        bits = bytearray(row)
        for x in range(size):
            if px[y][x] is None:
                bits[x // 8] |= 0x80 >> (x % 8)
        mask += bits
    return header + bytes(pixels) + bytes(mask)


def png_image(size, px):
    def chunk(kind, body):
        return struct.pack(">I", len(body)) + kind + body + struct.pack(">I", zlib.crc32(kind + body))

    raw = bytearray()
    for y in range(size):
        raw += b"\0"  # no filter
        for x in range(size):
            raw += bytes(px[y][x]) if px[y][x] else b"\0\0\0\0"
    header = struct.pack(">IIBBBBB", size, size, 8, 6, 0, 0, 0)  # 8-bit RGBA
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(bytes(raw), 9))
            + chunk(b"IEND", b""))


def main():
    out = sys.argv[1]
    variant = sys.argv[2] if len(sys.argv) > 2 else "k"
    if out.endswith(".png"):
        with open(out, "wb") as f:
            f.write(png_image(48, draw(48, variant)))
        return
    images = [(n, bmp_image(n, draw(n, variant))) for n in (16, 32)]
    data = struct.pack("<HHH", 0, 1, len(images))
    offset = 6 + 16 * len(images)
    for n, img in images:
        data += struct.pack("<BBBBHHII", n, n, 0, 0, 1, 32, len(img), offset)
        offset += len(img)
    for _, img in images:
        data += img
    with open(out, "wb") as f:
        f.write(data)


if __name__ == "__main__":
    main()

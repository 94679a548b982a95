#!/usr/bin/env python3
"""Writes the SIM toolkit page's waiting animation into the default skin's PictureResource folder.

A 32x32 looping GIF: eight dots on a ring, the bright one going round, 100 ms a frame, on a transparent
background. Run it from anywhere; the file is committed, so this runs only when the picture is to change.
"""
import math
import pathlib
import struct

SIZE = 32
DOTS = 8
RING = 11.0
DOT = 3.2
DELAY_CS = 10  # hundredths of a second per frame
OUT = pathlib.Path(__file__).resolve().parents[2] / "cm" / "skin" / "default" / "PictureResource" / "usat_waiting.gif"

# Index 0 is transparent; then faint, middle and strong dots.
PALETTE = [(0xFF, 0xFF, 0xFF), (0xC8, 0xD2, 0xDE), (0x7F, 0x9E, 0xC4), (0x2F, 0x6B, 0xB8)]


def frame(step):
    pixels = bytearray(SIZE * SIZE)
    for d in range(DOTS):
        age = (step - d) % DOTS
        colour = 3 if age == 0 else 2 if age == 1 else 1
        angle = 2 * math.pi * d / DOTS - math.pi / 2
        cx = SIZE / 2 - 0.5 + RING * math.cos(angle)
        cy = SIZE / 2 - 0.5 + RING * math.sin(angle)
        for y in range(SIZE):
            for x in range(SIZE):
                if (x - cx) ** 2 + (y - cy) ** 2 <= DOT * DOT:
                    pixels[y * SIZE + x] = colour
    return bytes(pixels)


def lzw(pixels, min_size):
    """GIF's variable-width LZW, packed least significant bit first."""
    clear, end = 1 << min_size, (1 << min_size) + 1
    out, acc, bits = bytearray(), 0, 0

    def emit(code, width):
        nonlocal acc, bits
        acc |= code << bits
        bits += width
        while bits >= 8:
            out.append(acc & 0xFF)
            acc >>= 8
            bits -= 8

    def fresh():
        return {bytes([i]): i for i in range(clear)}

    table, width, next_code = fresh(), min_size + 1, end + 1
    emit(clear, width)
    current = b""
    for p in pixels:
        candidate = current + bytes([p])
        if candidate in table:
            current = candidate
            continue
        emit(table[current], width)
        if next_code < 4096:
            table[candidate] = next_code
            next_code += 1
            if next_code > (1 << width) and width < 12:
                width += 1
        else:
            emit(clear, width)
            table, width, next_code = fresh(), min_size + 1, end + 1
        current = bytes([p])
    emit(table[current], width)
    emit(end, width)
    if bits:
        out.append(acc & 0xFF)
    return bytes(out)


def blocks(data):
    out = bytearray()
    for i in range(0, len(data), 255):
        chunk = data[i:i + 255]
        out.append(len(chunk))
        out += chunk
    out.append(0)
    return bytes(out)


def main():
    gif = bytearray(b"GIF89a")
    gif += struct.pack("<HHBBB", SIZE, SIZE, 0x80 | 0x01, 0, 0)  # global table of 4 colours
    for rgb in PALETTE:
        gif += bytes(rgb)
    gif += b"\x21\xFF\x0BNETSCAPE2.0\x03\x01\x00\x00\x00"  # loop for ever
    for step in range(DOTS):
        # Restore to background after each frame, colour 0 transparent.
        gif += b"\x21\xF9\x04" + struct.pack("<BHB", 0x09, DELAY_CS, 0) + b"\x00"
        gif += b"\x2C" + struct.pack("<HHHHB", 0, 0, SIZE, SIZE, 0)
        gif += bytes([2]) + blocks(lzw(frame(step), 2))
    gif += b"\x3B"
    OUT.parent.mkdir(parents=True, exist_ok=True)
    OUT.write_bytes(bytes(gif))


if __name__ == "__main__":
    main()

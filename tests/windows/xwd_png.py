#!/usr/bin/env python3
"""Turns an X window dump of a 24- or 32-bit visual (xwd's output) into a PNG, with nothing but
the standard library: the Windows window tests take their screenshots with xwd.

    xwd_png.py IN.xwd OUT.png
"""
import struct
import sys
import zlib


def xwd_to_png(data):
    fields = struct.unpack(">25I", data[:100])
    header_size, _version, _format, _depth, width, height = fields[:6]
    byte_order, bits_per_pixel, bytes_per_line = fields[7], fields[11], fields[12]
    red_mask, green_mask, blue_mask = fields[14:17]
    ncolors = fields[19]
    if bits_per_pixel != 32:
        raise ValueError(f"{bits_per_pixel} bits per pixel: only 32 is read")
    pixels = data[header_size + 12 * ncolors:]
    order = "<" if byte_order == 0 else ">"

    def shift(mask):
        return (mask & -mask).bit_length() - 1

    shifts = [shift(m) for m in (red_mask, green_mask, blue_mask)]
    raw = bytearray()
    for y in range(height):
        raw.append(0)
        row = pixels[y * bytes_per_line:y * bytes_per_line + 4 * width]
        for (value,) in struct.iter_unpack(order + "I", row):
            raw += bytes(((value >> s) & 0xFF) for s in shifts)

    def chunk(kind, body):
        return (struct.pack(">I", len(body)) + kind + body
                + struct.pack(">I", zlib.crc32(kind + body) & 0xFFFFFFFF))

    return (b"\x89PNG\r\n\x1a\n"
            + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0))
            + chunk(b"IDAT", zlib.compress(bytes(raw), 6)) + chunk(b"IEND", b""))


def main():
    with open(sys.argv[1], "rb") as f:
        png = xwd_to_png(f.read())
    with open(sys.argv[2], "wb") as f:
        f.write(png)


if __name__ == "__main__":
    main()

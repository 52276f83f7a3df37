#!/usr/bin/env python3
"""Writes the seed inputs of fuzz/tga-corpus: small TGA images of every type, depth and origin."""
import os
import struct
import sys

FOOTER = b"TRUEVISION-XFILE.\0"


def tga(image_type, width, height, bits, data, descriptor=0, colour_map=None, image_id=b"",
        footer=False, attributes=None):
    """colour_map: (first index, entry bits, entry bytes) or None."""
    first, map_bits, map_data = colour_map or (0, 0, b"")
    length = len(map_data) // ((map_bits + 7) // 8) if colour_map else 0
    header = struct.pack("<BBBHHBHHHHBB", len(image_id), 1 if colour_map else 0, image_type, first, length,
                         map_bits, 0, 0, width, height, bits, descriptor)
    body = header + image_id + map_data + data
    if not footer:
        return body
    extension = 0
    if attributes is not None:
        extension = len(body)
        area = bytearray(495)
        area[0:2] = struct.pack("<H", 495)
        area[494] = attributes
        body += bytes(area)
    return body + struct.pack("<II", extension, 0) + FOOTER


def main(directory):
    os.makedirs(directory, exist_ok=True)
    bgr = bytes([0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255, 255])
    bgra = bytes([0, 0, 255, 255, 0, 255, 0, 128, 255, 0, 0, 0, 255, 255, 255, 255])
    a1r5g5b5 = bytes([0x00, 0xFC, 0xE0, 0x03, 0x1F, 0x00, 0xFF, 0xFF])
    seeds = {
        "mapped-8-24": tga(1, 2, 2, 8, bytes([0, 1, 2, 3]), colour_map=(0, 24, bgr)),
        "mapped-8-32-first": tga(1, 2, 2, 8, bytes([5, 6, 7, 8]), 0x28, colour_map=(5, 32, bgra)),
        "mapped-16-16": tga(1, 2, 2, 16, bytes([0, 0, 1, 0, 2, 0, 3, 0]), 0x20, colour_map=(0, 16, a1r5g5b5)),
        "mapped-8-15": tga(1, 2, 1, 8, bytes([1, 0]), colour_map=(0, 15, a1r5g5b5[:4])),
        "true-24": tga(2, 2, 2, 24, bgr),
        "true-24-top-left": tga(2, 2, 2, 24, bgr, 0x20),
        "true-24-right-to-left": tga(2, 2, 2, 24, bgr, 0x30, image_id=b"seed"),
        "true-32-alpha": tga(2, 2, 2, 32, bgra, 0x28),
        "true-16-alpha": tga(2, 2, 2, 16, a1r5g5b5, 0x21),
        "true-15": tga(2, 2, 2, 15, a1r5g5b5),
        "true-24-skipped-map": tga(2, 2, 2, 24, bgr, colour_map=(0, 24, bgr[:6])),
        "grey-8": tga(3, 2, 2, 8, bytes([0, 64, 128, 255])),
        "grey-16": tga(3, 2, 1, 16, bytes([10, 0, 200, 255]), 0x08),
        "rle-mapped": tga(9, 2, 2, 8, bytes([0x81, 3, 0x01, 0, 1]), 0x20, colour_map=(0, 24, bgr)),
        "rle-true-24-across-rows": tga(10, 3, 2, 24, bytes([0x83, 0, 255, 0, 0x01]) + bgr[6:12]),
        "rle-true-32": tga(10, 2, 2, 32, bytes([0x83]) + bgra[4:8], 0x08),
        "rle-true-16": tga(10, 2, 1, 16, bytes([0x00]) + a1r5g5b5[:2] + bytes([0x80]) + a1r5g5b5[4:6]),
        "rle-grey": tga(11, 4, 4, 8, bytes([0x8F, 77])),
        "footer": tga(2, 2, 2, 24, bgr, footer=True),
        "footer-no-alpha": tga(2, 2, 2, 32, bgra, 0x28, footer=True, attributes=0),
        "footer-premultiplied": tga(2, 1, 1, 32, bytes([0, 64, 32, 128]), footer=True, attributes=4),
        "cut-data": tga(2, 2, 2, 24, bgr[:11]),
        "index-out-of-range": tga(1, 2, 2, 8, bytes([0, 1, 2, 9]), colour_map=(0, 24, bgr)),
    }
    for name, data in seeds.items():
        with open(os.path.join(directory, name + ".tga"), "wb") as out:
            out.write(data)


if __name__ == "__main__":
    main(sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), "tga-corpus"))

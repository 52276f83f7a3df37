#!/usr/bin/env python3
"""Writes the seed inputs of fuzz/corpus: small archives, sound and damaged, in all three layouts."""
import os
import struct
import sys
import zlib

HEADER = {b"DOCP": (2, 56, True), b"NORK": (1, 56, False), b"LSDP": (1, 24, False)}


def image(tag, folders, files, header_length=None, version=None):
    """files: (folder number, name, data, unpacked size or None)."""
    ver, length, unpacked = HEADER[tag]
    length = header_length or length
    body = b""
    records = b""
    for folder, name, data, size in files:
        offset = length + len(body)
        body += data
        records += struct.pack("<I", folder) + bytes([len(name)]) + name + struct.pack("<II", offset, len(data))
        if unpacked:
            records += struct.pack("<I", len(data) if size is None else size)
    folder_table = b"".join(bytes([len(n)]) + n for n in folders)
    folder_offset = length + len(body)
    file_offset = folder_offset + len(folder_table)
    header = tag + struct.pack("<IIIII", version or ver, len(folders), folder_offset, len(files), file_offset)
    header = header.ljust(length, b"\0")
    return header + body + folder_table + records


def main(directory):
    os.makedirs(directory, exist_ok=True)
    packed = zlib.compress(b"x" * 4000, 9)
    worked = image(b"DOCP", [b"data"], [(1, b"a.txt", b"hello", None)])
    # Two records claiming one compressed stream, and two whose ranges partly overlap.
    two = image(b"DOCP", [], [(0, b"x", packed, 4000), (0, b"y", b"", 4000)])
    y_offset_field = len(two) - 12
    shared = two[:y_offset_field] + struct.pack("<II", 56, len(packed)) + two[y_offset_field + 8:]
    overlapping = two[:y_offset_field] + struct.pack("<II", 60, len(packed)) + two[y_offset_field + 8:]
    seeds = {
        "worked-example": worked,
        "empty-docp": image(b"DOCP", [], []),
        "empty-nork": image(b"NORK", [], []),
        "empty-lsdp": image(b"LSDP", [], []),
        "nork-two-folders": image(b"NORK", [b"a", b"a\\b"], [(1, b"x", b"1", None), (2, b"y", b"22", None),
                                                             (0, b"root", b"", None)]),
        "lsdp-long-header": image(b"LSDP", [b"f"], [(1, b"n.bin", b"abc", None)], header_length=40),
        "docp-compressed": image(b"DOCP", [b"z"], [(1, b"packed", packed, 4000)]),
        "docp-bad-stream": image(b"DOCP", [], [(0, b"bad", b"\x78\x9cnot deflate", 100)]),
        "docp-huge-unpacked": image(b"DOCP", [], [(0, b"big", packed, 0xFFFFFFFF)]),
        "docp-duplicates": image(b"DOCP", [b"D", b"d"], [(1, b"A", b"1", None), (2, b"a", b"2", None),
                                                         (1, b"a", b"3", None), (0, b"A", b"", None)]),
        "docp-long-names": image(b"DOCP", [b"f" * 255], [(1, b"n" * 255, b"!", None)]),
        "wrong-version": image(b"DOCP", [], [], version=1),
        "short-header": worked[:23],
        "huge-counts": worked[:8] + struct.pack("<I", 0xFFFFFFFF) + worked[12:16] + struct.pack("<I", 0xFFFFFFFF)
        + worked[20:],
        "tables-past-end": worked[:12] + struct.pack("<I", 1000) + worked[16:20] + struct.pack("<I", 2000)
        + worked[24:],
        "folder-number-too-big": worked[:66] + struct.pack("<I", 9) + worked[70:],
        "data-past-end": worked[:-8] + struct.pack("<I", 500) + worked[-4:],
        "empty-name": worked[:61] + b"\0" + worked[62:],
        "cut-file-table": worked[:-5],
        "tables-overlap": worked[:20] + struct.pack("<I", 61) + worked[24:],
        "docp-shared-range": shared,
        "docp-overlapping-ranges": overlapping,
    }
    for name, data in seeds.items():
        with open(os.path.join(directory, name + ".pak"), "wb") as out:
            out.write(data)


if __name__ == "__main__":
    main(sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), "corpus"))

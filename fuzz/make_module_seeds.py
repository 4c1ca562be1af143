#!/usr/bin/env python3
"""Writes the seed inputs of module_real_fuzz into fuzz/corpus/module_real
(see the input format in module_real_fuzz.cpp): files made by the writer
(pcdtool write, from a small picture), cut after BASE/16 or BASE/4 so that
each run reads little, behind the three bytes of choices.

    python3 fuzz/make_module_seeds.py build/default/bin/pcdtool
"""
import os
import struct
import subprocess
import sys
import tempfile
import zlib

SECTOR = 2048
THROUGH_BASE16TH = 22 * SECTOR  # sectors 0-21: header and BASE/16
THROUGH_BASE4TH = 95 * SECTOR  # and BASE/4

# Choice bytes: colour (0 gray, 1 Lab, 2 RGB) | resolution << 3 | dialog << 6.
GRAY, LAB, RGB = 0, 1, 2
DIALOG = 0x40
ALL_STRIPS = 0xF0


def png(width, height):
    """A picture whose colours change across and down (RGB, 8 bits)."""
    rows = b"".join(
        b"\x00" + bytes(v for x in range(width) for v in (x * 255 // width, y * 255 // height, 90))
        for y in range(height))

    def chunk(kind, body):
        return struct.pack(">I", len(body)) + kind + body + struct.pack(
            ">I", zlib.crc32(kind + body) & 0xFFFFFFFF)

    header = struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(rows)) +
            chunk(b"IEND", b""))


def written(pcdtool, work, rotate):
    picture = os.path.join(work, "picture.png")
    with open(picture, "wb") as f:
        f.write(png(96, 64))
    out = os.path.join(work, "rot%d.pcd" % rotate)
    subprocess.run([pcdtool, "write", picture, out, "--levels", "3", "--rotate", str(rotate)],
                   check=True)
    with open(out, "rb") as f:
        return f.read()


def main():
    pcdtool = sys.argv[1] if len(sys.argv) > 1 else "build/default/bin/pcdtool"
    out = os.path.join(os.path.dirname(os.path.abspath(__file__)), "corpus", "module_real")
    os.makedirs(out, exist_ok=True)
    with tempfile.TemporaryDirectory() as work:
        files = {r: written(pcdtool, work, r) for r in range(4)}
    seeds = {
        # BASE/16 in RGB, all strips; a turned one in Lab; the dialog's choices.
        "seed-base16th-rgb": bytes([RGB | 1 << 3, 0, ALL_STRIPS]) + files[0][:THROUGH_BASE16TH],
        "seed-base16th-lab-turned": bytes([LAB | 1 << 3, 0, ALL_STRIPS]) +
                                    files[1][:THROUGH_BASE16TH],
        "seed-base16th-dialog": bytes([DIALOG, 2, ALL_STRIPS]) + files[3][:THROUGH_BASE16TH],
        # BASE/4 in gray, half a turn, the library keeping nothing.
        "seed-base4th-gray": bytes([GRAY | 2 << 3, 1, ALL_STRIPS]) + files[2][:THROUGH_BASE4TH],
    }
    for name, data in seeds.items():
        with open(os.path.join(out, name), "wb") as f:
            f.write(data)
    print(len(seeds), "seeds in", out)


if __name__ == "__main__":
    main()

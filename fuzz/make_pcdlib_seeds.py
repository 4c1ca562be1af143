#!/usr/bin/env python3
"""Writes the seed inputs of pcdlib_fuzz into fuzz/corpus/pcdlib (see the
input format in pcdlib_fuzz.cpp). Crashers found later are added beside
them under their libFuzzer names."""
import os
import struct

out = os.path.join(os.path.dirname(os.path.abspath(__file__)), "corpus", "pcdlib")
os.makedirs(out, exist_ok=True)
S = 0xF00000  # offsets from here count from the BASE*16 attribute sector


def rec(offset, data=b""):
    return struct.pack(">I", offset)[1:] + bytes([len(data)]) + data


def cut(offset):
    return rec(offset)


seeds = {
    "seed-template": b"\x05",
    "seed-template-banded": b"\x07",
    "seed-template-to-base4": b"\x01",
    "seed-cut-header": b"\x01" + cut(0x900),
    "seed-cut-base16th": b"\x01" + cut(10 * 2048),
    "seed-cut-base": b"\x01" + cut(200 * 2048),
    "seed-cut-base4-table": b"\x01" + cut(388 * 2048 + 20),
    "seed-cut-base4-stream": b"\x01" + cut(420 * 2048 + 77),
    "seed-cut-base16-tables": b"\x05" + cut(S + 12 * 2048 + 30),
    "seed-cut-base16-stream": b"\x07" + cut(S + 100 * 2048 + 5),
    "seed-base4-table-long-code": b"\x01" + rec(388 * 2048 + 1, b"\x10"),
    "seed-base4-table-count": b"\x01" + rec(388 * 2048, b"\xff"),
    "seed-base4-plane1": b"\x01" + rec(389 * 2048 + 3, b"\x40\x00"),
    "seed-base4-row-absurd": b"\x01" + rec(389 * 2048 + 3, b"\x3f\xfe"),
    "seed-base4-sync-gone": b"\x01" + rec(389 * 2048, b"\x00\x00\x00"),
    "seed-base16-tables": b"\x05" + rec(S + 12 * 2048, b"\x02\x00\x00\x00\x05\x00\x80\x00\x07"),
    "seed-base16-stream": b"\x07" + rec(S + 14 * 2048 + 9, b"\x5a\xa5\x5a\xa5"),
    "seed-attributes": b"\x01" + rec(0xE02, b"\x0b\x01\x80"),
    "seed-stop4base-wrong": b"\x01" + rec(0xE03, b"\x01\x90"),
    "seed-no-base16-attr": b"\x05" + rec(S, b"\x00" * 32),
    "seed-copyright": b"\x01" + rec(0x94B, b"\x01RIGHTS.TXT\x00\x00"),
    "seed-raw-signature": b"\x00" + b"\x00" * 0x800 + b"PCD_IPI" + b"\x00" * 100,
    "seed-raw-empty": b"\x00",
    "seed-raw-noise": b"\x00" + bytes((i * 37 + 11) & 0xFF for i in range(3000)),
}
for name, data in seeds.items():
    with open(os.path.join(out, name), "wb") as f:
        f.write(data)
print(len(seeds), "seeds in", out)

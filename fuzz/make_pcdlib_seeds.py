#!/usr/bin/env python3
"""Writes the seed inputs of pcdlib_fuzz into fuzz/corpus/pcdlib (see the
input format in pcdlib_fuzz.cpp). Crashers found later are added beside
them under their libFuzzer names."""
import os
import struct

out = os.path.join(os.path.dirname(os.path.abspath(__file__)), "corpus", "pcdlib")
os.makedirs(out, exist_ok=True)
S = 0xF00000  # offsets from here count from the BASE*16 attribute sector

# Mode bits.
PATCH, COMPLETE, WHOLE, BY_NAME, ABORT, PROGRESS, PREVIEW = 1, 2, 4, 8, 16, 32, 64
# The read byte: resolution code, colour (0 RGB, 1 GRAY, 2 YCC, 3 PREVIEW),
# where the rectangle lies (eighths of the height).
def read(res, colour=0, eighth=0):
    return bytes([res | colour << 3 | eighth << 5])


def rec(offset, data=b""):
    return struct.pack(">I", offset)[1:] + bytes([len(data)]) + data


def cut(offset):
    return rec(offset)


def templ(mode, res, colour=0, eighth=0):
    return bytes([PATCH | mode]) + read(res, colour, eighth)


# Sector 390 of the template with complete tables: the first BASE*4
# data sector that starts with 32 bytes 0xFF (a flat row's codes);
# tests/pcdlib/fuzz_corpus_test.cpp checks that it is.
INSIDE_BASE4 = 390

seeds = {
    "seed-template-base16": templ(0, 5, 2, 3),
    "seed-template-base16-whole": templ(WHOLE, 5, 0, 4),
    "seed-template-base16-gray": templ(0, 5, 1, 7),
    "seed-template-base4": templ(0, 4, 0, 4),
    "seed-template-base4-whole": templ(WHOLE, 4, 2, 1),
    "seed-template-base": templ(0, 3, 1),
    "seed-template-preview": templ(PREVIEW, 0, 3),
    "seed-template-by-name": templ(BY_NAME, 4, 1, 5),
    "seed-template-abort": templ(ABORT | PROGRESS, 4, 0, 7),
    "seed-template-abort-base16": templ(ABORT, 5, 2, 6),
    "seed-template-progress": templ(PROGRESS | WHOLE, 3, 2),
    "seed-complete-tables": templ(COMPLETE, 5, 2, 2),
    "seed-header-inside-base4": templ(COMPLETE, 5, 2, 2) + rec(0xE03, struct.pack(">H", INSIDE_BASE4)),
    "seed-cut-header": templ(0, 3) + cut(0x900),
    "seed-cut-base16th": templ(0, 1) + cut(10 * 2048),
    "seed-cut-base": templ(0, 3) + cut(200 * 2048),
    "seed-cut-base4-table": templ(0, 4) + cut(388 * 2048 + 20),
    "seed-cut-base4-stream": templ(0, 4, 0, 7) + cut(420 * 2048 + 77),
    "seed-cut-base16-tables": templ(0, 5) + cut(S + 12 * 2048 + 30),
    "seed-cut-base16-stream": templ(0, 5, 2, 7) + cut(S + 100 * 2048 + 5),
    "seed-base4-table-long-code": templ(0, 4) + rec(388 * 2048 + 1, b"\x10"),
    "seed-base4-table-count": templ(0, 4) + rec(388 * 2048, b"\xff"),
    "seed-base4-plane1": templ(0, 4) + rec(389 * 2048 + 3, b"\x40\x00"),
    "seed-base4-row-absurd": templ(0, 4) + rec(389 * 2048 + 3, b"\x3f\xfe"),
    "seed-base4-sync-gone": templ(0, 4) + rec(389 * 2048, b"\x00\x00\x00"),
    "seed-base4-filler": templ(0, 4, 0, 3) + rec(389 * 2048, b"\x00" * 200),
    "seed-base16-tables": templ(0, 5) + rec(S + 12 * 2048, b"\x02\x00\x00\x00\x05\x00\x80\x00\x07"),
    "seed-base16-stream": templ(0, 5, 2) + rec(S + 14 * 2048 + 9, b"\x5a\xa5\x5a\xa5"),
    "seed-attributes": templ(0, 3) + rec(0xE02, b"\x0b\x01\x80"),
    "seed-stop4base-wrong": templ(0, 5) + rec(0xE03, b"\x01\x90"),
    "seed-no-base16-attr": templ(0, 5) + rec(S, b"\x00" * 32),
    "seed-copyright": templ(0, 3) + rec(0x94B, b"\x01RIGHTS.TXT\x00\x00"),
    "seed-raw-signature": b"\x00\x03" + b"\x00" * 0x800 + b"PCD_IPI" + b"\x00" * 100,
    "seed-raw-signature-by-name": bytes([BY_NAME]) + b"\x01" + b"\x00" * 0x800 + b"PCD_IPI" + b"\x00" * 30000,
    "seed-raw-empty": b"\x00\x00",
    "seed-raw-noise": b"\x00\x03" + bytes((i * 37 + 11) & 0xFF for i in range(3000)),
}
for name, data in seeds.items():
    with open(os.path.join(out, name), "wb") as f:
        f.write(data)
print(len(seeds), "seeds in", out)

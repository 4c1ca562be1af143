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
# Control bits: the abort procedure's calls before it stops (0-15),
# threads, strict, pixels 4 bytes apart.
THREADS4, STRICT, SPREAD = 0x30, 0x40, 0x80


# The read byte: resolution code, colour (0 RGB, 1 GRAY, 2 YCC, 3 PREVIEW),
# where the rectangle lies (eighths of the height).
def read(res, colour=0, eighth=0):
    return bytes([res | colour << 3 | eighth << 5])


def rec(offset, data=b""):
    return struct.pack(">I", offset)[1:] + bytes([len(data)]) + data


def cut(offset):
    return rec(offset)


def templ(mode, res, colour=0, eighth=0, control=1):
    return bytes([PATCH | mode]) + read(res, colour, eighth) + bytes([control])


def fnv1a(data):
    h = 2166136261
    for b in data:
        h = ((h ^ b) * 16777619) & 0xFFFFFFFF
    return h


def deep(data):
    """`data` with trailing bytes (too few for a record: ignored) that make
    it one of the inputs that read coded levels as asked (and make the
    preview and open by name when asked)."""
    for n in range(1, 4):
        for v in range(256 ** n):
            d = data + v.to_bytes(n, "big")
            if fnv1a(d) % 256 == 0:
                return d
    raise AssertionError("no padding found")


def raw_by_name(res, body):
    """A raw input opened by name: the abort count (unused) and the place
    of the rectangle chosen to make it one of the inputs opened so."""
    for v in range(256):
        d = bytes([BY_NAME, res | (v >> 4) << 5, v & 15]) + body
        if fnv1a(d) % 8 == 0:
            return d
    raise AssertionError("no header found")


# Sector 390 of the template with complete tables: the first BASE*4
# data sector that starts with 32 bytes 0xFF (a flat row's codes). Sector
# 1159: the last one, inside the last row, which the BASE*4 stream runs
# over; tests/pcdlib/fuzz_corpus_test.cpp checks both.
INSIDE_BASE4 = 390
INSIDE_LAST_ROW = 1159
MiB = 1024 * 1024

seeds = {
    "seed-template-base16": deep(templ(0, 5, 2, 3)),
    "seed-template-base16-whole": deep(templ(WHOLE, 5, 0, 4)),
    "seed-template-base16-gray": deep(templ(0, 5, 1, 7)),
    "seed-template-base4": deep(templ(0, 4, 0, 4)),
    "seed-template-base4-whole": deep(templ(WHOLE, 4, 2, 1)),
    "seed-template-base4-threads": deep(templ(WHOLE, 4, 0, 2, THREADS4)),
    "seed-template-base16-threads": deep(templ(0, 5, 2, 5, THREADS4)),
    "seed-template-base": templ(0, 3, 1),
    "seed-template-spread": templ(0, 3, 0, 2, SPREAD) ,
    "seed-template-spread-gray": templ(0, 2, 1, 2, SPREAD),
    "seed-template-spread-ycc": templ(0, 1, 2, 2, SPREAD),
    "seed-template-preview": deep(templ(PREVIEW, 0, 3)),
    "seed-template-preview-turned": deep(templ(PREVIEW, 0, 3) + rec(0xE02, b"\x01")),
    "seed-template-preview-half-turn": deep(templ(PREVIEW, 0, 3) + rec(0xE02, b"\x02")),
    "seed-template-preview-turned-back": deep(templ(PREVIEW, 0, 3) + rec(0xE02, b"\x03")),
    "seed-template-by-name": deep(templ(BY_NAME, 4, 1, 5)),
    "seed-template-by-name-cut": deep(templ(BY_NAME, 3, 1, 5) + cut(200 * 2048)),
    "seed-template-by-name-patched": deep(templ(BY_NAME, 2, 0, 1) + rec(0xE02, b"\x02")),
    "seed-raw-by-name-empty": raw_by_name(3, b""),
    "seed-template-abort": templ(ABORT | PROGRESS, 4, 0, 7),
    "seed-template-abort-first": deep(templ(ABORT, 4, 0, 7, 0)),
    "seed-template-abort-base16": deep(templ(ABORT, 5, 2, 6)),
    "seed-template-abort-base16-late": deep(templ(ABORT | PROGRESS, 5, 2, 6, 12)),
    "seed-template-abort-deliver": templ(ABORT | PROGRESS, 3, 0, 6, 1),
    "seed-template-progress": templ(PROGRESS | WHOLE, 3, 2),
    "seed-complete-tables": deep(templ(COMPLETE, 5, 2, 2)),
    "seed-header-inside-base4": deep(templ(COMPLETE, 5, 2, 2) + rec(0xE03, struct.pack(">H", INSIDE_BASE4))),
    "seed-header-inside-last-row": deep(templ(COMPLETE, 5, 2, 2) + rec(0xE03, struct.pack(">H", INSIDE_LAST_ROW))),
    # ... and no BASE*16 attribute sector after the BASE*4 stream.
    "seed-header-inside-last-row-gone": deep(templ(COMPLETE, 5, 2, 2) + rec(0xE03, struct.pack(">H", INSIDE_LAST_ROW)) + rec(S, b"\x00" * 32) + cut(S + 14 * 2048)),
    "seed-cut-header": templ(0, 3) + cut(0x900),
    "seed-cut-base16th": templ(0, 1) + cut(10 * 2048),
    "seed-cut-base": templ(0, 3) + cut(200 * 2048),
    "seed-cut-base4-table": templ(0, 4) + cut(388 * 2048 + 20),
    "seed-cut-base4-stream": templ(0, 4, 0, 7) + cut(420 * 2048 + 77),
    "seed-cut-base4-stream-early": templ(0, 4, 0, 1) + cut(389 * 2048 + 3000),
    "seed-cut-base16-tables": deep(templ(0, 5) + cut(S + 12 * 2048 + 30)),
    "seed-cut-base16-stream": deep(templ(0, 5, 2, 7) + cut(S + 100 * 2048 + 5)),
    "seed-base4-table-long-code": templ(0, 4) + rec(388 * 2048 + 1, b"\x10") + cut(389 * 2048 + 9000),
    "seed-base4-table-count": deep(templ(0, 4) + rec(388 * 2048, b"\xff")),
    "seed-base4-plane1": deep(templ(0, 4) + rec(389 * 2048 + 3, b"\x40\x00")),
    "seed-base4-row-absurd": deep(templ(0, 4) + rec(389 * 2048 + 3, b"\x3f\xfe")),
    "seed-base4-sync-gone": deep(templ(0, 4) + rec(389 * 2048, b"\x00\x00\x00")),
    "seed-base4-sync-gone-strict": deep(templ(0, 4, 0, 0, STRICT) + rec(389 * 2048, b"\x00\x00\x00")),
    "seed-base4-filler": deep(templ(0, 4, 0, 3) + rec(389 * 2048, b"\x00" * 200)),
    # The BASE*4 stream cut after a few rows and the file made 14 MiB of
    # zeros: the row search stops at its bound on filler.
    "seed-base4-filler-bound": deep(templ(0, 4, 0, 3) + cut(389 * 2048 + 2000) + cut(14 * MiB)),
    "seed-base16-tables": deep(templ(0, 5) + rec(S + 12 * 2048, b"\x02\x00\x00\x00\x05\x00\x80\x00\x07")),
    "seed-base16-stream": deep(templ(0, 5, 2) + rec(S + 14 * 2048 + 9, b"\x5a\xa5\x5a\xa5")),
    "seed-base16-stream-strict": deep(templ(0, 5, 2, 0, STRICT) + rec(S + 14 * 2048 + 9, b"\x5a\xa5\x5a\xa5")),
    "seed-attributes": templ(0, 3) + rec(0xE02, b"\x0b\x01\x80"),
    "seed-stop4base-wrong": deep(templ(0, 5) + rec(0xE03, b"\x01\x90")),
    "seed-no-base16-attr": deep(templ(0, 5) + rec(S, b"\x00" * 32)),
    "seed-copyright": templ(0, 3) + rec(0x94B, b"\x01RIGHTS.TXT\x00\x00"),
    "seed-raw-signature": b"\x00\x03\x01" + b"\x00" * 0x800 + b"PCD_IPI" + b"\x00" * 100,
    "seed-raw-signature-by-name": raw_by_name(1, b"\x00" * 0x800 + b"PCD_IPI" + b"\x00" * 30000),
    "seed-raw-empty": b"\x00\x00\x01",
    "seed-raw-noise": b"\x00\x03\x01" + bytes((i * 37 + 11) & 0xFF for i in range(3000)),
}
for name, data in seeds.items():
    with open(os.path.join(out, name), "wb") as f:
        f.write(data)
print(len(seeds), "seeds in", out)

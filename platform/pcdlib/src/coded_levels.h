// coded_levels.h - what both decoding strategies share: the file's map and,
// for its coded levels (BASE*4, BASE*16), the streams' Huffman tables, the
// walk over a stream's rows, and the failure policy.
#ifndef PCDLIB_SRC_CODED_LEVELS_H
#define PCDLIB_SRC_CODED_LEVELS_H

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "file_map.h"
#include "format.h"
#include "huffman.h"
#include "memory.h"
#include "pcdlib/pcdlib_status.h"
#include "request.h"
#include "settings.h"
#include "source.h"

namespace pcd {

// Where a row's entry lies in the per-row arrays of a coded level (rows
// seen, row index): the h luma rows, then the h/2 rows of C1, then of C2.
// `index` is the plane index: 0 Y, 1 C1, 2 C2.
inline size_t RowSlot(int h, int index, int row) {
    return static_cast<size_t>(index == 0 ? row : h + (index - 1) * (h / 2) + row);
}

class CodedLevels {
public:
    CodedLevels() = default;
    ~CodedLevels() { DropTables(); }
    CodedLevels(const CodedLevels&) = delete;
    CodedLevels& operator=(const CodedLevels&) = delete;

    // The failure policy: a coded level whose own data failed to decode
    // (its tables, its rows; not for lack of memory, not aborted) answers
    // the same on every later read. Fail applies it to a status and
    // returns the status; Failed gives what a level answers (0: not failed).
    int16_t Fail(int level, int16_t status) {
        if (status != PCD_OK && status != PCD_ERR_MEMORY && status != PCD_ERR_ABORTED)
            failed_[level] = status;
        return status;
    }
    int16_t Failed(int level) const { return failed_[level]; }

    // Locates a coded level's stream and loads its tables; `*startByte`
    // gets the stream's first byte.
    int16_t Prepare(int level, int64_t* startByte);
    // Table of plane index 0 Y, 1 C1, 2 C2 of the prepared level.
    const HuffmanTable& Table(int index) const { return *tables_[index]; }
    FileMap& map() { return map_; }
    const FileMap& map() const { return map_; }
    const Source* source() const { return map_.source(); }
    void StreamEnded(int level, int64_t bit) { map_.StreamEnded(level, bit); }

    // Walks the coded rows of a level's stream from `startByte` and hands
    // each to `onRow` (plane index 0 Y, 1 C1, 2 C2; row in the plane; `br`
    // positioned at its first code, and left after its last), which
    // returns a status. Stops at a row number at or past the height, at the
    // first chroma row when `chroma` is false, where the level's sectors
    // end (FileMap::RowsEndBit) or where the file ends; then
    // PCD_ERR_TRUNCATED (file ended) or PCD_ERR_CORRUPT (stream ended) if a
    // needed row was never given. A row given twice takes its last
    // residuals. A BASE*16 stream that ends properly after its luma rows,
    // with no chroma row at all, is whole: its chroma is the upsampled
    // BASE*4 chroma. `seen` gets a byte per row slot (RowSlot), 1 where the
    // row was given.
    //
    // Damaged rows: unless Strict(), a walk that meets corrupt data walks
    // again and resynchronises: a row whose codes are no codes, or run over
    // the next sync, or with an unknown plane, is damaged and not given,
    // and decoding goes on at the next sync. The level then reads while at
    // most one needed row in kDamageShare is missing (Damaged counts them);
    // a file that ends early stays PCD_ERR_TRUNCATED.
    // Failures go through the policy.
    template <typename OnRow>
    int16_t Walk(int64_t startByte, int level, bool chroma, const RectRequest& req, BitReader* br,
                 Buffer<uint8_t>* seen, OnRow onRow) {
        damaged_[level] = 0;
        int16_t st = WalkRows(startByte, level, chroma, req, br, seen, false, onRow);
        if (st == PCD_ERR_CORRUPT && !Strict())
            st = WalkRows(startByte, level, chroma, req, br, seen, true, onRow);
        return Fail(level, st);
    }
    // Rows of `level` its last decode filled from the level below.
    int Damaged(int level) const { return damaged_[level]; }

    static constexpr int kDamageShare = 16;

private:
    int16_t LoadTables(int level, int64_t offset);
    void DropTables();
    template <typename OnRow>
    int16_t WalkRows(int64_t startByte, int level, bool chroma, const RectRequest& req,
                     BitReader* br, Buffer<uint8_t>* seen, bool resync, OnRow onRow);
    // After a row decoded with status `st` from `codesBit`: whether it is
    // whole (its codes stop before the next sync). Reads the next row's
    // header when the search for that sync found it (`*ahead`).
    bool RowWhole(BitReader* br, int64_t codesBit, int16_t st, int64_t limitBit, int* plane,
                  int* row, bool* ahead) const;
    // Rows the walk must have given: all luma rows, and chroma rows unless
    // the stream stopped properly before any.
    static size_t RowsNeeded(int level, bool chroma, bool chromaGiven, bool sourceEnded);
    int16_t Finish(int level, const Buffer<uint8_t>& seen, size_t needed, bool sourceEnded,
                   bool resync);

    FileMap map_;
    int16_t failed_[kHighestLevel + 1] = {};
    int damaged_[kHighestLevel + 1] = {};
    HuffmanTable* tables_[3] = {};  // of the level whose tables are loaded
    int tablesLevel_ = 0;
};

template <typename OnRow>
int16_t CodedLevels::WalkRows(int64_t startByte, int level, bool chroma, const RectRequest& req,
                              BitReader* br, Buffer<uint8_t>* seen, bool resync, OnRow onRow) {
    const int h = kLevelHeight[level];
    const bool coded16 = level == kLevel16Base;
    if (!seen->Reset(static_cast<size_t>(h) * 2))
        return PCD_ERR_MEMORY;
    std::memset(seen->data(), 0, seen->bytes());
    if (!br->Init(source(), startByte * 8))
        return PCD_ERR_MEMORY;
    // No real stream is longer than its rows coded with the longest codes
    // (twice that for BASE*16, with its chroma); more than that, with 8 MiB
    // to spare for filler, is corrupt (filler in a huge file).
    constexpr int64_t kFillerBits = int64_t{8} * 1024 * 1024 * 8;
    const int64_t maxBits = static_cast<int64_t>(h) *
                                (kRowStartBits + kMaxCodeBits * kLevelWidth[level]) *
                                (coded16 ? 2 : 1) +
                            kFillerBits;
    const int64_t fillerEnd = startByte * 8 + maxBits;
    auto limit = [&] { return std::min(fillerEnd, map_.RowsEndBit(level)); };
    int64_t limitBit = limit();
    constexpr int kRowsPerAbortCheck = 64;
    bool sourceEnded = false;
    bool chromaGiven = false;
    bool ahead = false;  // the next row's header is read
    int counted = 0;
    int plane = 0;
    int row = 0;
    for (;;) {
        if (!ahead && !br->NextRow(&plane, &row, limitBit)) {
            if (br->BitPosition() + kRowStartBits > source()->size() * 8) {
                sourceEnded = true;
                break;
            }
            if (limitBit == fillerEnd && !resync)
                return PCD_ERR_CORRUPT;  // stopped by the bound, not by the file
            // The level's sectors end here; when rows are missing they may
            // go on past a false BASE*16 sector.
            if (limitBit != fillerEnd &&
                RowsNeeded(level, chroma, chromaGiven, false) >
                    static_cast<size_t>(std::count(seen->data(), seen->data() + h * 2, 1)) &&
                map_.PassBase16Sector()) {
                limitBit = limit();
                continue;
            }
            break;
        }
        ahead = false;
        if (row >= h)
            break;
        int index = -1;
        if (plane == kPlaneY) {
            index = 0;
        } else if (coded16 && (plane == kPlaneC1 || plane == kPlaneC2)) {
            if (!chroma)
                break;  // luma rows come first: all of them are in
            index = plane - 1;
            row >>= 1;
            chromaGiven = true;
        } else if (!resync) {
            return PCD_ERR_CORRUPT;
        } else {
            continue;  // an unknown plane: a damaged header
        }
        const int64_t codesBit = br->BitPosition();
        const int16_t st = onRow(index, row);
        const int slotRow = row;
        bool whole = st == PCD_OK;
        if (resync && (st == PCD_OK || st == PCD_ERR_CORRUPT))
            whole = RowWhole(br, codesBit, st, limitBit, &plane, &row, &ahead);
        else if (st != PCD_OK)
            return st;
        uint8_t& given = (*seen)[RowSlot(h, index, slotRow)];
        if (whole)
            given = 1;
        else if (st == PCD_OK)
            given = 0;  // written from damaged codes: filled from below
        if (++counted % kRowsPerAbortCheck == 0 && Aborted(req))
            return PCD_ERR_ABORTED;
    }
    // A level the file holds gives every row: missing rows mean the file
    // ends early, or (when the stream ended) that it is corrupt.
    return Finish(level, *seen, RowsNeeded(level, chroma, chromaGiven, sourceEnded), sourceEnded,
                  resync);
}

}  // namespace pcd

#endif

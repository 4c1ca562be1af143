// coded_levels.h - what both decoding strategies share: the file's map and,
// for its coded levels (BASE*4, BASE*16), the streams' Huffman tables, the
// walk over a stream's rows, and the failure policy.
#ifndef PCDLIB_SRC_CODED_LEVELS_H
#define PCDLIB_SRC_CODED_LEVELS_H

#include <cstdint>
#include <cstring>

#include "file_map.h"
#include "format.h"
#include "huffman.h"
#include "memory.h"
#include "pcdlib/pcdlib_status.h"
#include "request.h"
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
    // positioned at its first code), which returns a status. Stops at a
    // row number at or past the height, at the first chroma row when
    // `chroma` is false, or where the file ends; then PCD_ERR_TRUNCATED
    // (file ended) or PCD_ERR_CORRUPT (stream ended) if a needed row was
    // never given. A row given twice takes its last residuals. A BASE*16
    // stream that ends properly after its luma rows, with no chroma row at
    // all, is whole: its chroma is the upsampled BASE*4 chroma. `seen`
    // gets a byte per row slot (RowSlot), 1 where the row was given.
    // Failures go through the policy.
    template <typename OnRow>
    int16_t Walk(int64_t startByte, int level, bool chroma, const RectRequest& req, BitReader* br,
                 Buffer<uint8_t>* seen, OnRow onRow) {
        return Fail(level, WalkRows(startByte, level, chroma, req, br, seen, onRow));
    }

private:
    int16_t LoadTables(int level, int64_t offset);
    void DropTables();
    template <typename OnRow>
    int16_t WalkRows(int64_t startByte, int level, bool chroma, const RectRequest& req,
                     BitReader* br, Buffer<uint8_t>* seen, OnRow onRow);

    FileMap map_;
    int16_t failed_[kHighestLevel + 1] = {};
    HuffmanTable* tables_[3] = {};  // of the level whose tables are loaded
    int tablesLevel_ = 0;
};

template <typename OnRow>
int16_t CodedLevels::WalkRows(int64_t startByte, int level, bool chroma, const RectRequest& req,
                              BitReader* br, Buffer<uint8_t>* seen, OnRow onRow) {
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
    const int64_t limitBit = startByte * 8 + maxBits;
    constexpr int kRowsPerAbortCheck = 64;
    bool sourceEnded = false;
    bool chromaGiven = false;
    int counted = 0;
    for (;;) {
        int plane = 0;
        int row = 0;
        if (!br->NextRow(&plane, &row, limitBit)) {
            if (br->BitPosition() + kRowStartBits <= source()->size() * 8)
                return PCD_ERR_CORRUPT;  // stopped by the bound, not by the file
            sourceEnded = true;
            break;
        }
        if (row >= h)
            break;
        int index;
        if (plane == kPlaneY) {
            index = 0;
        } else if (coded16 && (plane == kPlaneC1 || plane == kPlaneC2)) {
            if (!chroma)
                break;  // luma rows come first: all of them are in
            index = plane - 1;
            row >>= 1;
            chromaGiven = true;
        } else {
            return PCD_ERR_CORRUPT;
        }
        const int16_t st = onRow(index, row);
        if (st != PCD_OK)
            return st;
        (*seen)[RowSlot(h, index, row)] = 1;
        if (++counted % kRowsPerAbortCheck == 0 && Aborted(req))
            return PCD_ERR_ABORTED;
    }
    // A level the file holds gives every row: missing rows mean the file
    // ends early, or (when the stream ended) that it is corrupt.
    const bool chromaNeeded = coded16 && chroma && (chromaGiven || sourceEnded);
    const size_t needed = chromaNeeded ? static_cast<size_t>(h) * 2 : static_cast<size_t>(h);
    for (size_t i = 0; i < needed; ++i)
        if ((*seen)[i] == 0)
            return sourceEnded ? PCD_ERR_TRUNCATED : PCD_ERR_CORRUPT;
    return PCD_OK;
}

}  // namespace pcd

#endif

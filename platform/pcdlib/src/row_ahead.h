// row_ahead.h - on one thread, the row after the one being decoded
// decoded beside it: its sync is looked for from where the current row
// could end at the soonest, its codes decoded side by side with the
// current row's (BitReader::DecodeRowPair), and its residuals kept for
// when the walk reaches that very bit.
#ifndef PCDLIB_SRC_ROW_AHEAD_H
#define PCDLIB_SRC_ROW_AHEAD_H

#include <cstdint>

#include "huffman.h"
#include "memory.h"
#include "source.h"

namespace pcd {

class RowAhead {
public:
    // Rows of a level `width` codes wide (chroma rows half), their tables
    // by plane index (null: rows of that plane are not decoded through
    // Decode). False when out of memory: then Decode is not to be used.
    bool Init(const Source* source, int width, const HuffmanTable* const tables[3]);
    // Decodes `count` codes of `table` from `reader` into `out` exactly as
    // reader.DecodeRow does (the same residuals, status and position after).
    int16_t Decode(BitReader& reader, const HuffmanTable& table, int8_t* out, int count);

private:
    // The bit after the row header of the next sync from `fromBit` and its
    // plane index; false when none is found close enough.
    bool FindNextRow(int64_t fromBit, int64_t limitBit, int* index);

    const Source* source_ = nullptr;
    int width_ = 0;
    const HuffmanTable* tables_[3] = {};
    BitReader ahead_;
    Buffer<int8_t> kept_;
    int64_t keptStart_ = -1;  // first code of the kept row; -1: none
    int64_t keptEnd_ = 0;
    const HuffmanTable* keptTable_ = nullptr;
    int keptCount_ = 0;
};

}  // namespace pcd

#endif

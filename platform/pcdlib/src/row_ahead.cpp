/*
 * Decodes two rows of a coded stream in one pass and hands out the second on a later call. Decode
 * first tries the kept row; failing that, it looks for the next sync, decodes both rows together
 * and keeps the second with its start, end, table and count. Init must succeed before Decode is
 * called.
 */
#include "row_ahead.h"

#include <algorithm>
#include <cstring>

#include "format.h"

namespace pcd {
namespace {

// How far past the current row's longest coding a sync is looked for.
constexpr int64_t kSearchSlackBits = 4096 * 8;

}  // namespace

bool RowAhead::Init(const Source* source, int width, const HuffmanTable* const tables[3]) {
    source_ = source;
    width_ = width;
    for (int i = 0; i < 3; ++i) tables_[i] = tables[i];
    keptStart_ = -1;
    return kept_.Reset(static_cast<size_t>(width)) && ahead_.Init(source, 0);
}

bool RowAhead::FindNextRow(int64_t fromBit, int64_t limitBit, int* index) {
    int plane = 0, row = 0;
    if (!ahead_.FindRowNear(fromBit, limitBit, &plane, &row))
        return false;
    const int k = plane == kPlaneY ? 0 : (plane == kPlaneC1 || plane == kPlaneC2 ? plane - 1 : -1);
    // A sync of a plane with no table gives false, and Decode then decodes the current row alone.
    if (k < 0 || tables_[k] == nullptr)
        return false;
    *index = k;
    return true;
}

int16_t RowAhead::Decode(BitReader& reader, const HuffmanTable& table, int8_t* out, int count) {
    const int64_t at = reader.BitPosition();
    // All three must match: the same bit read with another table or count would give other
    // residuals.
    if (keptStart_ == at && keptTable_ == &table && keptCount_ == count) {
        std::memcpy(out, kept_.data(), static_cast<size_t>(count));
        keptStart_ = -1;
        reader.Init(source_, keptEnd_);  // buffer kept: cannot fail
        return PCD_OK;
    }
    keptStart_ = -1;
    int index = 0;
    const int64_t soonest = at + static_cast<int64_t>(count) * table.minLength;
    const int64_t latest = at + static_cast<int64_t>(count) * kMaxCodeBits + kSearchSlackBits;
    if (!FindNextRow(soonest, latest, &index))
        return reader.DecodeRow(table, out, count);
    BitReader::RowCodes rows[2] = {
        {&reader, &table, out, count, PCD_OK},
        {&ahead_, tables_[index], kept_.data(), index == 0 ? width_ : width_ / 2, PCD_OK}};
    const int64_t nextStart = ahead_.BitPosition();
    BitReader::DecodeRowPair(rows[0], rows[1]);
    // A failed second row is dropped, not reported: its status comes up if the walk reaches that
    // row and decodes it again.
    if (rows[1].status == PCD_OK) {
        keptStart_ = nextStart;
        keptEnd_ = ahead_.BitPosition();
        keptTable_ = rows[1].table;
        keptCount_ = rows[1].count;
    }
    return rows[0].status;
}

}  // namespace pcd

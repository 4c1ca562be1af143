#include "row_index.h"

#include "plane_cache.h"
#include "upsample.h"

namespace pcd {
namespace {

// The band's planes: rows [y0, y1) of Y and the chroma rows they use.
bool ResetBand(int level, int y0, int y1, bool chroma, LevelPlanes* band) {
    const int w = kLevelWidth[level];
    const int h = kLevelHeight[level];
    if (!band->y.Reset(w, y1 - y0, y0, h))
        return false;
    const int cy0 = y0 >> 1;
    const int cyLast = ((y1 - 1) >> 1) + 1 < h / 2 ? ((y1 - 1) >> 1) + 1 : h / 2 - 1;
    if (chroma && (!band->c1.Reset(w / 2, cyLast - cy0 + 1, cy0, h / 2) ||
                   !band->c2.Reset(w / 2, cyLast - cy0 + 1, cy0, h / 2))) {
        band->Clear();
        return false;
    }
    band->level = level;
    band->chroma = chroma;
    return true;
}

}  // namespace

void RowIndex::Clear() {
    lower_.Clear();
    rows_.Clear();
    level_ = 0;
}

int16_t RowIndex::Build(CodedLevels& coded, int level, bool chroma, const RectRequest& req) {
    Clear();
    int16_t st = DecodeWhole(coded, level - 1, chroma, req, &lower_);
    if (st != PCD_OK)
        return st;
    int64_t start = 0;
    st = coded.Prepare(level, &start);
    if (st != PCD_OK)
        return st;
    const int h = kLevelHeight[level];
    const int w = kLevelWidth[level];
    if (!rows_.Reset(static_cast<size_t>(h) * 2))
        return PCD_ERR_MEMORY;
    for (size_t i = 0; i < rows_.size(); ++i) rows_[i] = -1;
    BitReader br;
    Buffer<uint8_t> seen;
    auto onRow = [&](int index, int row, BitReader& reader, int) -> int16_t {
        rows_[RowSlot(h, index, row)] = reader.BitPosition();
        return reader.DecodeRow(coded.Table(index), nullptr, index == 0 ? w : w / 2);
    };
    st = coded.Walk(start, level, chroma, req, &br, &seen, onRow);
    if (st != PCD_OK) {
        lower_.Clear();
        rows_.Clear();
        return st;
    }
    // Damaged rows are not decoded again: no residuals for them.
    for (size_t i = 0; i < rows_.size(); ++i)
        if (seen[i] == 0)
            rows_[i] = -1;
    level_ = level;
    chroma_ = chroma;
    return PCD_OK;
}

int16_t RowIndex::DecodeBand(const CodedLevels& coded, int y0, int y1, bool chroma,
                             LevelPlanes* band) const {
    band->Clear();
    const int w = kLevelWidth[level_];
    const int h = kLevelHeight[level_];
    if (!ResetBand(level_, y0, y1, chroma, band))
        return PCD_ERR_MEMORY;
    Buffer<int8_t> res;
    BitReader br;
    if (!res.Reset(static_cast<size_t>(w)) || !br.Init(coded.source(), 0)) {
        band->Clear();
        return PCD_ERR_MEMORY;
    }
    // Row `row` of plane `index`: the level below upsampled, plus the
    // residuals coded at `bit` (none at -1).
    auto rowOf = [&](int index, const Plane& low, Plane& dst, int row, int64_t bit,
                     int n) -> int16_t {
        UpRow(low, row, dst.Row(row));
        if (bit < 0)
            return PCD_OK;
        br.Init(coded.source(), bit);
        const int16_t st = br.DecodeRow(coded.Table(index), res.data(), n);
        if (st != PCD_OK)
            return st;
        AddResidual(dst.Row(row), res.data(), n);
        return PCD_OK;
    };
    for (int y = y0; y < y1; ++y) {
        const int16_t st = rowOf(0, lower_.y, band->y, y, rows_[RowSlot(h, 0, y)], w);
        if (st != PCD_OK)
            return st;
    }
    if (!chroma)
        return PCD_OK;
    const int cyEnd = band->c1.row0 + band->c1.height;
    for (int cy = band->c1.row0; cy < cyEnd; ++cy) {
        for (int c = 0; c < 2; ++c) {
            const int64_t bit = level_ == kLevel4Base ? -1 : rows_[RowSlot(h, c + 1, cy)];
            const int16_t st = rowOf(c + 1, c == 0 ? lower_.c1 : lower_.c2,
                                     c == 0 ? band->c1 : band->c2, cy, bit, w / 2);
            if (st != PCD_OK)
                return st;
        }
    }
    return PCD_OK;
}

}  // namespace pcd

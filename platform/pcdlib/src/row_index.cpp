/*
 * Indexes one coded level and rebuilds bands of its rows on demand. Build decodes the level below
 * whole, then walks the level's stream once, noting the bit where each row's codes begin.
 * DecodeBand later upsamples the level below and adds the residuals read from those bits, two rows
 * at a time. Build must have succeeded before DecodeBand is called. DecodeBand leaves the index
 * unchanged, with readers and residual buffer of its own.
 */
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
    // The chroma row after the last luma row's own is taken too, but not past the plane's end: y0
    // = 4, y1 = 8 gives chroma rows 2 to 4, or 2 to 3 when h / 2 is 4.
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
    auto onRow = [&](int index, int row, BitReader& reader) -> int16_t {
        // The position is noted before DecodeRow moves the reader on. The row is decoded without
        // an output, as only the stream position matters here.
        rows_[RowSlot(h, index, row)] = reader.BitPosition();
        return reader.DecodeRow(coded.Table(index), nullptr, index == 0 ? w : w / 2);
    };
    auto useRow = [&](int index, int row, int64_t codesBit, const int8_t*, int) -> int16_t {
        rows_[RowSlot(h, index, row)] = codesBit;
        return PCD_OK;
    };
    st = coded.Walk(start, level, chroma, req, &br, &seen, onRow, useRow);
    if (st != PCD_OK) {
        lower_.Clear();
        rows_.Clear();
        return st;
    }
    // Damaged rows are not decoded again: no residuals for them.
    for (size_t i = 0; i < rows_.size(); ++i)
        if (seen[i] == 0)
            rows_[i] = -1;
    // Set last: after a failure level_ is still the 0 that Clear left, so Serves does not claim
    // `level`.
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
    // Two rows at a time, side by side (DecodeRowPair).
    Buffer<int8_t> res;
    BitReader readers[2];
    if (!res.Reset(static_cast<size_t>(w) * 2) || !readers[0].Init(coded.source(), 0) ||
        !readers[1].Init(coded.source(), 0)) {
        band->Clear();
        return PCD_ERR_MEMORY;
    }
    // Rows of the band: plane index, plane below, plane to fill, row.
    struct BandRow {
        int index;
        const Plane* low;
        Plane* dst;
        int row;
    };
    auto codesOf = [&](const BandRow& r) {
        // Chroma residuals are used at kLevel16Base alone. At another level a chroma row gets -1
        // even if Build noted a position for it, and is only upsampled.
        return r.index == 0 || level_ == kLevel16Base ? rows_[RowSlot(h, r.index, r.row)] : -1;
    };
    // Rows `a` and `b` (b.dst null: none): the level below upsampled, plus
    // the residuals of the rows that have them (decoded first).
    auto pair = [&](const BandRow& a, const BandRow& b) -> int16_t {
        BitReader::RowCodes codes[2];
        const BandRow* rows[2] = {&a, b.dst != nullptr ? &b : nullptr};
        int n = 0;
        for (const BandRow* r : rows) {
            if (r == nullptr)
                continue;
            const int64_t bit = codesOf(*r);
            if (bit < 0) {
                UpRow(*r->low, r->row, r->dst->Row(r->row));
                continue;
            }
            readers[n].Init(coded.source(), bit);  // buffer kept: cannot fail
            codes[n] = {&readers[n], &coded.Table(r->index),
                        res.data() + static_cast<size_t>(n) * w, r->index == 0 ? w : w / 2, PCD_OK};
            // Packs the coded rows to the front: when only `b` has residuals it takes slot 0 of
            // readers, codes and rows. n never passes the entry being visited, so overwriting the
            // array inside its own loop loses nothing.
            rows[n++] = r;
        }
        if (n == 2)
            BitReader::DecodeRowPair(codes[0], codes[1]);
        else if (n == 1)
            codes[0].status = readers[0].DecodeRow(*codes[0].table, codes[0].out, codes[0].count);
        for (int k = 0; k < n; ++k) {
            // Checked in row order, so when both rows fail the status of the first is returned.
            if (codes[k].status != PCD_OK)
                return codes[k].status;
            UpRowPlusResidual(*rows[k]->low, rows[k]->row, codes[k].out,
                              rows[k]->dst->Row(rows[k]->row));
        }
        return PCD_OK;
    };
    // The last row of an odd band goes alone: rows 0 to 4 are taken as (0, 1), (2, 3) and (4).
    for (int y = y0; y < y1; y += 2) {
        const BandRow none{0, nullptr, nullptr, 0};
        const int16_t st = pair({0, &lower_.y, &band->y, y},
                                y + 1 < y1 ? BandRow{0, &lower_.y, &band->y, y + 1} : none);
        if (st != PCD_OK)
            return st;
    }
    if (!chroma)
        return PCD_OK;
    // The range comes from the band's plane, so it includes the extra row ResetBand added. Each
    // pair is C1 and C2 of the same row.
    const int cyEnd = band->c1.row0 + band->c1.height;
    for (int cy = band->c1.row0; cy < cyEnd; ++cy) {
        const int16_t st = pair({1, &lower_.c1, &band->c1, cy}, {2, &lower_.c2, &band->c2, cy});
        if (st != PCD_OK)
            return st;
    }
    return PCD_OK;
}

}  // namespace pcd

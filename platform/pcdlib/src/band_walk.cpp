#include "band_walk.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "plane_cache.h"
#include "upsample.h"

namespace pcd {
namespace {

constexpr int kLevel = kLevel16Base;

// Threads a window is decoded on. Helpers stay awake a while after each
// window's rows (workers.cpp): more than a few cost far more processor
// time than they save.
int WalkThreads() {
    return std::min(Threads(), BandWalk::kMostThreads);
}

// Luma rows of a window: on several threads a quarter of the level, so
// that the helpers are woken few times.
int WindowRows() {
    return WalkThreads() == 1 ? BandWalk::kWindowRows : kLevelHeight[kLevel] / 4;
}

// Chroma rows [*from, *to) that luma rows [y0, y1) use, the next row below
// included (delivery and upsampling average with it).
void ChromaRowsOf(int y0, int y1, int* from, int* to) {
    *from = y0 >> 1;
    *to = std::min(((y1 - 1) >> 1) + 2, kLevelHeight[kLevel] / 2);
}

// The most a walk holds besides the level below: the window, the rows
// found and the batch, the readers.
int64_t WalkBytes(bool chroma) {
    const int64_t w = kLevelWidth[kLevel];
    const int64_t rows = WindowRows();
    const int64_t found = 2 * int64_t{kLevelHeight[kLevel]} + 64;
    const int64_t window = rows * w + (chroma ? (rows / 2 + 2) * w : 0);
    const int64_t perRow = sizeof(SyncAt) + 4 * sizeof(int32_t) + sizeof(int64_t) + 2 + 1;
    const int64_t perThread = 2 * static_cast<int64_t>(BitReader::kBufferBytes) + 2 * w;
    return window + found * perRow + WalkThreads() * perThread;
}

int64_t LowerBytes(bool chroma) {
    const int64_t px = int64_t{kLevelWidth[kLevel4Base]} * kLevelHeight[kLevel4Base];
    return chroma ? px * 3 / 2 : px;
}

// Makes `p` hold rows [first, first + count) of a plane `width` x `full`
// (its memory kept when large enough), moving those it holds of them to
// their place. Returns the first row it did not hold; -1 out of memory.
int MoveBand(Plane* p, int width, int full, int first, int count) {
    const int heldEnd = p->row0 + p->height;
    const int kept = p->height > 0 && first < heldEnd ? heldEnd - first : 0;
    const size_t bytes = static_cast<size_t>(width) * count;
    if (p->data.size() < bytes) {
        Buffer<uint8_t> fresh;
        if (!fresh.Reset(bytes))
            return -1;
        if (kept > 0)
            std::memcpy(fresh.data(), p->Row(first), static_cast<size_t>(width) * kept);
        p->data = std::move(fresh);
    } else if (kept > 0) {
        std::memmove(p->data.data(), p->Row(first), static_cast<size_t>(width) * kept);
    }
    p->width = width;
    p->fullHeight = full;
    p->row0 = first;
    p->height = count;
    return first + kept;
}

}  // namespace

bool BandWalk::Begins(const RectRequest& req) {
    const bool chroma = req.colour != PCD_GRAY;
    return req.level == kLevel && req.rect.top == 0 && req.rect.left == 0 &&
           req.rect.right == kLevelWidth[kLevel] && req.rect.bottom <= kWindowRows &&
           req.rect.bottom < kLevelHeight[kLevel] &&
           LowerBytes(chroma) + WalkBytes(chroma) <= MemoryLimit();
}

bool BandWalk::Serves(const RectRequest& req, bool chroma) const {
    return active() && req.level == kLevel && (window_.chroma || !chroma) && req.rect.left == 0 &&
           req.rect.right == kLevelWidth[kLevel] && req.rect.top >= window_.y.row0 &&
           req.rect.bottom - req.rect.top <= rows_;
}

int16_t BandWalk::Begin(CodedLevels& coded, bool chroma, const RectRequest& req,
                        LevelPlanes* below) {
    End(nullptr);
    if (coded.Failed(kLevel) != 0)
        return coded.Failed(kLevel);
    int16_t st = PCD_OK;
    if (below != nullptr && below->Serves(kLevel4Base, chroma)) {
        lower_ = std::move(*below);
        below->Clear();
    } else {
        st = DecodeWhole(coded, kLevel4Base, chroma, req, &lower_);
    }
    int64_t start = 0;
    if (st == PCD_OK)
        st = coded.Prepare(kLevel, &start);
    if (st != PCD_OK) {
        End(nullptr);
        return st;
    }
    const int h = Height();
    threads_ = WalkThreads();
    rows_ = WindowRows();
    Buffer<uint8_t> seen;
    if (!coded.FindRows(start, kLevel, chroma, &found_, &seen)) {
        End(below);
        return kLeaveToWhole;
    }
    const size_t n = static_cast<size_t>(found_.n);
    if (!lastClaim_.Reset(static_cast<size_t>(h) * 2) || !prevClaim_.Reset(n) ||
        !batchOf_.Reset(n) || !order_.Reset(n) || !ends_.Reset(n) || !statuses_.Reset(n) ||
        !residuals_.Reset(static_cast<size_t>(kLevelWidth[kLevel]) * 2 * threads_)) {
        End(below);
        return kLeaveToWhole;
    }
    for (int t = 0; t < 2 * threads_; ++t) {
        if (!readers_[t].Init(coded.source(), start * 8)) {
            End(below);
            return kLeaveToWhole;
        }
    }
    std::fill(lastClaim_.data(), lastClaim_.data() + lastClaim_.size(), -1);
    std::fill(batchOf_.data(), batchOf_.data() + n, 0);
    for (int k = 0; k < found_.rows; ++k) {
        const size_t slot = static_cast<size_t>(found_.slots[k] & INT32_MAX);
        prevClaim_[k] = lastClaim_[slot];
        lastClaim_[slot] = k;
    }
    window_.level = kLevel;
    window_.chroma = chroma;
    batch_ = 0;
    added_ = 0;
    checkedAll_ = false;
    coded.ClearDamage(kLevel);
    // Rows whose codes could run over the sync that stops the stream are
    // checked with the first window: past that sync the walk in order
    // would go on to rows the walk in bands never sees.
    if (found_.stopped)
        AddRowsReaching(found_.rows);
    return PCD_OK;
}

void BandWalk::End(LevelPlanes* below) {
    if (below != nullptr && active())
        *below = std::move(lower_);
    lower_.Clear();
    window_.Clear();
    found_ = CodedLevels::StreamRows{};
    rows_ = 0;
}

void BandWalk::AddRow(int k) {
    batchOf_[k] = batch_ + 1;
    order_[added_++] = k;
}

void BandWalk::AddRowsReaching(int k) {
    const int64_t syncStart = found_.syncs[k].codes - kRowStartBits;
    const int64_t mostBits = int64_t{kMaxCodeBits} * kLevelWidth[kLevel];
    for (int j = k - 1; j >= 0 && found_.syncs[j].codes + mostBits > syncStart; --j)
        if (batchOf_[j] == 0)
            AddRow(j);
}

bool BandWalk::AddSlot(int slot) {
    const int last = lastClaim_[slot];
    if (last < 0)
        return false;
    for (int k = last; k >= 0; k = prevClaim_[k])
        if (batchOf_[k] != batch_ + 1 && (k == last || batchOf_[k] == 0))
            AddRow(k);
    AddRowsReaching(last);
    return true;
}

int16_t BandWalk::DecodeAdded(const CodedLevels& coded, const RectRequest& req) {
    const Plane* low[3] = {&lower_.y, &lower_.c1, &lower_.c2};
    Plane* dst[3] = {&window_.y, &window_.c1, &window_.c2};
    auto useRow = [&](int index, int row, int64_t, const int8_t* r, int) -> int16_t {
        const bool fresh = index == 0 ? row >= yFrom_ && row < yTo_ : row >= cFrom_ && row < cTo_;
        if (fresh)
            UpRowPlusResidual(*low[index], row, r, dst[index]->Row(row));
        return PCD_OK;
    };
    const CodedLevels::FoundRows rows{found_.syncs.data(), found_.slots.data(), ends_.data(),
                                      statuses_.data(), order_.data()};
    const int count = added_;
    added_ = 0;
    ++batch_;
    if (count == 0)
        return PCD_OK;
    if (!coded.DecodeSideBySide(kLevel, rows, count, threads_, readers_, residuals_.data(), req,
                                useRow))
        return PCD_ERR_ABORTED;
    for (int i = 0; i < count; ++i) {
        if (statuses_[i] != PCD_OK ||
            ends_[i] > CodedLevels::NextSyncStart(found_, order_[static_cast<size_t>(i)]))
            return kLeaveToWhole;
    }
    return PCD_OK;
}

int16_t BandWalk::Advance(const CodedLevels& coded, int y0, int y1, const RectRequest& req) {
    const int h = Height();
    const int w = kLevelWidth[kLevel];
    yTo_ = y1;
    yFrom_ = MoveBand(&window_.y, w, h, y0, y1 - y0);
    if (yFrom_ < 0)
        return PCD_ERR_MEMORY;
    cFrom_ = cTo_ = 0;
    if (window_.chroma) {
        int c0 = 0;
        ChromaRowsOf(y0, y1, &c0, &cTo_);
        cFrom_ = MoveBand(&window_.c1, w / 2, h / 2, c0, cTo_ - c0);
        if (cFrom_ < 0 || MoveBand(&window_.c2, w / 2, h / 2, c0, cTo_ - c0) < 0)
            return PCD_ERR_MEMORY;
    }
    for (int y = yFrom_; y < yTo_; ++y)
        if (!AddSlot(static_cast<int>(RowSlot(h, 0, y))))
            return kLeaveToWhole;
    // Chroma rows in the stream's order, a row of C1 and then of C2; with
    // no chroma rows in the stream, the level below's upsampled.
    for (int cy = cFrom_; cy < cTo_; ++cy) {
        for (int index = 1; index <= 2; ++index) {
            if (!AddSlot(static_cast<int>(RowSlot(h, index, cy)))) {
                const Plane& low = index == 1 ? lower_.c1 : lower_.c2;
                UpRow(low, cy, (index == 1 ? window_.c1 : window_.c2).Row(cy));
            }
        }
    }
    return DecodeAdded(coded, req);
}

int16_t BandWalk::Reach(const CodedLevels& coded, const RectRequest& req) {
    const int h = Height();
    if (req.rect.bottom > window_.y.row0 + window_.y.height) {
        const int16_t st = Advance(coded, req.rect.top, std::min(h, req.rect.top + rows_), req);
        if (st != PCD_OK)
            return st;
    }
    if (req.rect.bottom < h || checkedAll_)
        return PCD_OK;
    // The last band: every row of the stream checked before it is given.
    yFrom_ = yTo_ = cFrom_ = cTo_ = 0;
    for (int k = 0; k < found_.rows; ++k)
        if (batchOf_[k] == 0)
            AddRow(k);
    const int16_t st = DecodeAdded(coded, req);
    checkedAll_ = st == PCD_OK;
    return st;
}

}  // namespace pcd

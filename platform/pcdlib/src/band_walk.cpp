/*
 * Serves full-width reads of the 16BASE level that go down the image in bands, decoding a window
 * of rows at a time. Begin gets the level below ready and finds the rows in the coded stream;
 * Reach then brings the window to a read, either by Advance or by taking the window that helper
 * threads decoded ahead. Readers, residual buffers and batch lists are shared with those helpers,
 * so their tasks must be finished before the walk decodes anything itself. Where the stream cannot
 * be decoded in bands, the walk gives up with kLeaveToWhole.
 */
#include "band_walk.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "plane_cache.h"
#include "upsample.h"
#include "workers.h"

namespace pcd {
namespace {

constexpr int kLevel = kLevel16Base;

// Threads a window is decoded on. Helpers stay awake a while after each
// window's rows (workers.cpp): more than a few cost far more processor
// time than they save.
int WalkThreads() {
    return std::min(Threads(), BandWalk::kMostThreads);
}

int WindowRows(bool chroma) {
    return WalkThreads() == 1 || !chroma ? BandWalk::kWindowRows : BandWalk::kThreadWindowRows;
}

// Chroma rows [*from, *to) that luma rows [y0, y1) use: delivery upsamples
// chroma as a level upsamples the level below.
void ChromaRowsOf(int y0, int y1, int* from, int* to) {
    RowsBelow(y0, y1, kLevelHeight[kLevel] / 2, from, to);
}

// The most a walk holds besides the level below: the window, the rows
// found and the batch, the readers.
int64_t WalkBytes(bool chroma) {
    const int64_t w = kLevelWidth[kLevel];
    const int64_t rows = WindowRows(chroma);
    const int64_t found = 2 * int64_t{kLevelHeight[kLevel]} + 64;
    const int64_t window = rows * w + (chroma ? (rows / 2 + 2) * w : 0);
    const int64_t perRow = sizeof(SyncAt) + 4 * sizeof(int32_t) + sizeof(int64_t) + 2 + 1;
    const int64_t perThread = 2 * static_cast<int64_t>(BitReader::kRowsBufferBytes) + 2 * w;
    // On several threads the next window is decoded while this one is read.
    const int64_t windows = WalkThreads() == 1 ? 1 : 2;
    return windows * window + found * perRow + WalkThreads() * perThread;
}

int64_t LowerBytes(bool chroma) {
    const int64_t px = int64_t{kLevelWidth[kLevel4Base]} * kLevelHeight[kLevel4Base];
    return chroma ? px * 3 / 2 : px;
}

// Copies into `*p` the rows of [first, to) that `from` holds from `first`
// on; the first row neither holds.
int CopyHeld(const Plane& from, Plane* p, int first, int to) {
    // If `from` holds rows 0 to 127, first is 120 and to is 256, rows 120 to 127 are copied and
    // 128 is returned. `p` must already cover those rows at the same width, because they are
    // copied as one block.
    const int end = std::min(to, from.row0 + from.height);
    if (from.height <= 0 || first < from.row0 || first >= end)
        return first;
    std::memcpy(p->Row(first), from.Row(first), static_cast<size_t>(p->width) * (end - first));
    return end;
}

}  // namespace

// A walk starts only with a full-width band at the top that is not the whole image. The memory
// estimate is compared with the limit here because Begin makes no such check of its own.
bool BandWalk::Begins(const RectRequest& req) {
    const bool chroma = req.colour != PCD_GRAY;
    return req.level == kLevel && req.rect.top == 0 && req.rect.left == 0 &&
           req.rect.right == kLevelWidth[kLevel] && req.rect.bottom <= kWindowRows &&
           req.rect.bottom < kLevelHeight[kLevel] &&
           LowerBytes(chroma) + WalkBytes(chroma) <= MemoryLimit();
}

// The window moves down only, so a read that begins above it is refused. A walk with chroma can
// serve a gray read, but not the other way round.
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
    // The level below comes from planes already decoded, which are moved out of `below`, from a
    // band that follows the walk, or, if that band cannot begin, from a whole decode of the 4BASE
    // level.
    if (below != nullptr && below->Serves(kLevel4Base, chroma)) {
        lower_ = std::move(*below);
        below->Clear();
    } else if (band_.Begin(coded, chroma) != PCD_OK) {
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
    rows_ = WindowRows(chroma);
    Buffer<uint8_t> seen;
    // From here on a setup that fails gives the level below, if it is held whole, back through
    // End(below), so that it is not lost to the caller.
    if (!coded.FindRows(start, kLevel, chroma, &found_, &seen)) {
        End(below);
        return kLeaveToWhole;
    }
    const size_t n = static_cast<size_t>(found_.n);
    if (!lastClaim_.Reset(static_cast<size_t>(h) * 2) || !prevClaim_.Reset(n) ||
        !batchOf_.Reset(n) || !batchBefore_.Reset(n) || !order_.Reset(n) || !ends_.Reset(n) ||
        !statuses_.Reset(n) ||
        !residuals_.Reset(static_cast<size_t>(kLevelWidth[kLevel]) * 2 * threads_)) {
        End(below);
        return kLeaveToWhole;
    }
    for (int t = 0; t < 2 * threads_; ++t) {
        if (!readers_[t].Reserve(BitReader::kRowsBufferBytes)) {
            End(below);
            return kLeaveToWhole;
        }
    }
    std::fill(lastClaim_.data(), lastClaim_.data() + lastClaim_.size(), -1);
    std::fill(batchOf_.data(), batchOf_.data() + n, 0);
    // Later claims of a slot are chained to earlier ones: if rows 5 and 9 both name slot 40,
    // lastClaim_[40] is 9, prevClaim_[9] is 5 and prevClaim_[5] is -1. The top bit of the stored
    // value is not part of the slot number and is masked off.
    for (int k = 0; k < found_.rows; ++k) {
        const size_t slot = static_cast<size_t>(found_.slots[k] & INT32_MAX);
        prevClaim_[k] = lastClaim_[slot];
        lastClaim_[slot] = k;
    }
    window_.level = ahead_.level = kLevel;
    window_.chroma = ahead_.chroma = chroma;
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
    // The helpers write into ahead_ and read the level below, so they must finish before either is
    // released or handed back.
    if (aheadTop_ >= 0)
        FinishTasks();
    aheadTop_ = -1;
    aheadCount_ = 0;
    ahead_.Clear();
    if (below != nullptr && lower_.level != 0)
        *below = std::move(lower_);
    lower_.Clear();
    band_.End();
    window_.Clear();
    found_ = CodedLevels::StreamRows{};
    rows_ = 0;
}

// Tags row k with the current batch, batch_ + 1, and keeps its former tag so that DropAhead can
// undo it. The callers add a row at most once per batch, which keeps order_ and batchBefore_
// within the entries reserved.
void BandWalk::AddRow(int k) {
    batchBefore_[added_] = batchOf_[k];
    batchOf_[k] = batch_ + 1;
    order_[added_++] = k;
}

// Adds the rows before k whose codes could run past k's sync, so that Check can see whether they
// do. Rows that already carry a batch tag are left out.
void BandWalk::AddRowsReaching(int k) {
    const int first = CodedLevels::FirstRowReaching(found_, kLevel, k);
    for (int j = k - 1; j >= first; --j)
        if (batchOf_[j] == 0)
            AddRow(j);
}

// The last claim is added even if an earlier batch had it, because this window needs its samples;
// earlier claims are added only if no batch has had them. False means that the stream has no row
// for the slot.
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

void BandWalk::UseRow(const Fresh& fresh, LevelPlanes* planes, int index, int row,
                      const int8_t* r) const {
    // Rows decoded for checking alone, or already held by the window, fall outside the fresh
    // ranges and are ignored here.
    const bool has =
        index == 0 ? row >= fresh.yFrom && row < fresh.yTo : row >= fresh.cFrom && row < fresh.cTo;
    if (!has)
        return;
    const LevelPlanes& lower = Lower();
    const Plane& low = index == 0 ? lower.y : index == 1 ? lower.c1 : lower.c2;
    Plane& dst = index == 0 ? planes->y : index == 1 ? planes->c1 : planes->c2;
    UpRowPlusResidual(low, row, r, dst.Row(row));
}

// ends_ and statuses_ go by position in the batch, and order_ leads from there to the row. A row
// that runs past the start of the next sync counts as a failure even if it decoded without error.
int16_t BandWalk::Check(int count) const {
    for (int i = 0; i < count; ++i) {
        if (statuses_[i] != PCD_OK ||
            ends_[i] > CodedLevels::NextSyncStart(found_, order_[static_cast<size_t>(i)]))
            return kLeaveToWhole;
    }
    return PCD_OK;
}

int16_t BandWalk::DecodeAdded(const CodedLevels& coded, const RectRequest& req) {
    auto useRow = [&](int index, int row, int64_t, const int8_t* r, int) -> int16_t {
        UseRow(fresh_, &window_, index, row, r);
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
    return Check(count);
}

bool BandWalk::MoveTo(LevelPlanes* planes, int y0, int y1, Fresh* fresh,
                      const LevelPlanes* from) const {
    const int h = Height();
    const int w = kLevelWidth[kLevel];
    fresh->yTo = y1;
    fresh->yFrom = MoveBand(&planes->y, w, h, y0, y1 - y0);
    if (fresh->yFrom < 0)
        return false;
    if (from != nullptr)
        fresh->yFrom = CopyHeld(from->y, &planes->y, fresh->yFrom, y1);
    fresh->cFrom = fresh->cTo = 0;
    if (!planes->chroma)
        return true;
    int c0 = 0;
    ChromaRowsOf(y0, y1, &c0, &fresh->cTo);
    fresh->cFrom = MoveBand(&planes->c1, w / 2, h / 2, c0, fresh->cTo - c0);
    if (fresh->cFrom < 0 || MoveBand(&planes->c2, w / 2, h / 2, c0, fresh->cTo - c0) < 0)
        return false;
    if (from != nullptr) {
        // C2 goes first because copying C1 moves cFrom on; the other way round, C2 would miss the
        // copied rows.
        CopyHeld(from->c2, &planes->c2, fresh->cFrom, fresh->cTo);
        fresh->cFrom = CopyHeld(from->c1, &planes->c1, fresh->cFrom, fresh->cTo);
    }
    return true;
}

// Needs the level below's rows in place, since a chroma row missing from the stream is upsampled
// from them at once. A missing luma row makes the walk give up instead.
bool BandWalk::AddFresh(const Fresh& fresh, LevelPlanes* planes) {
    const int h = Height();
    for (int y = fresh.yFrom; y < fresh.yTo; ++y)
        if (!AddSlot(static_cast<int>(RowSlot(h, 0, y))))
            return false;
    // Chroma rows in the stream's order, a row of C1 and then of C2; with
    // no chroma rows in the stream, the level below's upsampled.
    for (int cy = fresh.cFrom; cy < fresh.cTo; ++cy) {
        for (int index = 1; index <= 2; ++index) {
            if (!AddSlot(static_cast<int>(RowSlot(h, index, cy)))) {
                const Plane& low = index == 1 ? Lower().c1 : Lower().c2;
                UpRow(low, cy, (index == 1 ? planes->c1 : planes->c2).Row(cy));
            }
        }
    }
    return true;
}

int16_t BandWalk::Advance(const CodedLevels& coded, int y0, int y1, const RectRequest& req) {
    // The order is fixed: MoveTo finds which rows are fresh, ReachLower gets the rows below them,
    // and only then can residuals be added to the upsampled rows.
    if (!MoveTo(&window_, y0, y1, &fresh_, nullptr))
        return PCD_ERR_MEMORY;
    const int16_t st = ReachLower(fresh_);
    if (st != PCD_OK)
        return st;
    if (!AddFresh(fresh_, &window_))
        return kLeaveToWhole;
    return DecodeAdded(coded, req);
}

void BandWalk::StartAhead(const CodedLevels& coded, const RectRequest& req) {
    const int h = Height();
    const int y1 = window_.y.row0 + window_.y.height;
    const int height = req.rect.bottom - req.rect.top;
    if (threads_ == 1 || y1 >= h || height <= 0)
        return;
    // The first read of this height below that the window does not hold.
    const int top = req.rect.top + (y1 - req.rect.top) / height * height;
    // With a window of rows 0 to 127 and reads of 50 rows, the read at 0 gives 0 + 128 / 50 * 50 =
    // 100, the first read that runs past row 127.
    if (top >= h)
        return;
    // A failure here is not reported: the window is dropped with its batch tags, and the read that
    // needs these rows goes through Advance.
    if (!MoveTo(&ahead_, top, std::min(h, top + rows_), &aheadFresh_, &window_) ||
        ReachLower(aheadFresh_) != PCD_OK || !AddFresh(aheadFresh_, &ahead_)) {
        aheadCount_ = added_;
        DropAhead();
        return;
    }
    aheadCount_ = added_;
    added_ = 0;
    ++batch_;
    aheadTop_ = top;
    aheadCoded_ = &coded;
    aheadPerTask_ = CodedLevels::RowsPerTask(aheadCount_, threads_);
    // Rounded up: 130 rows at 32 a task make 5 tasks, the last with 2 rows. Task numbers from
    // aheadTasks_ on belong to the level below.
    aheadTasks_ = (aheadCount_ + aheadPerTask_ - 1) / aheadPerTask_;
    if (aheadCount_ > 0)
        StartTasks(0, aheadTasks_ + PlanLower(top, height), threads_, &AheadTask, this);
}

int16_t BandWalk::ReachLower(const Fresh& fresh) {
    if (!band_.active())
        return PCD_OK;
    const int16_t st = band_.Reach(fresh.yFrom, fresh.yTo, fresh.cFrom, fresh.cTo, threads_,
                                   readers_, residuals_.data());
    return st == LowerBand::kRowFailed ? kLeaveToWhole : st;
}

// Plans the level below's rows for the window after the one ahead, with the same step rule as
// StartAhead. The span begins at the ahead window's first fresh row, so it also covers what that
// window's own tasks use.
int BandWalk::PlanLower(int top, int height) {
    const int h = Height();
    const int end = std::min(h, top + rows_);
    const int next = top + (end - top) / height * height;
    if (!band_.active() || next >= h)
        return 0;
    const int nextEnd = std::min(h, next + rows_);
    int c0 = 0, cTo = 0;
    ChromaRowsOf(next, nextEnd, &c0, &cTo);
    band_.Plan(aheadFresh_.yFrom, nextEnd, aheadFresh_.cFrom, ahead_.chroma ? cTo : 0);
    return band_.Tasks();
}

void BandWalk::AheadTask(void* walk, int task, int worker) {
    BandWalk& self = *static_cast<BandWalk*>(walk);
    const size_t w = static_cast<size_t>(kLevelWidth[kLevel]);
    if (task >= self.aheadTasks_) {
        // Readers and residual rows go by worker, while ends_ and statuses_ are split by task, so
        // that tasks running at once do not share them.
        self.band_.RunTask(task - self.aheadTasks_, &self.readers_[2 * worker],
                           self.residuals_.data() + 2 * w * worker);
        return;
    }
    const size_t first = static_cast<size_t>(task) * self.aheadPerTask_;
    const int count = std::min(self.aheadCount_ - static_cast<int>(first), self.aheadPerTask_);
    const CodedLevels::FoundRows rows{self.found_.syncs.data(), self.found_.slots.data(),
                                      self.ends_.data() + first, self.statuses_.data() + first,
                                      self.order_.data() + first};
    auto useRow = [&self](int index, int row, int64_t, const int8_t* r, int) -> int16_t {
        self.UseRow(self.aheadFresh_, &self.ahead_, index, row, r);
        return PCD_OK;
    };
    // On one thread, with no abort procedure: the caller asks it when it
    // takes the window.
    const RectRequest quiet;
    self.aheadCoded_->DecodeSideBySide(kLevel, rows, count, 1, &self.readers_[2 * worker],
                                       self.residuals_.data() + 2 * w * worker, quiet, useRow);
}

// aheadCount_ must be the number of rows added even when no task was started, as the tags are
// restored from it. The zero heights keep unfinished rows from counting as held.
void BandWalk::DropAhead() {
    FinishTasks();
    // Its rows are as if never added: a later window decodes and checks
    // them as it would have.
    for (int i = aheadCount_ - 1; i >= 0; --i)
        batchOf_[order_[static_cast<size_t>(i)]] = batchBefore_[static_cast<size_t>(i)];
    added_ = 0;
    aheadCount_ = 0;
    aheadTop_ = -1;
    ahead_.y.height = ahead_.c1.height = ahead_.c2.height = 0;
}

// Returns false when the caller has to decode the window itself, and true when the outcome is in
// `status`.
bool BandWalk::TakeAhead(const RectRequest& req, int16_t* status) {
    if (aheadTop_ < 0)
        return false;
    if (req.rect.top != aheadTop_) {
        DropAhead();
        return false;
    }
    FinishTasks();
    const int count = aheadCount_;
    aheadTop_ = -1;
    aheadCount_ = 0;
    // The abort procedure asked as the window's decode in the caller's
    // read asks it.
    for (int asked = 0; asked < count / kRowsPerAbortCheck; ++asked) {
        if (Aborted(req)) {
            *status = PCD_ERR_ABORTED;
            return true;
        }
    }
    *status = Check(count);
    if (*status == PCD_OK)
        std::swap(window_, ahead_);
    return true;
}

int16_t BandWalk::Reach(const CodedLevels& coded, const RectRequest& req) {
    const int h = Height();
    if (req.rect.bottom > window_.y.row0 + window_.y.height) {
        int16_t st = PCD_OK;
        if (!TakeAhead(req, &st))
            st = Advance(coded, req.rect.top, std::min(h, req.rect.top + rows_), req);
        // The abort procedure asked for the level below's rows too.
        if (st == PCD_OK && !band_.Ask(req))
            st = PCD_ERR_ABORTED;
        if (st != PCD_OK)
            return st;
        StartAhead(coded, req);
    }
    if (req.rect.bottom < h || checkedAll_)
        return PCD_OK;
    // The last band: every row of the stream checked before it is given.
    DropAhead();
    if (band_.active()) {
        const int16_t lower = band_.CheckRest(threads_, readers_, residuals_.data());
        if (lower != PCD_OK)
            return kLeaveToWhole;
        if (!band_.Ask(req))
            return PCD_ERR_ABORTED;
    }
    // Empty fresh ranges make UseRow ignore what is decoded, so this pass checks the leftover rows
    // without changing the window.
    fresh_ = Fresh{};
    for (int k = 0; k < found_.rows; ++k)
        if (batchOf_[k] == 0)
            AddRow(k);
    const int16_t st = DecodeAdded(coded, req);
    checkedAll_ = st == PCD_OK;
    return st;
}

}  // namespace pcd

#include "plane_cache.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <utility>

#include "file_map.h"
#include "row_ahead.h"
#include "settings.h"
#include "upsample.h"
#include "workers.h"

namespace pcd {
namespace {

// True when a decode of `level` starts from `planes` rather than
// decoding the level below: BASE*16 from cached BASE*4 planes.
bool StartsFrom(const LevelPlanes& planes, int level, bool chroma) {
    return level == kLevel16Base && planes.Serves(kLevel4Base, chroma);
}

// An uncoded level's row pairs read into planes in tasks of a few pairs,
// each worker with a buffer of its own.
class UncodedRead {
public:
    // The planes' and the buffers' memory for up to `threads` workers;
    // PCD_ERR_MEMORY, `out` then empty.
    int16_t Begin(const Source* source, int level, bool chroma, LevelPlanes* out, int threads) {
        source_ = source;
        level_ = level;
        out_ = out;
        if (!out->Reset(kLevelWidth[level], kLevelHeight[level], level, chroma))
            return PCD_ERR_MEMORY;
        if (!chunks_.Reset(static_cast<size_t>(ChunkBytes()) * threads)) {
            out->Clear();
            return PCD_ERR_MEMORY;
        }
        return PCD_OK;
    }
    int Tasks() const { return (kLevelHeight[level_] / 2 + kPairsPerChunk - 1) / kPairsPerChunk; }
    // The pairs of task t; none once a read failed.
    void operator()(int t, int worker) {
        const int w = kLevelWidth[level_];
        const int k0 = t * kPairsPerChunk;
        const int pairs = std::min(kPairsPerChunk, kLevelHeight[level_] / 2 - k0);
        uint8_t* chunk = chunks_.data() + static_cast<size_t>(ChunkBytes()) * worker;
        if (failed_.load(std::memory_order_relaxed) ||
            !source_->Read(FileMap::UncodedOffset(level_) + static_cast<int64_t>(k0) * 3 * w, chunk,
                           static_cast<size_t>(pairs) * 3 * w)) {
            failed_.store(true, std::memory_order_relaxed);
            return;
        }
        for (int i = 0; i < pairs; ++i) {
            const uint8_t* p = chunk + static_cast<size_t>(i) * 3 * w;  // Y, Y, C1, C2
            const int k = k0 + i;
            std::memcpy(out_->y.Row(2 * k), p, w);
            std::memcpy(out_->y.Row(2 * k + 1), p + w, w);
            if (out_->chroma) {
                std::memcpy(out_->c1.Row(k), p + 2 * w, w / 2);
                std::memcpy(out_->c2.Row(k), p + 2 * w + w / 2, w / 2);
            }
        }
    }
    // PCD_ERR_TRUNCATED, `out` then empty, when a read failed.
    int16_t End() {
        if (!failed_.load())
            return PCD_OK;
        out_->Clear();
        return PCD_ERR_TRUNCATED;
    }

private:
    static constexpr int kPairsPerChunk = 32;
    int ChunkBytes() const { return 3 * kLevelWidth[level_] * kPairsPerChunk; }

    const Source* source_ = nullptr;
    int level_ = 0;
    LevelPlanes* out_ = nullptr;
    Buffer<uint8_t> chunks_;
    std::atomic<bool> failed_{false};
};

int16_t ReadUncoded(const Source* source, int level, bool chroma, LevelPlanes* out) {
    UncodedRead read;
    const int16_t st = read.Begin(source, level, chroma, out, 1);
    if (st != PCD_OK)
        return st;
    RunTasks(0, read.Tasks(), 1, read);
    return read.End();
}

// Rows without residuals are the upsampled level below (BASE*4 chroma
// always is), in tasks of neighbouring row slots (RowSlot) side by side:
// the slots [from, to) of `out`, `seen` telling which have residuals (null:
// none has).
class UpsampleSlots {
public:
    UpsampleSlots(const LevelPlanes& lower, const uint8_t* seen, LevelPlanes* out, int from, int to)
        : low_{&lower.y, &lower.c1, &lower.c2},
          dst_{&out->y, &out->c1, &out->c2},
          seen_(seen),
          level_(out->level),
          from_(from),
          to_(to) {}
    int Tasks() const { return (to_ - from_ + kSlotsPerTask - 1) / kSlotsPerTask; }
    void operator()(int t, int) const {
        const int h = kLevelHeight[level_];
        const int end = std::min(to_, from_ + (t + 1) * kSlotsPerTask);
        for (int slot = from_ + t * kSlotsPerTask; slot < end; ++slot) {
            const int index = SlotIndex(h, slot);
            const int row = SlotRow(h, slot);
            if (seen_ == nullptr || seen_[slot] == 0 || (index != 0 && level_ == kLevel4Base))
                UpRow(*low_[index], row, dst_[index]->Row(row));
        }
    }

private:
    static constexpr int kSlotsPerTask = 32;
    const Plane* low_[3];
    Plane* dst_[3];
    const uint8_t* seen_;
    int level_, from_, to_;
};

// The coded level above `lower`, whole, from its prepared stream at
// `start`. Side by side BASE*4's chroma (the upsampled BASE chroma) is made
// in the round that decodes its luma.
int16_t DecodeCoded(CodedLevels& coded, int level, bool chroma, const RectRequest& req,
                    const LevelPlanes& lower, int64_t start, LevelPlanes* out) {
    const int w = kLevelWidth[level];
    const int h = kLevelHeight[level];
    if (!out->Reset(w, h, level, chroma))
        return PCD_ERR_MEMORY;
    Buffer<int8_t> res;  // a row's residuals, rows in order
    if (!res.Reset(static_cast<size_t>(w))) {
        out->Clear();
        return PCD_ERR_MEMORY;
    }
    BitReader br;
    Buffer<uint8_t> seen;
    Plane* outPlanes[3] = {&out->y, &out->c1, &out->c2};
    const Plane* lowPlanes[3] = {&lower.y, &lower.c1, &lower.c2};
    // On one thread, rows in order: each with the next beside it.
    const bool chromaCoded = chroma && level == kLevel16Base;
    const HuffmanTable* tables[3] = {&coded.Table(0), chromaCoded ? &coded.Table(1) : nullptr,
                                     chromaCoded ? &coded.Table(2) : nullptr};
    RowAhead ahead;
    const bool useAhead = Threads() == 1 && ahead.Init(coded.source(), w, tables);
    auto useRow = [&](int index, int row, int64_t, const int8_t* r, int) -> int16_t {
        UpRowPlusResidual(*lowPlanes[index], row, r, outPlanes[index]->Row(row));
        return PCD_OK;
    };
    auto onRow = [&](int index, int row, BitReader& reader) -> int16_t {
        const int n = index == 0 ? w : w / 2;
        const int16_t s = useAhead ? ahead.Decode(reader, coded.Table(index), res.data(), n)
                                   : reader.DecodeRow(coded.Table(index), res.data(), n);
        return s != PCD_OK ? s : useRow(index, row, 0, res.data(), 0);
    };
    const int slots = chroma ? 2 * h : h;
    const int chromaFrom = level == kLevel4Base ? h : slots;  // slots upsampled whatever is seen
    UpsampleSlots chromaUp(lower, nullptr, out, chromaFrom, slots);
    CodedLevels::Alongside alongside{GroupOf(chromaUp.Tasks(), chromaUp)};
    const int16_t st = coded.Walk(start, level, chroma, req, &br, &seen, onRow, useRow, &alongside);
    if (st != PCD_OK) {
        out->Clear();
        return st;
    }
    // Side by side every row is mostly given: no round then.
    const int upTo = alongside.ran ? chromaFrom : slots;
    if (alongside.ran && std::memchr(seen.data(), 0, static_cast<size_t>(upTo)) == nullptr)
        return PCD_OK;
    UpsampleSlots notSeen(lower, seen.data(), out, 0, upTo);
    RunTasks(0, notSeen.Tasks(), Threads(), notSeen);
    return PCD_OK;
}

// The level below coded `level` into `lower` (taken from `*below` when
// that holds it), then `level` prepared. Side by side uncoded BASE is read
// in the round that prepares BASE*4.
int16_t LowerAndPrepare(CodedLevels& coded, int level, bool chroma, const RectRequest& req,
                        LevelPlanes* below, LevelPlanes* lower, int64_t* start) {
    if (below != nullptr && StartsFrom(*below, level, chroma)) {
        *lower = std::move(*below);
        below->Clear();
    } else if (level - 1 == kLevelBase && Threads() > 1) {
        UncodedRead read;
        const int16_t st = read.Begin(coded.source(), kLevelBase, chroma, lower, Threads());
        if (st != PCD_OK)
            return st;
        CodedLevels::Preparation prep;
        coded.BeginPrepare(level, &prep);
        const TaskGroup round[] = {prep.fills, prep.spans, GroupOf(read.Tasks(), read)};
        RunTaskGroups(round, 3, Threads());
        const int16_t uncoded = read.End();
        return uncoded != PCD_OK ? uncoded : coded.EndPrepare(&prep, start);
    } else if (const int16_t st = DecodeWhole(coded, level - 1, chroma, req, lower); st != PCD_OK) {
        return st;
    }
    return coded.Prepare(level, start);
}

}  // namespace

int16_t DecodeWhole(CodedLevels& coded, int level, bool chroma, const RectRequest& req,
                    LevelPlanes* out, LevelPlanes* below) {
    out->Clear();
    if (level <= kLevelBase)
        return ReadUncoded(coded.source(), level, chroma, out);
    if (coded.Failed(level) != 0)
        return coded.Failed(level);
    LevelPlanes lower;
    int64_t start = 0;
    const int16_t st = LowerAndPrepare(coded, level, chroma, req, below, &lower, &start);
    if (st != PCD_OK)
        return st;
    return DecodeCoded(coded, level, chroma, req, lower, start, out);
}

void PlaneCache::KeepFor(int level, bool chroma) {
    if (!StartsFrom(planes_, level, chroma))
        planes_.Clear();
}

int16_t PlaneCache::Fill(CodedLevels& coded, int level, bool chroma, const RectRequest& req) {
    LevelPlanes fresh;
    const int16_t st = DecodeWhole(coded, level, chroma, req, &fresh, &planes_);
    planes_ = std::move(fresh);
    return st;
}

}  // namespace pcd

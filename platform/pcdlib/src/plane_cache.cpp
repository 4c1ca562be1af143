#include "plane_cache.h"

#include <algorithm>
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

int16_t ReadUncoded(const Source* source, int level, bool chroma, LevelPlanes* out) {
    const int w = kLevelWidth[level];
    const int h = kLevelHeight[level];
    if (!out->Reset(w, h, level, chroma))
        return PCD_ERR_MEMORY;
    const int pairBytes = 3 * w;  // two luma rows, a row of C1 and of C2
    constexpr int kPairsPerChunk = 32;
    Buffer<uint8_t> chunk;
    if (!chunk.Reset(static_cast<size_t>(pairBytes) * kPairsPerChunk)) {
        out->Clear();
        return PCD_ERR_MEMORY;
    }
    const int64_t base = FileMap::UncodedOffset(level);
    for (int k0 = 0; k0 < h / 2; k0 += kPairsPerChunk) {
        const int pairs = h / 2 - k0 < kPairsPerChunk ? h / 2 - k0 : kPairsPerChunk;
        if (!source->Read(base + static_cast<int64_t>(k0) * pairBytes, chunk.data(),
                          static_cast<size_t>(pairs) * pairBytes)) {
            out->Clear();
            return PCD_ERR_TRUNCATED;
        }
        for (int i = 0; i < pairs; ++i) {
            const uint8_t* p = chunk.data() + static_cast<size_t>(i) * pairBytes;
            const int k = k0 + i;
            std::memcpy(out->y.Row(2 * k), p, w);
            std::memcpy(out->y.Row(2 * k + 1), p + w, w);
            if (chroma) {
                std::memcpy(out->c1.Row(k), p + 2 * w, w / 2);
                std::memcpy(out->c2.Row(k), p + 2 * w + w / 2, w / 2);
            }
        }
    }
    return PCD_OK;
}

// Rows without residuals are the upsampled level below (BASE*4 chroma
// always is), in tasks of neighbouring row slots (RowSlot) side by side.
void UpsampleRowsNotSeen(const LevelPlanes& lower, const Buffer<uint8_t>& seen, LevelPlanes* out) {
    const int h = kLevelHeight[out->level];
    const int slots = out->chroma ? 2 * h : h;
    const Plane* low[3] = {&lower.y, &lower.c1, &lower.c2};
    Plane* dst[3] = {&out->y, &out->c1, &out->c2};
    constexpr int kSlotsPerTask = 32;
    auto task = [&](int t, int) {
        const int end = std::min(slots, (t + 1) * kSlotsPerTask);
        for (int slot = t * kSlotsPerTask; slot < end; ++slot) {
            const int index = SlotIndex(h, slot);
            const int row = SlotRow(h, slot);
            if (seen[static_cast<size_t>(slot)] == 0 || (index != 0 && out->level == kLevel4Base))
                UpRow(*low[index], row, dst[index]->Row(row));
        }
    };
    RunTasks(0, (slots + kSlotsPerTask - 1) / kSlotsPerTask, Threads(), task);
}

// The coded level above `lower`, whole.
int16_t DecodeCoded(CodedLevels& coded, int level, bool chroma, const RectRequest& req,
                    const LevelPlanes& lower, LevelPlanes* out) {
    int64_t start = 0;
    int16_t st = coded.Prepare(level, &start);
    if (st != PCD_OK)
        return st;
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
    st = coded.Walk(start, level, chroma, req, &br, &seen, onRow, useRow);
    if (st != PCD_OK) {
        out->Clear();
        return st;
    }
    UpsampleRowsNotSeen(lower, seen, out);
    return PCD_OK;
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
    if (below != nullptr && StartsFrom(*below, level, chroma)) {
        lower = std::move(*below);
        below->Clear();
    } else {
        const int16_t st = DecodeWhole(coded, level - 1, chroma, req, &lower);
        if (st != PCD_OK)
            return st;
    }
    return DecodeCoded(coded, level, chroma, req, lower, out);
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

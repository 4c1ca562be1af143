#include "sync_scan.h"

#include <bit>
#include <cstring>
#include <utility>

#include "format.h"
#include "workers.h"

namespace pcd {
namespace {

constexpr int64_t kChunkBytes = 64 * 1024;
constexpr int kHeaderSlack = 8;  // bytes read past a chunk for the headers in it

// The runs of 0xFF bytes, followed across chunks.
struct RunState {
    int64_t first = -1;  // byte of the run's first 0xFF, -1: none
    int leftOnes = 0;    // one bits ending the byte before it
    uint8_t prev = 0;
};

// The `n` bytes from `start` and kHeaderSlack more (zeros past the end of
// the source): where they lie in a source in memory, or read into `buf`;
// null when the read fails.
const uint8_t* ChunkAt(const Source* source, int64_t start, int64_t n, uint8_t* buf) {
    if (source->Bytes() != nullptr && start + n + kHeaderSlack <= source->size())
        return source->Bytes() + start;
    int64_t m = source->size() - start;
    m = m < n + kHeaderSlack ? m : n + kHeaderSlack;
    std::memset(buf + m, 0, static_cast<size_t>(kChunkBytes + kHeaderSlack - m));
    return source->Read(start, buf, static_cast<size_t>(m)) ? buf : nullptr;
}

// The syncs whose runs end in bytes [ownFrom, ownTo), scanned from
// `scanFrom`, into out[0..max); false when they are more than `max` or a
// read fails.
bool ScanSpan(const Source* source, int64_t fromBit, int64_t endBit, int64_t scanFrom,
              int64_t ownFrom, int64_t ownTo, uint8_t* buf, SyncAt* out, int max, int* count) {
    *count = 0;
    RunState run;
    for (int64_t start = scanFrom; start < ownTo; start += kChunkBytes) {
        const int64_t n = ownTo - start < kChunkBytes ? ownTo - start : kChunkBytes;
        const uint8_t* p = ChunkAt(source, start, n, buf);
        if (p == nullptr)
            return false;
        for (int64_t i = 0; i < n; ++i) {
            if (run.first < 0) {
                // Straight to the next 0xFF byte (memchr runs at vector speed).
                const void* ones = std::memchr(p + i, 0xFF, static_cast<size_t>(n - i));
                const int64_t j = ones != nullptr ? static_cast<const uint8_t*>(ones) - p : n;
                if (j > i) {
                    run.prev = p[j - 1];
                    i = j - 1;
                    continue;
                }
            }
            const uint8_t b = p[i];
            if (b == 0xFF) {
                if (run.first < 0) {
                    run.first = start + i;
                    run.leftOnes = std::countr_one(run.prev);
                }
            } else if (run.first >= 0) {
                const int64_t end = (start + i) * 8 + std::countl_one(b);
                const int64_t sync = end - (kSyncOnes);
                if (start + i >= ownFrom && start + i - run.first >= 2 &&
                    end - (run.first * 8 - run.leftOnes) >= kSyncOnes && sync >= fromBit &&
                    sync + kRowStartBits <= endBit) {
                    if (*count == max)
                        return false;
                    const int64_t h = sync + kSyncBits;  // the header's first bit
                    const uint8_t* q = p + (h / 8 - start);
                    const uint32_t v = (uint32_t{q[0]} << 16) | (uint32_t{q[1]} << 8) | q[2];
                    out[(*count)++] =
                        SyncAt{h + kRowHeaderBits,
                               static_cast<uint16_t>(v >> (8 - h % 8) & kRowHeaderMask)};
                }
                run.first = -1;
            }
            run.prev = b;
        }
    }
    return true;
}

// A span scanned side by side owns the syncs whose runs end in its bytes
// [ownFrom, ownTo). It is scanned from a few bytes before: a run that
// began further back and ends there is then still seen as at least three
// 0xFF bytes, which is all a sync asks of it (what came before them does
// not matter), and the runs that end before ownFrom are its neighbour's.
constexpr int64_t kLookBack = 3;

// Spans for each thread, and the least bytes a span scans.
constexpr int kSpansPerThread = 2;
constexpr int64_t kLeastSpanBytes = 64 * 1024;

}  // namespace

bool ScanSyncs(const Source* source, int64_t fromBit, int64_t endBit, Buffer<SyncAt>* out, int max,
               int* count) {
    *count = 0;
    const int64_t fileBits = source->size() * 8;
    if (endBit > fileBits)
        endBit = fileBits;
    Buffer<uint8_t> buf;
    if (!out->Reset(static_cast<size_t>(max)) ||
        !buf.Reset(static_cast<size_t>(kChunkBytes + kHeaderSlack)))
        return false;
    const int64_t from = fromBit / 8;
    return ScanSpan(source, fromBit, endBit, from, from, (endBit + 7) / 8, buf.data(), out->data(),
                    max, count);
}

bool ScanSyncsSideBySide(const Source* source, int64_t fromBit, int64_t endBit, Buffer<SyncAt>* out,
                         int max, int* count, int threads) {
    SideBySideScan scan;
    scan.Plan(source, fromBit, endBit, max, threads);
    auto task = [&](int k, int worker) { scan.Task(k, worker); };
    RunTasks(0, scan.Tasks(), threads, task);
    return scan.Finish(out, count);
}

void SideBySideScan::Plan(const Source* source, int64_t fromBit, int64_t endBit, int max,
                          int threads) {
    source_ = source;
    fromBit_ = fromBit;
    endBit_ = endBit < source->size() * 8 ? endBit : source->size() * 8;
    max_ = max;
    const int64_t endByte = (endBit_ + 7) / 8;
    const int64_t from = fromBit / 8;
    int spans = threads * kSpansPerThread;
    if (endByte - from < kLeastSpanBytes * spans)
        spans = static_cast<int>((endByte - from) / kLeastSpanBytes);
    inOrder_ = threads < 2 || spans < 2;
    if (inOrder_)
        return;
    // Twice a span's share of the syncs; a span with more is scanned again
    // in order.
    cap_ = max / spans * 2 + 64;
    const size_t bufBytes = kChunkBytes + kHeaderSlack;
    if (!cut_.Reset(static_cast<size_t>(spans)) ||
        !found_.Reset(static_cast<size_t>(spans) * cap_) ||
        !counts_.Reset(static_cast<size_t>(spans)) || !ok_.Reset(static_cast<size_t>(spans)) ||
        !bufs_.Reset(bufBytes * threads) || !out_.Reset(static_cast<size_t>(max)))
        return;  // no tasks: Finish answers false
    for (int k = 0; k < spans; ++k) {
        Span& p = cut_[static_cast<size_t>(k)];
        p.ownFrom = from + (endByte - from) * k / spans;
        p.ownTo = from + (endByte - from) * (k + 1) / spans;
        p.scanFrom = k == 0 ? from : p.ownFrom - kLookBack;
    }
    spans_ = spans;
}

void SideBySideScan::Task(int k, int worker) {
    const size_t bufBytes = kChunkBytes + kHeaderSlack;
    const Span& p = cut_[static_cast<size_t>(k)];
    ok_[static_cast<size_t>(k)] =
        ScanSpan(source_, fromBit_, endBit_, p.scanFrom, p.ownFrom, p.ownTo,
                 bufs_.data() + bufBytes * worker, found_.data() + static_cast<size_t>(k) * cap_,
                 cap_, &counts_[static_cast<size_t>(k)]);
}

bool SideBySideScan::Finish(Buffer<SyncAt>* out, int* count) {
    if (inOrder_)
        return ScanSyncs(source_, fromBit_, endBit_, out, max_, count);
    if (spans_ == 0)
        return false;  // out of memory
    *count = 0;
    for (int k = 0; k < spans_; ++k) {
        const int n = counts_[static_cast<size_t>(k)];
        if (!ok_[static_cast<size_t>(k)])
            return ScanSyncs(source_, fromBit_, endBit_, out, max_, count);
        if (*count + n > max_)
            return false;
        std::memcpy(out_.data() + *count, found_.data() + static_cast<size_t>(k) * cap_,
                    static_cast<size_t>(n) * sizeof(SyncAt));
        *count += n;
    }
    *out = std::move(out_);
    return true;
}

}  // namespace pcd

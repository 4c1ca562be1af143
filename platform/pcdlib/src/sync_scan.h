// sync_scan.h - finding the row syncs of a coded stream without decoding
// it, so that its rows can be decoded side by side.
#ifndef PCDLIB_SRC_SYNC_SCAN_H
#define PCDLIB_SRC_SYNC_SCAN_H

#include <cstdint>

#include "memory.h"
#include "source.h"

namespace pcd {

// A sync and its row header: `codes` is the bit after the header.
struct SyncAt {
    int64_t codes;
    uint16_t header;
};

// Every sync BitReader::NextRow would find from `fromBit` (byte-aligned)
// with its header before `endBit`, in order, into `out` (at most `max`;
// `*count` gets how many). A sync is the end of a run of at least 23 one
// bits: such a run holds two whole 0xFF bytes, so bytes are searched for
// those first. False when the syncs are more than `max`, or out of memory.
bool ScanSyncs(const Source* source, int64_t fromBit, int64_t endBit, Buffer<SyncAt>* out, int max,
               int* count);

// The same on up to `threads` threads, each scanning a span of the stream;
// the syncs found are the same.
bool ScanSyncsSideBySide(const Source* source, int64_t fromBit, int64_t endBit, Buffer<SyncAt>* out,
                         int max, int* count, int threads);

// ScanSyncsSideBySide in steps, for a round that runs other tasks too:
// Plan, then Task(k, worker) for k in [0, Tasks()) on workers below
// `threads`, then Finish, which gives what ScanSyncsSideBySide gives.
class SideBySideScan {
public:
    void Plan(const Source* source, int64_t fromBit, int64_t endBit, int max, int threads);
    // 0 when Finish scans in order (a short stream, one thread) or the
    // memory failed.
    int Tasks() const { return spans_; }
    void Task(int k, int worker);
    bool Finish(Buffer<SyncAt>* out, int* count);

private:
    struct Span {
        int64_t scanFrom, ownFrom, ownTo;
    };
    const Source* source_ = nullptr;
    int64_t fromBit_ = 0, endBit_ = 0;
    int max_ = 0, cap_ = 0, spans_ = 0;
    bool inOrder_ = false;
    Buffer<Span> cut_;
    Buffer<SyncAt> found_, out_;
    Buffer<int> counts_;
    Buffer<uint8_t> bufs_, ok_;
};

}  // namespace pcd

#endif

#include "sync_scan.h"

#include <bit>
#include <cstring>

#include "format.h"

namespace pcd {
namespace {

constexpr int64_t kChunkBytes = 64 * 1024;
constexpr int kHeaderSlack = 8;  // bytes read past a chunk for the headers in it

// True when one of the eight bytes of `v` is 0xFF.
bool HasOnesByte(uint64_t v) {
    const uint64_t z = ~v;
    return ((z - 0x0101010101010101ull) & ~z & 0x8080808080808080ull) != 0;
}

// The runs of 0xFF bytes, followed across chunks.
struct RunState {
    int64_t first = -1;  // byte of the run's first 0xFF, -1: none
    int leftOnes = 0;    // one bits ending the byte before it
    uint8_t prev = 0;
};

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
    RunState run;
    const int64_t lastByte = (endBit + 7) / 8;
    for (int64_t start = fromBit / 8; start < lastByte; start += kChunkBytes) {
        const int64_t n = lastByte - start < kChunkBytes ? lastByte - start : kChunkBytes;
        int64_t m = source->size() - start;
        m = m < n + kHeaderSlack ? m : n + kHeaderSlack;
        std::memset(buf.data() + m, 0, static_cast<size_t>(kChunkBytes + kHeaderSlack - m));
        if (!source->Read(start, buf.data(), static_cast<size_t>(m)))
            return false;
        const uint8_t* p = buf.data();
        for (int64_t i = 0; i < n; ++i) {
            if (run.first < 0 && i + 8 <= n) {
                uint64_t v;
                std::memcpy(&v, p + i, 8);
                if (!HasOnesByte(v)) {
                    run.prev = p[i + 7];
                    i += 7;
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
                if (start + i - run.first >= 2 &&
                    end - (run.first * 8 - run.leftOnes) >= kSyncOnes && sync >= fromBit &&
                    sync + kRowStartBits <= endBit) {
                    if (*count == max)
                        return false;
                    const int64_t h = sync + kSyncBits;  // the header's first bit
                    const uint8_t* q = p + (h / 8 - start);
                    const uint32_t v = (uint32_t{q[0]} << 16) | (uint32_t{q[1]} << 8) | q[2];
                    (*out)[static_cast<size_t>((*count)++)] =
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

}  // namespace pcd

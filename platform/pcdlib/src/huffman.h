// huffman.h - the residual code tables and a table-driven decoder.
#ifndef PCDLIB_SRC_HUFFMAN_H
#define PCDLIB_SRC_HUFFMAN_H

#include <cstddef>
#include <cstdint>

#include "memory.h"
#include "source.h"

namespace pcd {

// Status of the table and stream routines, the library's own codes.
enum : int16_t {
    kOk = 0,
    kErrOpen = 3000,
    kErrFormat = 3001,
    kErrArgument = 3002,
    kErrTruncated = 3003,
    kErrCorrupt = 3004,
    kErrMemory = 3005,
    kErrAborted = 3006,
};

constexpr int kMaxCodeBits = 16;
constexpr int kFastBits = 12;

// One decoding table. Codes of up to kFastBits bits resolve in one lookup
// of the next kFastBits stream bits; longer ones through a second lookup
// of the following 4 bits in a small table of their prefix.
// Entry: bit 15 clear: bits 8-12 code length (0 = no code), bits 0-7 the
// residual as a signed byte; bit 15 set: bits 0-14 the index of the second
// table.
struct HuffmanTable {
    uint16_t fast[1 << kFastBits];
    // Two codes at a time: for the next kFastBits bits, bits 0-7 and 8-15
    // the residuals, 16-23 the bits they take, 24-31 how many (1 or 2; 0:
    // use `fast`).
    uint32_t pair[1 << kFastBits];
    Buffer<uint16_t> slow;  // 16 entries per long prefix
    int entries = 0;
    int maxLength = 0;
};

// Parses a table stored as (count - 1), then count entries of 4 bytes:
// length - 1, the 16-bit code aligned to its top bit, the signed residual.
// `avail` is how many bytes of `data` are readable. Sets `*used` to the
// bytes the table takes. kErrTruncated when the table runs past `avail`,
// kErrCorrupt when a length exceeds 16 bits or two codes overlap.
int16_t ParseHuffmanTable(const uint8_t* data, size_t avail, HuffmanTable* table, size_t* used);

// Reads bits, most significant first, from a source through a counted
// window buffer. Past the end of the source it supplies zero bits and
// remembers that it did, so decoding never reads outside the file.
class BitReader {
public:
    // Starts at bit `startBit` of the source; false when out of memory.
    bool Init(const Source* source, int64_t startBit);
    // Absolute position of the next unread bit.
    int64_t BitPosition() const { return (bufStart_ + bufLen_ - avail_ + padBytes_) * 8 - nbits_; }
    // True once a consumed bit lay past the end of the source.
    bool Overrun() const { return BitPosition() > source_->size() * 8; }

    // Makes more than 56 bits available in the window (zero bits past the
    // end of the source).
    void Refill() {
        if (nbits_ > 56)
            return;
        if (avail_ >= 8) {
            const uint8_t* p = buf_.data() + (bufLen_ - avail_);
            uint64_t v = (static_cast<uint64_t>(p[0]) << 56) | (static_cast<uint64_t>(p[1]) << 48) |
                         (static_cast<uint64_t>(p[2]) << 40) | (static_cast<uint64_t>(p[3]) << 32) |
                         (static_cast<uint64_t>(p[4]) << 24) | (static_cast<uint64_t>(p[5]) << 16) |
                         (static_cast<uint64_t>(p[6]) << 8) | p[7];
            // Bytes past the counted ones are ORed in again later with the
            // same values, so loading all eight is harmless.
            bits_ |= v >> nbits_;
            int bytes = (63 - nbits_) >> 3;
            avail_ -= bytes;
            nbits_ += bytes * 8;
            return;
        }
        SlowRefill();
    }
    void Skip(int n) {
        bits_ <<= n;
        nbits_ -= n;
    }

    // Finds the next sync pattern and consumes it and the 16 bits after
    // it; false when the source ends first, or the search passes
    // `limitBit` (absolute; a bound on filler in a huge file).
    bool NextRow(int* plane, int* row, int64_t limitBit = INT64_MAX);

    // Decodes `count` codes into `out` (null: decode and drop). kErrCorrupt
    // at a bit pattern that is no code; kErrTruncated when the codes run
    // past the end of the source.
    int16_t DecodeRow(const HuffmanTable& table, int8_t* out, int count);

private:
    void SlowRefill();
    bool Fill();

    const Source* source_ = nullptr;
    Buffer<uint8_t> buf_;
    int64_t bufStart_ = 0;  // source offset of buf_[0]
    int64_t bufLen_ = 0;
    int64_t avail_ = 0;     // bytes at the end of buf_ not yet counted in nbits_
    int64_t padBytes_ = 0;  // zero bytes supplied past the end
    uint64_t bits_ = 0;     // left-aligned window
    int nbits_ = 0;
};

}  // namespace pcd

#endif

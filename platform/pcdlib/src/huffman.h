// huffman.h - the residual code tables and a table-driven decoder.
#ifndef PCDLIB_SRC_HUFFMAN_H
#define PCDLIB_SRC_HUFFMAN_H

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "format.h"
#include "memory.h"
#include "pcdlib/pcdlib_status.h"
#include "source.h"

// x86 processors with BMI2 get a build of the decoding loop of their own.
#if (defined(__x86_64__) || defined(__i386__)) && (defined(__GNUC__) || defined(__clang__))
#define PCDLIB_BMI2_DECODE 1
#else
#define PCDLIB_BMI2_DECODE 0
#endif

namespace pcd {

constexpr int kFastBits = 12;
// Codes longer than kFastBits: the bits after the first kFastBits.
constexpr int kSlowBits = kMaxCodeBits - kFastBits;

// One decoding table. Codes of up to kFastBits bits resolve in one lookup
// of the next kFastBits stream bits; longer ones through a second lookup
// of the following kSlowBits bits in a small table of their prefix.
// Entry: bit 15 clear: bits 8-12 code length (0 = no code), bits 0-7 the
// residual as a signed byte; bit 15 set (kEntryLong): bits 0-14 the index
// of the second table.
struct HuffmanTable {
    uint16_t fast[1 << kFastBits];
    // Several codes at a time: for the next kFastBits bits, the codes that
    // lie whole in them (at most kMultiCodes): bits 0-7 the bits they take,
    // 8-15 how many (0: use `fast`), from bit 16 their residuals, a byte
    // each. The length comes first so that a shift by the entry consumes
    // the codes.
    uint64_t multi[1 << kFastBits];
    Buffer<uint16_t> slow;  // 1 << kSlowBits entries per long prefix
    int entries = 0;
    int minLength = 0;
    int maxLength = 0;
};

constexpr uint16_t kEntryLong = 0x8000;
constexpr uint16_t kEntrySlowIndex = 0x7FFF;
constexpr int kEntryLengthShift = 8;
constexpr uint32_t kEntryLengthMask = 0x1F;
constexpr int kMultiCodes = 6;
constexpr int kMultiCountShift = 8;
constexpr int kMultiResidualShift = 16;

inline int EntryLength(uint32_t entry) {
    return static_cast<int>((entry >> kEntryLengthShift) & kEntryLengthMask);
}
inline int8_t EntryResidual(uint32_t entry) {
    return static_cast<int8_t>(entry & 0xFF);
}

// Parses a table stored as format.h describes. `avail` is how many bytes
// of `data` are readable. Sets `*used` to the bytes the table takes.
// PCD_ERR_TRUNCATED when the table runs past `avail`, PCD_ERR_CORRUPT when
// a length exceeds kMaxCodeBits or two codes overlap.
int16_t ParseHuffmanTable(const uint8_t* data, size_t avail, HuffmanTable* table, size_t* used);
// The same in two steps, for tables filled side by side: Begin checks the
// sizes and the long codes and makes the table's memory (counted: on the
// thread that counts it), Fill (anywhere, after Begin gave PCD_OK) checks
// and enters the codes. Parse is Begin and then Fill.
int16_t BeginHuffmanTable(const uint8_t* data, size_t avail, HuffmanTable* table, size_t* used);
int16_t FillHuffmanTable(const uint8_t* data, HuffmanTable* table);

// Reads bits, most significant first, from a source through a counted
// window buffer. Past the end of the source it supplies zero bits and
// remembers that it did, so decoding never reads outside the file.
class BitReader {
public:
    // The window, and how many bits it holds at least after a refill (at
    // most kWindowBits - 1, so that a shift by the count stays defined).
    static constexpr int kWindowBits = 64;
    static constexpr int kRefilledBits = kWindowBits - 8;
    // The source is read in blocks of this size, or of the size the first
    // Init asks for: kRowsBufferBytes for readers that decode a few
    // neighbouring rows from each start (rows side by side, one reader
    // for each row of a pair on every thread), where a larger block is
    // mostly read for nothing and held many times over.
    static constexpr size_t kBufferBytes = 64 * 1024;
    static constexpr size_t kRowsBufferBytes = 16 * 1024;

    // Starts at bit `startBit` of the source; false when out of memory.
    // The first call makes the buffer, of `bufferBytes`.
    bool Init(const Source* source, int64_t startBit, size_t bufferBytes = kBufferBytes);
    // Makes the buffer without reading, for a reader started later (Init,
    // which then cannot fail); false when out of memory.
    bool Reserve(size_t bufferBytes) { return !buf_.empty() || buf_.Reset(bufferBytes); }
    // Absolute position of the next unread bit.
    int64_t BitPosition() const { return (bufStart_ + bufLen_ - avail_ + padBytes_) * 8 - nbits_; }
    // True once a consumed bit lay past the end of the source.
    bool Overrun() const { return BitPosition() > source_->size() * 8; }

    // Makes at least kRefilledBits bits available in the window (zero
    // bits past the end of the source).
    void Refill() { Refill(bits_, nbits_); }
    void Skip(int n) {
        bits_ <<= n;
        nbits_ -= n;
    }

    // Finds the next sync and consumes it and the row header after it;
    // false when the source ends first, or the search passes `limitBit`
    // (absolute; a bound on filler in a huge file).
    bool NextRow(int* plane, int* row, int64_t limitBit = INT64_MAX);
    // A quick look for a row from `fromBit` to `limitBit`: the buffer is
    // searched for two 0xFF bytes (a sync's 23 ones hold two) and NextRow
    // tried a few bytes from each. It may pass over a row NextRow would
    // find (one after long filler): for guesses only.
    bool FindRowNear(int64_t fromBit, int64_t limitBit, int* plane, int* row);

    // Decodes `count` codes into `out` (null: decode and drop).
    // PCD_ERR_CORRUPT at a bit pattern that is no code; PCD_ERR_TRUNCATED
    // when the codes run past the end of the source.
    int16_t DecodeRow(const HuffmanTable& table, int8_t* out, int count);

    // A row's codes for DecodeRowPair: `count` codes from `reader` with
    // `table` into `out` (not null); `status` gets DecodeRow's status.
    struct RowCodes {
        BitReader* reader;
        const HuffmanTable* table;
        int8_t* out;
        int count;
        int16_t status;
    };
    // Two rows on two readers, each exactly as DecodeRow decodes it; side
    // by side, so that their chains of lookups overlap.
    static void DecodeRowPair(RowCodes& a, RowCodes& b);

private:
    // The refill of a window held in `bits` and `nbits`: the members, or
    // DecodeRow's locals. Eight bytes at once while the buffer has them.
    __attribute__((always_inline)) void Refill(uint64_t& bits, int& nbits) {
        if (nbits >= kRefilledBits)
            return;
        if (avail_ >= 8) {
            uint64_t v;
            std::memcpy(&v, window_ + (bufLen_ - avail_), 8);
            v = __builtin_bswap64(v);
            // Bytes past the counted ones are ORed in again later with the
            // same values, so loading all eight is harmless.
            bits |= v >> nbits;
            const int bytes = (kWindowBits - 1 - nbits) >> 3;  // whole bytes that fit
            avail_ -= bytes;
            nbits += bytes * 8;
            return;
        }
        bits_ = bits;
        nbits_ = nbits;
        SlowRefill();
        bits = bits_;
        nbits = nbits_;
    }
    void SlowRefill();
    bool Fill();
    // DecodeRow's work: `count` codes into `out`; ORs 1 into `*bad` at a
    // pattern that is no code (which then consumes nothing). The loops are
    // the *Body functions, built for the CPU found at run time.
    struct Lane;
    Lane Begin(const HuffmanTable& table, int8_t* out, int count);
    void Finish(Lane& lane, uint32_t* bad);
    int16_t Status(uint32_t bad) const;
    void DecodeCodes(const HuffmanTable& table, int8_t* out, int count, uint32_t* bad);
    void DecodeCodesBody(const HuffmanTable& table, int8_t* out, int count, uint32_t* bad);
    void DecodeCodesAnyCpu(const HuffmanTable& table, int8_t* out, int count, uint32_t* bad);
    static void DecodePairBody(RowCodes& a, RowCodes& b);
    static void DecodePairAnyCpu(RowCodes& a, RowCodes& b);
#if PCDLIB_BMI2_DECODE
    void DecodeCodesBmi2(const HuffmanTable& table, int8_t* out, int count, uint32_t* bad);
    static void DecodePairBmi2(RowCodes& a, RowCodes& b);
#endif

    const Source* source_ = nullptr;
    Buffer<uint8_t> buf_;
    // The bytes read: buf_, or a source's own bytes (Source::Bytes) from
    // its first byte to its last.
    const uint8_t* window_ = nullptr;
    int64_t bufStart_ = 0;  // source offset of window_[0]
    int64_t bufLen_ = 0;
    int64_t avail_ = 0;     // bytes at the end of the window not yet counted in nbits_
    int64_t padBytes_ = 0;  // zero bytes supplied past the end
    uint64_t bits_ = 0;     // left-aligned window
    int nbits_ = 0;
};

}  // namespace pcd

#endif

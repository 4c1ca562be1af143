#include "huffman.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "bytes.h"

namespace pcd {

namespace {

constexpr uint32_t kFastMask = (1u << kFastBits) - 1;

const uint8_t* EntryAt(const uint8_t* data, int i) {
    return data + 1 + i * kTableEntryBytes;
}
int LengthAt(const uint8_t* e) {
    return e[0] + 1;
}
uint32_t PrefixOf(uint32_t code) {
    return code >> (kMaxCodeBits - kFastBits);
}

// How many codes are longer than kFastBits by distinct prefixes; -1 when a
// length exceeds kMaxCodeBits.
int CountLongPrefixes(const uint8_t* data, int count) {
    int longPrefixes = 0;
    uint8_t prefixHasSlow[1 << kFastBits] = {};
    for (int i = 0; i < count; ++i) {
        const uint8_t* e = EntryAt(data, i);
        const int length = LengthAt(e);
        if (length > kMaxCodeBits)
            return -1;
        if (length > kFastBits) {
            const uint32_t prefix = PrefixOf(ReadU16(e + 1));
            if (!prefixHasSlow[prefix]) {
                prefixHasSlow[prefix] = 1;
                ++longPrefixes;
            }
        }
    }
    return longPrefixes;
}

// Stores `entry` in the `n` slots from `first`; false when one is taken.
bool Claim(uint16_t* slots, uint32_t first, uint32_t n, uint16_t entry) {
    for (uint32_t k = 0; k < n; ++k) {
        if (slots[first + k] != 0)
            return false;  // overlaps another code
        slots[first + k] = entry;
    }
    return true;
}

// Enters one code; false when it overlaps another.
bool AddCode(HuffmanTable* table, const uint8_t* e, int* nextSlow) {
    const int length = LengthAt(e);
    const uint32_t code = ReadU16(e + 1) & (0xFFFFu << (kMaxCodeBits - length)) & 0xFFFFu;
    const uint16_t entry = static_cast<uint16_t>((length << kEntryLengthShift) | e[3]);
    if (length <= kFastBits)
        return Claim(table->fast, PrefixOf(code), 1u << (kFastBits - length), entry);
    uint16_t& slot = table->fast[PrefixOf(code)];
    if (slot == 0)
        slot = static_cast<uint16_t>(kEntryLong | (*nextSlow)++);
    else if ((slot & kEntryLong) == 0)
        return false;  // a shorter code is a prefix of this one
    uint16_t* sub = table->slow.data() + (slot & kEntrySlowIndex) * (1 << kSlowBits);
    return Claim(sub, code & ((1u << kSlowBits) - 1), 1u << (kMaxCodeBits - length), entry);
}

// The multi-code table: for each window, the codes the fast table
// resolves one after another while they end inside it.
void BuildMulti(HuffmanTable* table) {
    for (uint32_t w = 0; w < (1u << kFastBits); ++w) {
        uint64_t e = 0;
        int used = 0;
        int n = 0;
        for (; n < kMultiCodes; ++n) {
            const uint16_t f = table->fast[(w << used) & kFastMask];
            const int length = EntryLength(f);
            if ((f & kEntryLong) != 0 || length == 0 || used + length > kFastBits)
                break;
            e |= static_cast<uint64_t>(f & 0xFFu) << (kMultiResidualShift + 8 * n);
            used += length;
        }
        table->multi[w] =
            e | (static_cast<uint64_t>(n) << kMultiCountShift) | static_cast<uint64_t>(used);
    }
}

}  // namespace

int16_t BeginHuffmanTable(const uint8_t* data, size_t avail, HuffmanTable* table, size_t* used) {
    table->slow.Clear();
    table->entries = 0;
    table->minLength = 0;
    table->maxLength = 0;
    if (avail < 1)
        return PCD_ERR_TRUNCATED;
    const int count = data[0] + 1;
    const size_t bytes = 1 + static_cast<size_t>(count) * kTableEntryBytes;
    if (bytes > avail)
        return PCD_ERR_TRUNCATED;
    *used = bytes;
    const int longPrefixes = CountLongPrefixes(data, count);
    if (longPrefixes < 0)
        return PCD_ERR_CORRUPT;
    if (longPrefixes > 0 && !table->slow.Reset(static_cast<size_t>(longPrefixes) << kSlowBits))
        return PCD_ERR_MEMORY;
    return PCD_OK;
}

int16_t FillHuffmanTable(const uint8_t* data, HuffmanTable* table) {
    std::memset(table->fast, 0, sizeof(table->fast));
    if (!table->slow.empty())
        std::memset(table->slow.data(), 0, table->slow.bytes());
    const int count = data[0] + 1;
    int nextSlow = 0;
    for (int i = 0; i < count; ++i) {
        const uint8_t* e = EntryAt(data, i);
        if (!AddCode(table, e, &nextSlow))
            return PCD_ERR_CORRUPT;
        if (LengthAt(e) > table->maxLength)
            table->maxLength = LengthAt(e);
        if (table->minLength == 0 || LengthAt(e) < table->minLength)
            table->minLength = LengthAt(e);
    }
    BuildMulti(table);
    table->entries = count;
    return PCD_OK;
}

int16_t ParseHuffmanTable(const uint8_t* data, size_t avail, HuffmanTable* table, size_t* used) {
    std::memset(table->fast, 0, sizeof(table->fast));
    const int16_t st = BeginHuffmanTable(data, avail, table, used);
    return st != PCD_OK ? st : FillHuffmanTable(data, table);
}

bool BitReader::Init(const Source* source, int64_t startBit, size_t bufferBytes) {
    if (buf_.empty() && !buf_.Reset(bufferBytes))
        return false;
    const int64_t byte = startBit / 8;
    bits_ = 0;
    nbits_ = 0;
    padBytes_ = 0;
    if (source_ == source && bufLen_ > 0 && byte >= bufStart_ && byte < bufStart_ + bufLen_) {
        avail_ = bufStart_ + bufLen_ - byte;  // still in the window
    } else if (source->Bytes() != nullptr && byte < source->size()) {
        source_ = source;
        window_ = source->Bytes();
        bufStart_ = 0;
        bufLen_ = source->size();
        avail_ = bufLen_ - byte;
    } else {
        source_ = source;
        window_ = buf_.data();
        bufStart_ = byte;
        bufLen_ = 0;
        avail_ = 0;
    }
    Refill();
    Skip(static_cast<int>(startBit % 8));
    return true;
}

bool BitReader::Fill() {
    const int64_t start = bufStart_ + bufLen_;
    const int64_t left = source_->size() - start;
    if (left <= 0)
        return false;
    const int64_t n =
        left < static_cast<int64_t>(buf_.size()) ? left : static_cast<int64_t>(buf_.size());
    if (!source_->Read(start, buf_.data(), static_cast<size_t>(n)))
        return false;
    window_ = buf_.data();
    bufStart_ = start;
    bufLen_ = n;
    avail_ = n;
    return true;
}

void BitReader::SlowRefill() {
    while (nbits_ < kRefilledBits) {
        uint64_t byte = 0;
        if (avail_ == 0 && !Fill()) {
            ++padBytes_;
        } else {
            byte = window_[bufLen_ - avail_];
            --avail_;
        }
        bits_ |= byte << (kWindowBits - 8 - nbits_);
        nbits_ += 8;
    }
}

bool BitReader::NextRow(int* plane, int* row, int64_t limitBit) {
    const int64_t fileBits = source_->size() * 8;
    const int64_t endBit = limitBit < fileBits ? limitBit : fileBits;
    for (;;) {
        Refill();
        if (BitPosition() + kRowStartBits > endBit)
            return false;
        const int ones = std::countl_one(bits_);
        if (ones == kSyncOnes) {
            const uint32_t header =
                static_cast<uint32_t>(bits_ >> (kWindowBits - kRowStartBits)) & kRowHeaderMask;
            Skip(kRowStartBits);
            *plane = static_cast<int>(header >> kRowPlaneShift);
            *row = static_cast<int>((header >> kRowNumberShift) & kRowNumberMask);
            return true;
        }
        if (ones == 0) {
            // A run of zeros: no sync starts inside it.
            const int zeros = std::countl_zero(bits_);
            Skip(zeros < kRefilledBits ? zeros : kRefilledBits);
            continue;
        }
        // Too many ones: the sync can start only where kSyncOnes remain;
        // too few: after the zero that ends them.
        Skip(ones > kSyncOnes ? ones - kSyncOnes : ones + 1);
    }
}

// One row's decoding state, in locals: stores through `o` (bytes) could
// otherwise alias the reader's members and force reloads after every code.
struct BitReader::Lane {
    const HuffmanTable* table;
    uint64_t bits;
    int nbits;
    const uint8_t* p;         // the next byte of the buffer not in `nbits`
    const uint8_t* lastLoad;  // the last `p` with eight bytes after it
    int8_t* o;                // the next code's residual
    int8_t* end;              // after the row's last
    uint32_t bad;

    // Three steps take at most 48 bits (the least a refill leaves) and give
    // at most 18 codes; the last one's word ends 20 bytes on. A refill
    // moves `p` at most 7 bytes.
    static constexpr int kStepsPerRefill = 3;
    static constexpr int kGroupCodes = kStepsPerRefill * kMultiCodes;
    static constexpr int kGroupSlack = (kStepsPerRefill - 1) * kMultiCodes + 8;
    static constexpr int kGroupBytes = 7;

    // How many groups can run before either bound is checked again.
    int Groups() const {
        if (end - o < kGroupSlack || p > lastLoad)
            return 0;
        const int64_t byBuffer = (lastLoad - p) / kGroupBytes + 1;
        const int64_t byCodes = (end - o - kGroupSlack) / kGroupCodes + 1;
        return static_cast<int>(byBuffer < byCodes ? byBuffer : byCodes);
    }
    // While eight bytes are left in the buffer, the refill is one load
    // without a branch: it tops the window up to 56-63 bits.
    __attribute__((always_inline)) void TopUp() {
        uint64_t v;
        std::memcpy(&v, p, 8);
        bits |= __builtin_bswap64(v) >> nbits;
        p += (kWindowBits - 1 - nbits) >> 3;
        nbits |= kRefilledBits;
    }
    // An unknown pattern (length 0) consumes nothing and is reported at
    // the end; the loop stays bounded by `end`.
    __attribute__((always_inline)) int8_t One() {
        uint32_t e = table->fast[bits >> (kWindowBits - kFastBits)];
        if (__builtin_expect((e & kEntryLong) != 0, 0))
            e = table->slow[((e & kEntrySlowIndex) << kSlowBits) +
                            ((bits >> (kWindowBits - kMaxCodeBits)) & ((1u << kSlowBits) - 1))];
        const int length = EntryLength(e);
        bad |= length == 0;
        bits <<= length;
        nbits -= length;
        return EntryResidual(e);
    }
    // Up to kMultiCodes codes from the multi-code table, stored as one
    // word (eight bytes from `o`), else one the long way; at most
    // kMaxCodeBits bits.
    __attribute__((always_inline)) void Step() {
        const uint64_t e = table->multi[bits >> (kWindowBits - kFastBits)];
        if (__builtin_expect((e >> kMultiCountShift & 0xFF) != 0, 1)) {
            uint64_t r = e >> kMultiResidualShift;
            if constexpr (std::endian::native == std::endian::big)
                r = __builtin_bswap64(r);
            std::memcpy(o, &r, sizeof r);
            o += e >> kMultiCountShift & 0xFF;
            bits <<= e & (kWindowBits - 1);
            nbits -= static_cast<int>(e & 0xFF);
        } else {
            *o++ = One();
        }
    }
    __attribute__((always_inline)) void Group() {
        TopUp();
        Step();
        Step();
        Step();
    }
};

__attribute__((always_inline)) inline BitReader::Lane BitReader::Begin(const HuffmanTable& table,
                                                                       int8_t* out, int count) {
    return Lane{&table, bits_,       nbits_, window_ + (bufLen_ - avail_), window_ + bufLen_ - 8,
                out,    out + count, 0};
}

// The codes left after the groups, with the refill that can read on past
// the buffer; the state back into the members.
__attribute__((always_inline)) inline void BitReader::Finish(Lane& lane, uint32_t* bad) {
    for (int g = lane.Groups(); g > 0; g = lane.Groups())
        for (; g > 0; --g) lane.Group();
    avail_ = window_ + bufLen_ - lane.p;
    while (lane.end - lane.o >= 8) {
        Refill(lane.bits, lane.nbits);
        lane.Step();
    }
    while (lane.o < lane.end) {
        Refill(lane.bits, lane.nbits);
        *lane.o++ = lane.One();
    }
    bits_ = lane.bits;
    nbits_ = lane.nbits;
    *bad |= lane.bad;
}

// The decoding loops, compiled once for any x86-64 and once with BMI2,
// whose shifts by a register leave the flags alone (so that two rows'
// chains of lookups overlap).
__attribute__((always_inline)) inline void BitReader::DecodeCodesBody(const HuffmanTable& table,
                                                                      int8_t* out, int count,
                                                                      uint32_t* bad) {
    Lane lane = Begin(table, out, count);
    Finish(lane, bad);
}

__attribute__((always_inline)) inline void BitReader::DecodePairBody(RowCodes& a, RowCodes& b) {
    Lane la = a.reader->Begin(*a.table, a.out, a.count);
    Lane lb = b.reader->Begin(*b.table, b.out, b.count);
    for (int g = std::min(la.Groups(), lb.Groups()); g > 0;
         g = std::min(la.Groups(), lb.Groups())) {
        for (; g > 0; --g) {
            la.TopUp();
            lb.TopUp();
            la.Step();
            lb.Step();
            la.Step();
            lb.Step();
            la.Step();
            lb.Step();
        }
    }
    uint32_t badA = 0, badB = 0;
    a.reader->Finish(la, &badA);
    b.reader->Finish(lb, &badB);
    a.status = a.reader->Status(badA);
    b.status = b.reader->Status(badB);
}

void BitReader::DecodeCodesAnyCpu(const HuffmanTable& table, int8_t* out, int count,
                                  uint32_t* bad) {
    DecodeCodesBody(table, out, count, bad);
}
void BitReader::DecodePairAnyCpu(RowCodes& a, RowCodes& b) {
    DecodePairBody(a, b);
}

#if PCDLIB_BMI2_DECODE
__attribute__((target("bmi2"))) void BitReader::DecodeCodesBmi2(const HuffmanTable& table,
                                                                int8_t* out, int count,
                                                                uint32_t* bad) {
    DecodeCodesBody(table, out, count, bad);
}
__attribute__((target("bmi2"))) void BitReader::DecodePairBmi2(RowCodes& a, RowCodes& b) {
    DecodePairBody(a, b);
}
#endif

bool BitReader::FindRowNear(int64_t fromBit, int64_t limitBit, int* plane, int* row) {
    // A sync found from the byte before its first 0xFF lies this close.
    constexpr int64_t kSyncReach = 5 * 8 + kRowStartBits;
    int64_t byte = fromBit / 8;
    while (byte * 8 < limitBit) {
        if (byte < bufStart_ || byte >= bufStart_ + bufLen_) {
            Init(source_, byte * 8);           // buffer kept: cannot fail
            byte = std::max(byte, bufStart_);  // its refill may have read the next block
            if (byte >= bufStart_ + bufLen_)
                return false;  // the source ends
        }
        const uint8_t* b = window_;
        const int64_t end = bufStart_ + bufLen_;
        const void* ff = std::memchr(b + (byte - bufStart_), 0xFF, static_cast<size_t>(end - byte));
        if (ff == nullptr) {
            byte = end;
            continue;
        }
        const int64_t hit = bufStart_ + (static_cast<const uint8_t*>(ff) - b);
        // Two 0xFF bytes, or one at the block's end that may have its pair
        // in the next.
        if (hit + 1 == end || b[hit + 1 - bufStart_] == 0xFF) {
            const int64_t start = std::max((hit > 0 ? hit - 1 : 0) * 8, fromBit);
            Init(source_, start);
            if (NextRow(plane, row, std::min(limitBit, start + kSyncReach)))
                return true;
        }
        byte = hit + 1;
    }
    return false;
}

void BitReader::DecodeCodes(const HuffmanTable& table, int8_t* out, int count, uint32_t* bad) {
#if PCDLIB_BMI2_DECODE
    if (__builtin_cpu_supports("bmi2")) {
        DecodeCodesBmi2(table, out, count, bad);
        return;
    }
#endif
    DecodeCodesAnyCpu(table, out, count, bad);
}

void BitReader::DecodeRowPair(RowCodes& a, RowCodes& b) {
#if PCDLIB_BMI2_DECODE
    if (__builtin_cpu_supports("bmi2")) {
        DecodePairBmi2(a, b);
        return;
    }
#endif
    DecodePairAnyCpu(a, b);
}

int16_t BitReader::Status(uint32_t bad) const {
    if (Overrun())
        return PCD_ERR_TRUNCATED;
    return bad ? PCD_ERR_CORRUPT : PCD_OK;
}

int16_t BitReader::DecodeRow(const HuffmanTable& table, int8_t* out, int count) {
    uint32_t bad = 0;
    if (out != nullptr) {
        DecodeCodes(table, out, count, &bad);
    } else {
        // Dropped codes go through a scratch block, a part of the row at a
        // time.
        constexpr int kScratchCodes = 1024;
        int8_t scratch[kScratchCodes];
        for (int done = 0; done < count; done += kScratchCodes)
            DecodeCodes(table, scratch, std::min(kScratchCodes, count - done), &bad);
    }
    return Status(bad);
}

}  // namespace pcd

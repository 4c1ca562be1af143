#include "huffman.h"

#include <bit>
#include <cstring>

#include "bytes.h"

namespace pcd {

int16_t ParseHuffmanTable(const uint8_t* data, size_t avail, HuffmanTable* table, size_t* used) {
    std::memset(table->fast, 0, sizeof(table->fast));
    table->slow.Clear();
    table->entries = 0;
    table->maxLength = 0;
    if (avail < 1)
        return kErrTruncated;
    const int count = data[0] + 1;
    const size_t bytes = 1 + static_cast<size_t>(count) * 4;
    if (bytes > avail)
        return kErrTruncated;
    *used = bytes;

    // First pass: lengths, and how many second-level tables are needed.
    int longPrefixes = 0;
    uint8_t prefixHasSlow[1 << kFastBits] = {};
    for (int i = 0; i < count; ++i) {
        const uint8_t* e = data + 1 + i * 4;
        const int length = e[0] + 1;
        if (length > kMaxCodeBits)
            return kErrCorrupt;
        if (length > kFastBits) {
            const int prefix = ReadU16(e + 1) >> (16 - kFastBits);
            if (!prefixHasSlow[prefix]) {
                prefixHasSlow[prefix] = 1;
                ++longPrefixes;
            }
        }
    }
    if (longPrefixes > 0) {
        if (!table->slow.Reset(static_cast<size_t>(longPrefixes) * 16))
            return kErrMemory;
        std::memset(table->slow.data(), 0, table->slow.bytes());
    }
    int nextSlow = 0;
    for (int i = 0; i < count; ++i) {
        const uint8_t* e = data + 1 + i * 4;
        const int length = e[0] + 1;
        const uint32_t code = ReadU16(e + 1) & (0xFFFFu << (16 - length)) & 0xFFFFu;
        const uint16_t entry = static_cast<uint16_t>((length << 8) | e[3]);
        if (length <= kFastBits) {
            const uint32_t first = code >> (16 - kFastBits);
            const uint32_t n = 1u << (kFastBits - length);
            for (uint32_t k = 0; k < n; ++k) {
                if (table->fast[first + k] != 0)
                    return kErrCorrupt;  // overlaps another code
                table->fast[first + k] = entry;
            }
        } else {
            const uint32_t prefix = code >> (16 - kFastBits);
            uint16_t& slot = table->fast[prefix];
            if (slot == 0) {
                slot = static_cast<uint16_t>(0x8000 | nextSlow++);
            } else if ((slot & 0x8000) == 0) {
                return kErrCorrupt;  // a shorter code is a prefix of this one
            }
            uint16_t* sub = table->slow.data() + (slot & 0x7FFF) * 16;
            const uint32_t first = code & 0xF;
            const uint32_t n = 1u << (kMaxCodeBits - length);
            for (uint32_t k = 0; k < n; ++k) {
                if (sub[first + k] != 0)
                    return kErrCorrupt;
                sub[first + k] = entry;
            }
        }
        if (length > table->maxLength)
            table->maxLength = length;
    }
    for (uint32_t i = 0; i < (1u << kFastBits); ++i) {
        const uint16_t e1 = table->fast[i];
        const int len1 = (e1 >> 8) & 0x1F;
        if ((e1 & 0x8000) != 0 || len1 == 0) {
            table->pair[i] = 0;
            continue;
        }
        const uint16_t e2 = table->fast[(i << len1) & ((1u << kFastBits) - 1)];
        const int len2 = (e2 >> 8) & 0x1F;
        if ((e2 & 0x8000) == 0 && len2 != 0 && len1 + len2 <= kFastBits) {
            table->pair[i] = (e1 & 0xFFu) | ((e2 & 0xFFu) << 8) |
                             (static_cast<uint32_t>(len1 + len2) << 16) | (2u << 24);
        } else {
            table->pair[i] = (e1 & 0xFFu) | (static_cast<uint32_t>(len1) << 16) | (1u << 24);
        }
    }
    table->entries = count;
    return kOk;
}

bool BitReader::Init(const Source* source, int64_t startBit) {
    if (buf_.empty() && !buf_.Reset(64 * 1024))
        return false;
    const int64_t byte = startBit / 8;
    bits_ = 0;
    nbits_ = 0;
    padBytes_ = 0;
    if (source_ == source && bufLen_ > 0 && byte >= bufStart_ && byte < bufStart_ + bufLen_) {
        avail_ = bufStart_ + bufLen_ - byte;  // still in the window
    } else {
        source_ = source;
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
    bufStart_ = start;
    bufLen_ = n;
    avail_ = n;
    return true;
}

void BitReader::SlowRefill() {
    while (nbits_ <= 56) {
        uint64_t byte = 0;
        if (avail_ == 0 && !Fill()) {
            ++padBytes_;
        } else {
            byte = buf_[static_cast<size_t>(bufLen_ - avail_)];
            --avail_;
        }
        bits_ |= byte << (56 - nbits_);
        nbits_ += 8;
    }
}

bool BitReader::NextRow(int* plane, int* row, int64_t limitBit) {
    const int64_t fileBits = source_->size() * 8;
    const int64_t endBit = limitBit < fileBits ? limitBit : fileBits;
    for (;;) {
        Refill();
        if (BitPosition() + 40 > endBit)
            return false;
        const int ones = std::countl_one(bits_);
        if (ones == 23) {
            const uint32_t header = static_cast<uint32_t>(bits_ >> 24) & 0xFFFF;
            Skip(40);
            *plane = static_cast<int>(header >> 14);
            *row = static_cast<int>((header >> 1) & 0x1FFF);
            return true;
        }
        if (ones == 0) {
            // A run of zeros: no sync starts inside it.
            const int zeros = std::countl_zero(bits_);
            Skip(zeros < 56 ? zeros : 56);
            continue;
        }
        Skip(ones > 23 ? ones - 23 : ones + 1);
    }
}

int16_t BitReader::DecodeRow(const HuffmanTable& table, int8_t* out, int count) {
    const uint16_t* fast = table.fast;
    const uint32_t* pair = table.pair;
    const uint16_t* slow = table.slow.data();
    // The window lives in locals: stores through `out` (bytes) could
    // otherwise alias the members and force reloads after every code.
    uint64_t bits = bits_;
    int nbits = nbits_;
    uint32_t bad = 0;
    auto refill = [&] {
        if (nbits > 56)
            return;
        if (avail_ >= 8) {
            uint64_t v;
            std::memcpy(&v, buf_.data() + (bufLen_ - avail_), 8);
            v = __builtin_bswap64(v);
            bits |= v >> nbits;
            const int bytes = (63 - nbits) >> 3;
            avail_ -= bytes;
            nbits += bytes * 8;
            return;
        }
        bits_ = bits;
        nbits_ = nbits;
        SlowRefill();
        bits = bits_;
        nbits = nbits_;
    };
    // An unknown pattern (length 0) consumes nothing and is reported at
    // the end; the loop stays bounded by `count`.
    auto one = [&]() -> int8_t {
        uint32_t e = fast[bits >> (64 - kFastBits)];
        if (__builtin_expect((e & 0x8000) != 0, 0))
            e = slow[(e & 0x7FFF) * 16 + ((bits >> (64 - kMaxCodeBits)) & 0xF)];
        const int length = (e >> 8) & 0x1F;
        bad |= length == 0;
        bits <<= length;
        nbits -= length;
        return static_cast<int8_t>(e & 0xFF);
    };
    // One or two codes from the pair table, else one the long way; at
    // most 16 bits.
    int i = 0;
    auto step = [&] {
        const uint32_t e = pair[bits >> (64 - kFastBits)];
        if (__builtin_expect((e >> 24) != 0, 1)) {
            out[i] = static_cast<int8_t>(e & 0xFF);
            out[i + 1] = static_cast<int8_t>((e >> 8) & 0xFF);
            i += static_cast<int>(e >> 24);
            const int length = (e >> 16) & 0xFF;
            bits <<= length;
            nbits -= length;
        } else {
            out[i++] = one();
        }
    };
    if (out != nullptr) {
        // Three steps give at most six codes and take at most 48 bits.
        while (count - i >= 6) {
            refill();
            step();
            step();
            step();
        }
        for (; i < count; ++i) {
            refill();
            out[i] = one();
        }
    } else {
        for (; i < count; ++i) {
            refill();
            one();
        }
    }
    bits_ = bits;
    nbits_ = nbits;
    if (Overrun())
        return kErrTruncated;
    return bad ? kErrCorrupt : kOk;
}

}  // namespace pcd

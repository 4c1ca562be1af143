// The residual code tables and the bit reader.
#include "huffman.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "row_ahead.h"
#include "source.h"

namespace {

using pcd::BitReader;
using pcd::HuffmanTable;
using pcd::ParseHuffmanTable;

struct Entry {
    int length;
    std::string code;  // bits, most significant first
    int value;
};

std::vector<uint8_t> TableBytes(const std::vector<Entry>& entries) {
    std::vector<uint8_t> t{static_cast<uint8_t>(entries.size() - 1)};
    for (const Entry& e : entries) {
        uint32_t bits = 0;
        for (char c : e.code) bits = (bits << 1) | (c == '1');
        bits <<= 16 - e.code.size();
        t.push_back(static_cast<uint8_t>(e.length - 1));
        t.push_back(static_cast<uint8_t>(bits >> 8));
        t.push_back(static_cast<uint8_t>(bits));
        t.push_back(static_cast<uint8_t>(static_cast<int8_t>(e.value)));
    }
    return t;
}

// Packs a string of '0'/'1' into bytes, zero-padded.
std::vector<uint8_t> Bits(const std::string& s) {
    std::vector<uint8_t> out((s.size() + 7) / 8, 0);
    for (size_t i = 0; i < s.size(); ++i)
        if (s[i] == '1')
            out[i / 8] |= static_cast<uint8_t>(0x80 >> (i % 8));
    return out;
}

const std::string kSync = "111111111111111111111110";

// Bytes read as from a file: the reader copies them block by block into
// its buffer (a MemorySource shows its bytes, and readers read them where
// they lie).
class BlockSource final : public pcd::Source {
public:
    BlockSource(const uint8_t* data, size_t bytes) : data_(data) {
        size_ = static_cast<int64_t>(bytes);
    }
    void Destroy() override {}

private:
    bool DoRead(int64_t offset, void* dst, size_t bytes) const override {
        std::memcpy(dst, data_ + offset, bytes);
        return true;
    }
    const uint8_t* data_;
};

// The bytes as a source read where they lie, or block by block.
struct EitherSource {
    EitherSource(const std::vector<uint8_t>& bytes, bool inPlace)
        : memory(bytes.data(), bytes.size()),
          blocks(bytes.data(), bytes.size()),
          source(inPlace ? static_cast<const pcd::Source*>(&memory) : &blocks) {}
    pcd::MemorySource memory;
    BlockSource blocks;
    const pcd::Source* source;
};

std::string Header(int plane, int row) {
    std::string h;
    for (int i = 1; i >= 0; --i) h += ((plane >> i) & 1) ? '1' : '0';
    for (int i = 12; i >= 0; --i) h += ((row >> i) & 1) ? '1' : '0';
    return h + "0";
}

TEST(PcdHuffman, TablesDecodeShortAndLongCodes) {
    // A complete code with 1-, 3-, 13- and 16-bit words.
    std::vector<Entry> entries = {
        {1, "0", 0},
        {2, "10", -1},
        {3, "110", 5},
        {13, "1110000000000", 127},
        {16, "1110000000001000", -128},
        {16, "1110000000001001", 42},
    };
    std::vector<uint8_t> raw = TableBytes(entries);
    HuffmanTable t;
    size_t used = 0;
    ASSERT_EQ(ParseHuffmanTable(raw.data(), raw.size(), &t, &used), PCD_OK);
    EXPECT_EQ(used, raw.size());
    EXPECT_EQ(t.entries, 6);
    EXPECT_EQ(t.maxLength, 16);

    std::string stream = kSync + Header(0, 5) + "0" + "10" + "110" + "1110000000000" +
                         "1110000000001000" + "1110000000001001" + "0";
    std::vector<uint8_t> bytes = Bits(stream);
    pcd::MemorySource src(bytes.data(), bytes.size());
    BitReader br;
    ASSERT_TRUE(br.Init(&src, 0));
    int plane = -1, row = -1;
    ASSERT_TRUE(br.NextRow(&plane, &row));
    EXPECT_EQ(plane, 0);
    EXPECT_EQ(row, 5);
    int8_t out[7];
    ASSERT_EQ(br.DecodeRow(t, out, 7), PCD_OK);
    const int8_t want[7] = {0, -1, 5, 127, -128, 42, 0};
    for (int i = 0; i < 7; ++i) EXPECT_EQ(out[i], want[i]) << i;
}

struct BadTable {
    const char* what;
    std::vector<Entry> entries;
    int16_t status;
};

class PcdHuffmanBad : public ::testing::TestWithParam<BadTable> {};

TEST_P(PcdHuffmanBad, IsRefused) {
    std::vector<uint8_t> raw = TableBytes(GetParam().entries);
    HuffmanTable t;
    size_t used = 0;
    EXPECT_EQ(ParseHuffmanTable(raw.data(), raw.size(), &t, &used), GetParam().status)
        << GetParam().what;
}

INSTANTIATE_TEST_SUITE_P(
    Tables, PcdHuffmanBad,
    ::testing::Values(
        BadTable{"a code of 17 bits", {{1, "0", 0}, {17, "1", 1}}, PCD_ERR_CORRUPT},
        BadTable{"the same code twice", {{2, "10", 0}, {2, "10", 1}}, PCD_ERR_CORRUPT},
        BadTable{"a short code prefix of another", {{1, "1", 0}, {3, "101", 1}}, PCD_ERR_CORRUPT},
        BadTable{"a short code prefix of a long one",
                 {{4, "1111", 0}, {14, "11110000000000", 1}},
                 PCD_ERR_CORRUPT},
        BadTable{"two long codes overlapping",
                 {{13, "0000000000001", 0}, {15, "000000000000100", 1}},
                 PCD_ERR_CORRUPT}));

TEST(PcdHuffman, TableRunningPastItsBytesIsTruncated) {
    std::vector<uint8_t> raw = TableBytes({{1, "0", 0}, {1, "1", 1}});
    HuffmanTable t;
    size_t used = 0;
    EXPECT_EQ(ParseHuffmanTable(raw.data(), raw.size() - 1, &t, &used), PCD_ERR_TRUNCATED);
    EXPECT_EQ(ParseHuffmanTable(raw.data(), 0, &t, &used), PCD_ERR_TRUNCATED);
}

TEST(PcdHuffman, SyncIsFoundAfterFillerAtAnyBitPosition) {
    HuffmanTable t;
    std::vector<uint8_t> raw = TableBytes({{1, "0", 3}, {1, "1", -3}});
    size_t used = 0;
    ASSERT_EQ(ParseHuffmanTable(raw.data(), raw.size(), &t, &used), PCD_OK);
    for (const std::string& filler :
         {std::string(""), std::string("0"), std::string(22, '1') + "0", std::string("10101"),
          std::string("0") + std::string(10, '1'),
          std::string(22, '1') + "0" + std::string(300, '1'), std::string(1001, '0')}) {
        std::string stream = filler + kSync + Header(3, 4097) + "0110";
        std::vector<uint8_t> bytes = Bits(stream);
        pcd::MemorySource src(bytes.data(), bytes.size());
        BitReader br;
        ASSERT_TRUE(br.Init(&src, 0));
        int plane = -1, row = -1;
        // Filler without 23 ones and a zero in it; ones run into the sync.
        ASSERT_TRUE(br.NextRow(&plane, &row)) << filler.size();
        EXPECT_EQ(plane, 3);
        EXPECT_EQ(row, 4097);
        int8_t out[4];
        ASSERT_EQ(br.DecodeRow(t, out, 4), PCD_OK);
        EXPECT_EQ(out[0], 3);
        EXPECT_EQ(out[1], -3);
        EXPECT_EQ(out[2], -3);
        EXPECT_EQ(out[3], 3);
    }
}

TEST(PcdHuffman, StreamEndsAreReported) {
    HuffmanTable t;
    std::vector<uint8_t> raw = TableBytes({{1, "0", 0}, {2, "10", 1}});  // "11" is no code
    size_t used = 0;
    ASSERT_EQ(ParseHuffmanTable(raw.data(), raw.size(), &t, &used), PCD_OK);
    // No sync at all.
    std::vector<uint8_t> none = Bits(std::string(200, '1'));
    pcd::MemorySource s0(none.data(), none.size());
    BitReader br;
    ASSERT_TRUE(br.Init(&s0, 0));
    int plane, row;
    EXPECT_FALSE(br.NextRow(&plane, &row));
    // Codes running past the end of the source.
    std::vector<uint8_t> shortRow = Bits(kSync + Header(0, 0) + "00000000");
    pcd::MemorySource s1(shortRow.data(), shortRow.size());
    ASSERT_TRUE(br.Init(&s1, 0));
    ASSERT_TRUE(br.NextRow(&plane, &row));
    int8_t out[64];
    EXPECT_EQ(br.DecodeRow(t, out, 64), PCD_ERR_TRUNCATED);
    // A pattern that is no code.
    std::vector<uint8_t> bad = Bits(kSync + Header(0, 0) + "0011" + std::string(64, '0'));
    pcd::MemorySource s2(bad.data(), bad.size());
    ASSERT_TRUE(br.Init(&s2, 0));
    ASSERT_TRUE(br.NextRow(&plane, &row));
    EXPECT_EQ(br.DecodeRow(t, out, 8), PCD_ERR_CORRUPT);
}

// One reader taken from a source read in place to one read block by block
// and back, started anywhere up to past the end: the same codes, status
// and position from both.
TEST(PcdHuffman, AReaderGivesTheSameFromEitherSourceUpToPastTheEnd) {
    std::vector<uint8_t> bytes(100);
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(i * 37 + 11);
    HuffmanTable t;
    std::vector<uint8_t> raw = TableBytes({{1, "0", -1}, {2, "10", 2}, {2, "11", 3}});
    size_t used = 0;
    ASSERT_EQ(ParseHuffmanTable(raw.data(), raw.size(), &t, &used), PCD_OK);
    const EitherSource inPlace(bytes, true), blocks(bytes, false);
    BitReader mixed;
    for (int64_t start : {int64_t{0}, int64_t{13}, int64_t{400}, int64_t{790}, int64_t{799},
                          int64_t{800}, int64_t{805}, int64_t{900}}) {
        for (int count : {1, 40, 400}) {
            SCOPED_TRACE(testing::Message() << count << " codes from bit " << start);
            std::vector<int8_t> want(static_cast<size_t>(count)), got[2];
            BitReader alone;
            ASSERT_TRUE(alone.Init(blocks.source, start, BitReader::kRowsBufferBytes));
            const int16_t st = alone.DecodeRow(t, want.data(), count);
            for (int k = 0; k < 2; ++k) {
                got[k].resize(static_cast<size_t>(count));
                ASSERT_TRUE(mixed.Init(k == 0 ? inPlace.source : blocks.source, start));
                ASSERT_EQ(mixed.BitPosition(), start);
                ASSERT_EQ(mixed.DecodeRow(t, got[k].data(), count), st) << k;
                EXPECT_EQ(mixed.BitPosition(), alone.BitPosition()) << k;
                EXPECT_EQ(mixed.Overrun(), alone.Overrun()) << k;
                if (st == PCD_OK) {
                    EXPECT_TRUE(got[k] == want) << k;
                }
            }
        }
    }
}

TEST(PcdHuffman, ReaderStartsAtAnyBit) {
    std::vector<uint8_t> bytes = {0x12, 0x34, 0x56, 0x78, 0x9A};
    pcd::MemorySource src(bytes.data(), bytes.size());
    HuffmanTable t;
    std::vector<uint8_t> raw = TableBytes({{1, "0", 0}, {1, "1", 1}});
    size_t used = 0;
    ASSERT_EQ(ParseHuffmanTable(raw.data(), raw.size(), &t, &used), PCD_OK);
    const uint64_t all = 0x123456789AULL;
    for (int start = 0; start < 32; ++start) {
        BitReader br;
        ASSERT_TRUE(br.Init(&src, start));
        EXPECT_EQ(br.BitPosition(), start);
        int8_t out[8];
        ASSERT_EQ(br.DecodeRow(t, out, 8), PCD_OK);
        for (int i = 0; i < 8; ++i)
            EXPECT_EQ(out[i], static_cast<int8_t>((all >> (39 - start - i)) & 1)) << start;
        EXPECT_EQ(br.BitPosition(), start + 8);
    }
}

// A random prefix code: leaves of a random binary tree of depth at most
// 16, each a code with a random value; `dropped` leaves are left out of the
// table, so their patterns are no code.
struct RandomCode {
    std::vector<Entry> codes;
    std::vector<std::string> dropped;
};

RandomCode MakeCode(std::mt19937& rng, int leaves, int drop) {
    std::vector<std::string> tree = {"0", "1"};
    while (static_cast<int>(tree.size()) < leaves) {
        const size_t k = rng() % tree.size();
        if (tree[k].size() >= 16)
            continue;
        const std::string s = tree[k];
        tree[k] = s + "0";
        tree.push_back(s + "1");
    }
    RandomCode code;
    for (size_t k = 0; k < tree.size(); ++k) {
        if (static_cast<int>(k) < drop)
            code.dropped.push_back(tree[k]);
        else
            code.codes.push_back(
                {static_cast<int>(tree[k].size()), tree[k], static_cast<int>(rng() % 256) - 128});
    }
    return code;
}

// The decoder as the format states it, a bit at a time: codes from bit
// `at` of `bits` (zero past the end); stops at a pattern that is no code.
struct Reference {
    std::vector<int8_t> out;
    size_t end = 0;
    int16_t status = PCD_OK;
};

Reference DecodeByBits(const RandomCode& code, const std::string& bits, size_t at, int count) {
    std::map<std::string, int> values;
    for (const Entry& e : code.codes) values[e.code] = e.value;
    Reference r;
    for (int i = 0; i < count && r.status == PCD_OK; ++i) {
        std::string word;
        auto found = values.end();
        while (found == values.end() && word.size() < 16) {
            word += at + word.size() < bits.size() ? bits[at + word.size()] : '0';
            found = values.find(word);
        }
        if (found == values.end()) {
            r.status = PCD_ERR_CORRUPT;
            break;
        }
        r.out.push_back(static_cast<int8_t>(found->second));
        at += word.size();
    }
    r.end = at;
    if (r.end > (bits.size() + 7) / 8 * 8)
        r.status = PCD_ERR_TRUNCATED;
    return r;
}

// Rows of random codes (now and then a pattern that is no code) decoded
// one after another by one reader from a random bit, readers with buffers
// of `buffer` bytes; every row's length, and the stream's end inside the
// last row, taken at random.
void ExpectRowsAsDecodedByBits(std::mt19937& rng, const RandomCode& code, int maxRow, size_t buffer,
                               bool inPlace) {
    std::vector<uint8_t> raw = TableBytes(code.codes);
    HuffmanTable t;
    size_t used = 0;
    ASSERT_EQ(ParseHuffmanTable(raw.data(), raw.size(), &t, &used), PCD_OK);
    const size_t start = rng() % 64;
    std::string bits(start, '1');
    std::vector<int> rows;
    for (int r = 0; r < 12; ++r) {
        const int n = 1 + static_cast<int>(rng() % maxRow);
        rows.push_back(n);
        for (int i = 0; i < n; ++i) {
            if (!code.dropped.empty() && rng() % 4096 == 0)
                bits += code.dropped[rng() % code.dropped.size()];
            else
                bits += code.codes[rng() % code.codes.size()].code;
        }
    }
    bits.resize(bits.size() - rng() % 200 % bits.size());  // the file ends early
    const std::vector<uint8_t> bytes = Bits(bits);
    const EitherSource either(bytes, inPlace);
    const pcd::Source& src = *either.source;
    BitReader br;
    ASSERT_TRUE(br.Init(&src, static_cast<int64_t>(start), buffer));
    size_t at = start;
    std::vector<size_t> starts;  // of the rows up to the first that fails
    for (size_t r = 0; r < rows.size(); ++r) {
        SCOPED_TRACE(testing::Message() << "row " << r << " of " << rows[r] << " codes");
        starts.push_back(at);
        const Reference want = DecodeByBits(code, bits, at, rows[r]);
        std::vector<int8_t> out(static_cast<size_t>(rows[r]));
        const int16_t st = br.DecodeRow(t, out.data(), rows[r]);
        ASSERT_EQ(st, want.status);
        if (st != PCD_OK)
            break;  // the rest of the row is undefined
        ASSERT_EQ(br.BitPosition(), static_cast<int64_t>(want.end));
        ASSERT_TRUE(out == want.out);
        at = want.end;
    }
    // Each row with the one after it (and the first), side by side.
    BitReader pair[2];
    for (size_t r = 0; r < starts.size(); ++r) {
        const size_t other = r + 1 < starts.size() ? r + 1 : 0;
        SCOPED_TRACE(testing::Message() << "rows " << r << " and " << other << " side by side");
        const size_t which[2] = {r, other};
        std::vector<int8_t> out[2];
        BitReader::RowCodes codes[2];
        for (int k = 0; k < 2; ++k) {
            ASSERT_TRUE(pair[k].Init(&src, static_cast<int64_t>(starts[which[k]]), buffer));
            out[k].resize(static_cast<size_t>(rows[which[k]]));
            codes[k] = {&pair[k], &t, out[k].data(), rows[which[k]], -1};
        }
        BitReader::DecodeRowPair(codes[0], codes[1]);
        for (int k = 0; k < 2; ++k) {
            const Reference want = DecodeByBits(code, bits, starts[which[k]], rows[which[k]]);
            ASSERT_EQ(codes[k].status, want.status) << k;
            if (want.status != PCD_OK)
                continue;
            ASSERT_EQ(pair[k].BitPosition(), static_cast<int64_t>(want.end)) << k;
            ASSERT_TRUE(out[k] == want.out) << k;
        }
    }
}

// Every way to take the multi-code table's path, alone and for two rows
// side by side: short and long codes, rows that end inside a table
// entry's codes, codes that straddle the buffer's end (of either size)
// and the file's, and patterns that are no code.
TEST(PcdHuffman, RowsDecodeAsABitAtATimeDecoderDecodesThem) {
    std::mt19937 rng(7);
    struct Shape {
        const char* what;
        int leaves, drop, maxRow;
        size_t buffer = BitReader::kBufferBytes;
    } shapes[] = {
        {"a single code", 1, 0, 40},
        {"two 1-bit codes", 2, 0, 3000},
        {"short codes", 5, 0, 3000},
        {"short codes, one missing", 6, 1, 3000},
        {"many codes up to 16 bits", 200, 0, 3000},
        {"many codes, some missing", 200, 20, 300},
        {"short rows", 12, 0, 25},
        {"rows past the buffer's 64 KiB", 256, 0, 20000},
        {"rows past the 16 KiB buffer of rows side by side", 256, 0, 20000,
         BitReader::kRowsBufferBytes},
    };
    for (const Shape& s : shapes) {
        SCOPED_TRACE(s.what);
        for (int trial = 0; trial < (s.maxRow > 3000 ? 3 : 20); ++trial) {
            RandomCode code;
            if (s.leaves == 1)
                code.codes = {{1 + static_cast<int>(rng() % 16), "", 77}};
            else
                code = MakeCode(rng, s.leaves, s.drop);
            if (s.leaves == 1)
                code.codes[0].code = std::string(static_cast<size_t>(code.codes[0].length), '0');
            for (bool inPlace : {false, true}) {
                SCOPED_TRACE(inPlace ? "read in place" : "read block by block");
                ExpectRowsAsDecodedByBits(rng, code, s.maxRow, s.buffer, inPlace);
            }
        }
    }
}

TEST(PcdHuffman, CompleteEightBitTableDecodesEveryByte) {
    std::vector<Entry> entries;
    for (int v = 0; v < 256; ++v) {
        std::string code;
        for (int b = 7; b >= 0; --b) code += ((v >> b) & 1) ? '1' : '0';
        entries.push_back({8, code, v - 128});
    }
    std::vector<uint8_t> raw = TableBytes(entries);
    HuffmanTable t;
    size_t used = 0;
    ASSERT_EQ(ParseHuffmanTable(raw.data(), raw.size(), &t, &used), PCD_OK);
    std::vector<uint8_t> bytes(100000);
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(i * 7 + i / 256);
    pcd::MemorySource src(bytes.data(), bytes.size());
    BitReader br;
    ASSERT_TRUE(br.Init(&src, 0));
    std::vector<int8_t> out(bytes.size());
    ASSERT_EQ(br.DecodeRow(t, out.data(), static_cast<int>(out.size())), PCD_OK);
    for (size_t i = 0; i < bytes.size(); ++i)
        ASSERT_EQ(out[i], static_cast<int8_t>(bytes[i] - 128)) << i;
    EXPECT_EQ(br.DecodeRow(t, out.data(), 1), PCD_ERR_TRUNCATED);
}

// A stream of rows of all three planes, with filler, runs of an all-ones
// code (false syncs inside rows), now and then a pattern that is no code
// or a row cut short: read row by row by NextRow and DecodeRow, and again
// with RowAhead deciding each row; both must give the same everywhere.
TEST(PcdHuffman, RowsDecodedWithTheNextBesideThemAreAsAlone) {
    std::mt19937 rng(11);
    for (int trial = 0; trial < 30; ++trial) {
        SCOPED_TRACE(testing::Message() << "trial " << trial);
        const RandomCode code = MakeCode(rng, 3 + static_cast<int>(rng() % 60), 1);
        // The tree's rightmost leaf is all ones: enough of it in a row
        // looks like a sync.
        std::string ones;
        for (const Entry& e : code.codes)
            if (e.code.find('0') == std::string::npos)
                ones = e.code;
        ASSERT_FALSE(ones.empty());
        std::string run;
        while (run.size() < 30) run += ones;
        std::vector<uint8_t> raw = TableBytes(code.codes);
        HuffmanTable t;
        size_t used = 0;
        ASSERT_EQ(ParseHuffmanTable(raw.data(), raw.size(), &t, &used), PCD_OK);
        const int width = 2 * (1 + static_cast<int>(rng() % 400));
        std::string bits;
        for (int r = 0; r < 40; ++r) {
            bits += std::string(rng() % 3 == 0 ? rng() % 40 : 0, '0') + kSync;
            const int plane = r % 3 == 0 ? 0 : 2 + static_cast<int>(rng() % 2);
            bits += Header(plane, r);
            const int n = plane == 0 ? width : width / 2;
            const int cut = rng() % 10 == 0 ? static_cast<int>(rng() % n) : n;
            for (int i = 0; i < cut; ++i) {
                if (rng() % 3000 == 0) {
                    bits += code.dropped[0];
                } else if (rng() % 50 == 0) {
                    bits += run;
                    i += static_cast<int>(run.size() / ones.size()) - 1;
                } else {
                    bits += code.codes[rng() % code.codes.size()].code;
                }
            }
        }
        const std::vector<uint8_t> bytes = Bits(bits);
        const EitherSource either(bytes, trial % 2 == 0);
        const pcd::Source& src = *either.source;
        const HuffmanTable* tables[3] = {&t, &t, &t};
        pcd::RowAhead ahead;
        ASSERT_TRUE(ahead.Init(&src, width, tables));
        BitReader alone, beside;
        ASSERT_TRUE(alone.Init(&src, 0));
        ASSERT_TRUE(beside.Init(&src, 0));
        for (;;) {
            int plane = -1, row = -1, plane2 = -1, row2 = -1;
            const bool more = alone.NextRow(&plane, &row);
            ASSERT_EQ(beside.NextRow(&plane2, &row2), more);
            if (!more)
                break;
            ASSERT_EQ(plane2, plane);
            ASSERT_EQ(row2, row);
            ASSERT_EQ(beside.BitPosition(), alone.BitPosition());
            SCOPED_TRACE(testing::Message() << "row " << row);
            const int n = plane == 0 ? width : width / 2;
            std::vector<int8_t> a(static_cast<size_t>(n)), b(static_cast<size_t>(n));
            const int16_t st = alone.DecodeRow(t, a.data(), n);
            ASSERT_EQ(ahead.Decode(beside, t, b.data(), n), st);
            ASSERT_EQ(beside.BitPosition(), alone.BitPosition());
            if (st == PCD_OK) {
                ASSERT_TRUE(a == b);
            }
        }
    }
}

// The quick look finds the row NextRow finds after codes and short filler
// at every bit alignment, also where ones before the sync lengthen its run
// and where the sync straddles the reader's blocks.
TEST(PcdHuffman, QuickLookFindsTheRowAfterCodes) {
    std::mt19937 rng(5);
    for (int trial = 0; trial < 200; ++trial) {
        std::string before;
        // Some syncs where the reader's first 64 KiB block ends.
        const int n = trial < 24 ? 65536 * 8 - 40 + trial * 3 : static_cast<int>(rng() % 3000);
        for (int i = 0; i < n; ++i) before += rng() % 3 == 0 ? '1' : '0';
        before += std::string(rng() % 12, '1');  // a run of ones into the sync
        const std::string stream =
            before + kSync + Header(2, trial) + "0101" + kSync + Header(0, 1);
        const std::vector<uint8_t> bytes = Bits(stream);
        for (bool inPlace : {false, true}) {
            SCOPED_TRACE(inPlace ? "read in place" : "read block by block");
            const EitherSource either(bytes, inPlace);
            BitReader slow, quick;
            ASSERT_TRUE(slow.Init(either.source, 0));
            ASSERT_TRUE(quick.Init(either.source, 0));
            int plane = -1, row = -1, plane2 = -1, row2 = -1;
            ASSERT_TRUE(slow.NextRow(&plane, &row));
            ASSERT_TRUE(quick.FindRowNear(0, static_cast<int64_t>(stream.size()), &plane2, &row2))
                << trial;
            EXPECT_EQ(plane2, plane);
            EXPECT_EQ(row2, row);
            EXPECT_EQ(quick.BitPosition(), slow.BitPosition());
            EXPECT_FALSE(quick.FindRowNear(0, static_cast<int64_t>(before.size()), &plane2, &row2));
        }
    }
}

}  // namespace

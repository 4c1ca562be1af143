// hostile_helpers.h - reading damaged files through the library.
#ifndef ZUZ_TESTS_PCDLIB_HOSTILE_HELPERS_H
#define ZUZ_TESTS_PCDLIB_HOSTILE_HELPERS_H

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "bytes.h"
#include "format.h"
#include "internal.h"
#include "tests/pcdlib/fixtures.h"

namespace pcdtest {

inline constexpr int kSector = 2048;

inline bool IsFailure(int16_t st) {
    return st >= 3000 && st <= 3005;
}

// The whole image at one level and colour, or the status.
struct LevelRead {
    int16_t status = 0;
    std::vector<uint8_t> pixels;
};

// Opens `bytes` (copied into a block of exactly its size) and reads every
// level the library reports in every colour code. Statuses other than 0 or
// 3000-3005 fail the test; so does memory left behind.
struct Outcome {
    int16_t open = 0;
    uint32_t mask = 0;
    LevelRead read[6][4];
};

inline Outcome ReadEverything(const std::vector<uint8_t>& bytes, bool allColours = true) {
    Outcome o;
    const int64_t before = pcd::BytesInUse();
    std::unique_ptr<uint8_t[]> block(new uint8_t[bytes.size() + (bytes.empty() ? 1 : 0)]);
    if (!bytes.empty())
        std::memcpy(block.get(), bytes.data(), bytes.size());
    PcdImage im = 0;
    o.open = pcd::OpenMemoryImage(block.get(), bytes.size(), &im);
    EXPECT_TRUE(o.open == 0 || IsFailure(o.open)) << o.open;
    if (o.open == 0) {
        uint16_t count = 0;
        EXPECT_EQ(PcdGetResolutions(im, &o.mask, &count), 0);
        for (int level = 1; level <= 5; ++level) {
            if ((o.mask & (1u << level)) == 0) {
                EXPECT_EQ(PcdSetResolution(im, static_cast<int16_t>(level)), PCD_ERR_ARGUMENT);
                continue;
            }
            // RGB first: the chroma it decodes serves the other codes.
            for (int16_t colour : {PCD_RGB, PCD_GRAY, PCD_YCC, PCD_PREVIEW}) {
                if (!allColours && colour != PCD_YCC)
                    continue;
                LevelRead& r = o.read[level][colour];
                r.status = pcdtest::ReadWhole(im, static_cast<int16_t>(level), colour, &r.pixels);
                EXPECT_TRUE(r.status == 0 || IsFailure(r.status))
                    << "level " << level << " colour " << colour << ": " << r.status;
            }
        }
        PcdPreview pv = 0;
        PcdSetResolution(im, PCD_RES_PREVIEW);
        int16_t st = PcdMakePreview(im, 0, &pv);
        EXPECT_TRUE(st == 0 || IsFailure(st)) << st;
        if (st == 0) {
            EXPECT_EQ(PcdFreePreview(pv), 0);
        }
        EXPECT_EQ(PcdClose(im), 0);
    }
    EXPECT_EQ(pcd::BytesInUse(), before) << "memory left behind";
    return o;
}

// A small fixture: smooth planes make short coded streams.
inline const pcdw::Encoded& Small() {
    static const pcdw::Encoded enc = [] {
        pcdw::YccPlanes p = pcdtest::MakePlanes();
        for (size_t i = 0; i < p.y.size(); ++i) p.y[i] = static_cast<uint8_t>(40 + (i % 3072) / 24);
        pcdw::Encoded e;
        std::string error;
        pcdw::WriterOptions opt;
        EXPECT_TRUE(pcdw::EncodeYcc(p, opt, &e, &error)) << error;
        return e;
    }();
    return enc;
}

inline int64_t Base16Sector(const std::vector<uint8_t>& f) {
    return pcd::ReadU16(f.data() + 0xE03);
}

inline const Outcome& Reference() {
    static const Outcome ref = ReadEverything(Small().file, false);
    return ref;
}

// The library's outcome for the file cut after `sectors` sectors.
inline void CheckTruncated(int64_t sectors) {
    const std::vector<uint8_t>& full = Small().file;
    const Outcome& ref = Reference();
    std::vector<uint8_t> cut(full.begin(), full.begin() + sectors * kSector);
    Outcome o = ReadEverything(cut, false);
    const int64_t s16 = Base16Sector(full);
    if (sectors * kSector < 0x807) {
        EXPECT_EQ(o.open, PCD_ERR_FORMAT);
        return;
    }
    if (sectors < 4 + 18) {
        EXPECT_EQ(o.open, PCD_ERR_TRUNCATED);
        return;
    }
    ASSERT_EQ(o.open, 0);
    // Uncoded levels: present exactly when complete, then identical.
    const int64_t ends[4] = {0, 22, 95, 384};
    for (int level = 1; level <= 3; ++level) {
        const bool present = sectors >= ends[level];
        EXPECT_EQ((o.mask >> level) & 1, present ? 1u : 0u) << "level " << level;
        if (present) {
            EXPECT_EQ(o.read[level][PCD_YCC].status, 0);
            EXPECT_EQ(o.read[level][PCD_YCC].pixels, ref.read[level][PCD_YCC].pixels);
        }
    }
    // Coded levels: either absent, or a read that fails with 3003 until the
    // whole stream is in, and then identical.
    for (int level = 4; level <= 5; ++level) {
        if ((o.mask & (1u << level)) == 0)
            continue;
        const LevelRead& r = o.read[level][PCD_YCC];
        if (r.status == 0) {
            EXPECT_EQ(r.pixels, ref.read[level][PCD_YCC].pixels) << "level " << level;
            if (level == 4) {
                EXPECT_GE(sectors, s16 - 1);
            }
        } else {
            EXPECT_EQ(r.status, PCD_ERR_TRUNCATED) << "level " << level << " at " << sectors;
        }
    }
}

// Bit offsets of the 16-bit row headers (just after each sync) of the
// stream that starts at `startByte`.
inline std::vector<int64_t> RowHeaderBits(const std::vector<uint8_t>& f, size_t startByte) {
    std::vector<int64_t> at;
    uint32_t window = 0;
    for (int64_t bit = static_cast<int64_t>(startByte) * 8;
         bit < static_cast<int64_t>(f.size()) * 8; ++bit) {
        window = ((window << 1) | ((f[bit >> 3] >> (7 - (bit & 7))) & 1u)) & 0xFFFFFFu;
        if (window == 0xFFFFFE) {
            at.push_back(bit + 1);
            window = 0;
        }
    }
    return at;
}

inline void PutBits(std::vector<uint8_t>& f, int64_t bit, uint32_t value, int count) {
    for (int i = 0; i < count; ++i, ++bit) {
        const uint8_t mask = static_cast<uint8_t>(0x80u >> (bit & 7));
        if ((value >> (count - 1 - i)) & 1u)
            f[bit >> 3] |= mask;
        else
            f[bit >> 3] &= static_cast<uint8_t>(~mask);
    }
}

}  // namespace pcdtest

#endif

// Files laid out as real discs may lay them out, read by this library and
// by FFmpeg (whose decoder was made against real discs). Each variation
// keeps the pixels of the file it comes from. At every level: when FFmpeg
// decodes a variation, so must we, to the same pixels within the oracle's
// tolerance (ffmpeg_oracle.h), and exactly to the writer's model; when we
// refuse it, FFmpeg refuses it too, or the table says why we may.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <tuple>
#include <vector>

#include "tests/pcdlib/ffmpeg_oracle.h"
#include "tests/pcdlib/fixtures.h"
#include "tests/pcdlib/layouts.h"

namespace {

using File = std::vector<uint8_t>;

uint16_t U16At(const File& f, size_t at) {
    return static_cast<uint16_t>((f[at] << 8) | f[at + 1]);
}
void PutU16(File& f, size_t at, int v) {
    f[at] = static_cast<uint8_t>(v >> 8);
    f[at + 1] = static_cast<uint8_t>(v);
}

constexpr size_t kStop4Base = 0xE03;
constexpr size_t kStop16Base = 0xE05;
constexpr size_t kStopIpe = 0xE07;
constexpr size_t kInterleave = 0xE09;
constexpr size_t kSector = 2048;

void AddToStops(File& f, int delta) {
    for (size_t at : {kStop4Base, kStop16Base, kStopIpe}) PutU16(f, at, U16At(f, at) + delta);
}

void ZeroStops(File& f) {
    for (size_t at : {kStop4Base, kStop16Base, kStopIpe}) PutU16(f, at, 0);
}

// Sectors 0-2 as ImageMagick writes them: sector 0 with the 0xFF run and a
// few ICA bytes but no copy of the attributes, the signature and a version
// byte, every other field zero (attributes byte 0: no rotation, "BASE
// only"; no sector stops).
void MinimalHeader(File& f) {
    std::memset(f.data(), 0, 3 * kSector);
    std::memset(f.data(), 0xFF, 0x20);
    const std::pair<size_t, uint8_t> ica[] = {
        {0x20, 0x0E}, {0x2C, 0x01}, {0x30, 0x05}, {0x3C, 0x0A}, {0x64, 0x01}};
    for (auto [at, value] : ica) std::memset(f.data() + at, value, 4);
    std::memcpy(f.data() + 0x800, "PCD_IPI\x06", 8);
}

// Sector 0 keeps its 0xFF run and ICA bytes; the attributes' copy is gone.
void NoSector0Attributes(File& f) {
    std::memset(f.data() + 0x40, 0, kSector - 0x40);
}

struct Variation {
    const char* name;
    pcdw::StreamLayout layout;
    bool neutral;  // a neutral picture: BASE*16 chroma residuals all zero
    std::function<void(File&)> patch;
    // Levels (bit n: level n) at which FFmpeg's pixels may differ from
    // ours, and what it is seen to do there; ours must still be the
    // writer's.
    uint32_t ffmpegMisreads = 0;
    const char* ffmpegDoes = nullptr;
    // Levels at which we may refuse what FFmpeg decodes, and why.
    uint32_t mayRefuse = 0;
    const char* why = nullptr;
};

constexpr uint32_t kCodedLevels = (1u << 4) | (1u << 5);

std::vector<Variation> Variations() {
    using pcdw::TableShape;
    return {
        {"as written", {}, false, nullptr},
        {"7 filler bits before each sync",
         {.fillerBits = 7},
         false,
         nullptr,
         kCodedLevels,
         "misreads BASE*4 and refuses BASE*16 unless the filler is whole bytes"},
        {"5 filler bytes before each sync", {.fillerBits = 40}, false, nullptr},
        {"3 sectors of padding after each coded level", {.paddingSectors = 3}, false, nullptr},
        {"padding, sector stops zero", {.paddingSectors = 3}, false, ZeroStops},
        {"sector stops one too high", {}, false, [](File& f) { AddToStops(f, 1); }},
        {"sector stops one too low", {}, false, [](File& f) { AddToStops(f, -1); }},
        {"sector stops zero", {}, false, ZeroStops},
        {"interleave ratio 0", {}, false, [](File& f) { f[kInterleave] = 0; }},
        {"minimal header (as ImageMagick writes)", {}, false, MinimalHeader},
        {"sector 0 without the attributes' copy", {}, false, NoSector0Attributes},
        {"single-entry chroma tables (a neutral picture)", {}, true, nullptr},
        {"complete 8-bit tables",
         {.tables = TableShape::kComplete8Bit},
         false,
         nullptr,
         kCodedLevels,
         "misreads rows that hold the all-ones code (here the residual 0)"},
        {"rows of each plane bottom first",
         {.rowOrder = pcdw::RowOrder::kDescending},
         false,
         nullptr},
        {"BASE*16 chroma rows among the luma rows",
         {.rowOrder = pcdw::RowOrder::kInterleaved},
         false,
         nullptr},
    };
}

int16_t OurYcc(const std::string& path, int level, std::vector<uint8_t>* ycc) {
    PcdImage im = 0;
    int16_t st = PcdOpen(path.c_str(), &im);
    if (st == PCD_OK) {
        uint32_t mask = 0;
        uint16_t count = 0;
        st = PcdGetResolutions(im, &mask, &count);
        if (st == PCD_OK && (mask & (1u << level)) == 0)
            st = PCD_ERR_ARGUMENT;  // the level is not held
        if (st == PCD_OK)
            st = pcdtest::ReadWhole(im, static_cast<int16_t>(level), PCD_YCC, ycc);
        PcdClose(im);
    }
    return st;
}

int16_t OurGray(const std::string& path, int level, std::vector<uint8_t>* gray) {
    PcdImage im = 0;
    int16_t st = PcdOpen(path.c_str(), &im);
    if (st == PCD_OK) {
        st = pcdtest::ReadWhole(im, static_cast<int16_t>(level), PCD_GRAY, gray);
        PcdClose(im);
    }
    return st;
}

// A gray read of a coded level on a fresh image (luma rows only) gives
// what it gives on the file as written, when the YCC read succeeds.
void ExpectGrayAsWritten(const std::string& path, int level, bool neutral, int16_t yccStatus) {
    static std::map<std::pair<bool, int>, std::vector<uint8_t>> written;
    auto it = written.find({neutral, level});
    if (it == written.end()) {
        pcdtest::TempFile plain(pcdtest::LayoutFile({}, neutral).file);
        std::vector<uint8_t> gray;
        ASSERT_EQ(OurGray(plain.path(), level, &gray), PCD_OK);
        it = written.emplace(std::make_pair(neutral, level), gray).first;
    }
    std::vector<uint8_t> gray;
    const int16_t st = OurGray(path, level, &gray);
    if (yccStatus != PCD_OK)
        return;
    ASSERT_EQ(st, PCD_OK) << "a gray read fails where the YCC read succeeds";
    EXPECT_TRUE(gray == it->second) << "gray pixels differ from the file as written";
}

TEST(PcdlibLeniency, VariationsFfmpegDecodesWeDecodeToTheSamePixels) {
    if (!pcdtest::HaveFfmpegPhotocd())
        GTEST_SKIP() << "ffmpeg with the photocd decoder is not installed";
    std::printf("%-46s level  FFmpeg   ours\n", "variation");
    for (const Variation& v : Variations()) {
        SCOPED_TRACE(v.name);
        const pcdw::Encoded& enc = pcdtest::LayoutFile(v.layout, v.neutral);
        File bytes = enc.file;
        if (v.patch)
            v.patch(bytes);
        pcdtest::TempFile file(bytes);
        for (int level = 1; level <= 5; ++level) {
            SCOPED_TRACE("level " + std::to_string(level));
            std::vector<uint8_t> yuv, ycc;
            const bool ffmpeg = pcdtest::FfmpegYuv(file.path(), level, &yuv);
            const int16_t ours = OurYcc(file.path(), level, &ycc);
            std::printf("%-46s %5d  %-7s  %s\n", v.name, level, ffmpeg ? "decodes" : "refuses",
                        ours == PCD_OK ? "decodes" : ("status " + std::to_string(ours)).c_str());
            if (level >= 4)
                ExpectGrayAsWritten(file.path(), level, v.neutral, ours);
            if (ours == PCD_OK) {
                EXPECT_TRUE(ycc == pcdw::ExpectedYcc(enc, level)) << "not the writer's pixels";
                if (ffmpeg && (v.ffmpegMisreads & (1u << level)) == 0) {
                    const pcdtest::YuvDifference d = pcdtest::CompareYuv(yuv, ycc, level);
                    EXPECT_LE(d.luma, pcdtest::kFfmpegLumaDiffs);
                    EXPECT_EQ(d.chroma, 0);
                }
            } else if (ffmpeg) {
                EXPECT_TRUE((v.mayRefuse & (1u << level)) != 0)
                    << "FFmpeg decodes what we refuse with status " << ours;
            }
        }
    }
}

}  // namespace

// Independent readers as oracles: FFmpeg's "photocd" decoder and
// ImageMagick (/usr/bin/convert; /usr/local/bin/convert is not it).
//
// Tolerances:
// - FFmpeg: see ffmpeg_oracle.h.
// - ImageMagick converts Photo YCC with its own transform, not the common
//   8-bit decoding: its RGB is the common decoding divided by 1.3584
//   (R = Y + 1.3409 (C2 - 137), G = Y - 0.3168 (C1 - 156) - 0.6825 (C2 -
//   137), B = Y + 1.6327 (C1 - 156), clipped; measured on BASE files to
//   within 0.6 before rounding). Neutral images: its gray must be within 1
//   of our Y (it rounds the brightest values up by one), and one Y must
//   always give the same gray. Colour images: its RGB within 2 of that
//   transform applied to our raw YCC (rounding, and the one of the gray),
//   but for at most 1 sample in 100,000 within 3 (seen: 3 of 4.7 million
//   at BASE*4, next to the sharpest edges).
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "tests/pcdlib/ffmpeg_oracle.h"
#include "tests/pcdlib/fixtures.h"

namespace {

const char* kConvert = "/usr/bin/convert";

bool HaveConvert() {
    return access(kConvert, X_OK) == 0;
}

using pcdtest::HaveFfmpegPhotocd;
using pcdtest::Slurp;
using pcdtest::TempName;

// Our raw YCC at a level.
std::vector<uint8_t> OurYcc(const std::string& path, int level) {
    PcdImage im = 0;
    std::vector<uint8_t> ycc;
    EXPECT_EQ(PcdOpen(path.c_str(), &im), PCD_OK);
    EXPECT_EQ(pcdtest::ReadWhole(im, static_cast<int16_t>(level), PCD_YCC, &ycc), PCD_OK);
    PcdClose(im);
    return ycc;
}

// Compares ImageMagick's gray reading of a neutral image with our Y.
void ExpectImageMagickGrayMatches(const std::string& pcd, int level) {
    SCOPED_TRACE("level " + std::to_string(level));
    const std::string out = TempName(".gray");
    const std::string cmd = std::string(kConvert) + " '" + pcd + "[" + std::to_string(level) +
                            "]' -colorspace Gray -depth 8 gray:" + out + " 2>&1";
    ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
    const std::vector<uint8_t> gray = Slurp(out);
    unlink(out.c_str());
    const std::vector<uint8_t> ycc = OurYcc(pcd, level);
    ASSERT_EQ(gray.size() * 3, ycc.size());
    std::map<int, int> mapping;
    for (size_t i = 0; i < gray.size(); ++i) {
        const int y = ycc[3 * i];
        ASSERT_EQ(ycc[3 * i + 1], 156);
        ASSERT_EQ(ycc[3 * i + 2], 137);
        ASSERT_LE(std::abs(gray[i] - y), 1) << "pixel " << i;
        auto [it, fresh] = mapping.emplace(y, gray[i]);
        ASSERT_EQ(it->second, gray[i]) << "Y " << y << " read two ways";
    }
}

// ImageMagick's reading of a Photo YCC pixel (see the tolerances above).
void ImageMagickRgb(int y, int c1, int c2, double rgb[3]) {
    pcdtest::CommonRgb(y, c1, c2, &rgb[0], &rgb[1], &rgb[2]);
    for (int i = 0; i < 3; ++i) rgb[i] = std::clamp(rgb[i] / 1.3584, 0.0, 255.0);
}

// Compares ImageMagick's RGB reading of a level with our raw YCC through
// its transform.
void ExpectImageMagickRgbMatches(const std::string& pcd, int level) {
    SCOPED_TRACE("level " + std::to_string(level));
    const std::string out = TempName(".rgb");
    const std::string cmd = std::string(kConvert) + " '" + pcd + "[" + std::to_string(level) +
                            "]' -depth 8 rgb:" + out + " 2>&1";
    ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
    const std::vector<uint8_t> rgb = Slurp(out);
    unlink(out.c_str());
    const std::vector<uint8_t> ycc = OurYcc(pcd, level);
    ASSERT_EQ(rgb.size(), ycc.size());
    double worst = 0;
    size_t over2 = 0;
    for (size_t i = 0; i < rgb.size(); i += 3) {
        double want[3];
        ImageMagickRgb(ycc[i], ycc[i + 1], ycc[i + 2], want);
        for (int c = 0; c < 3; ++c) {
            const double d = std::abs(want[c] - rgb[i + c]);
            worst = std::max(worst, d);
            over2 += d > 2.0;
        }
    }
    EXPECT_LE(worst, 3.0);
    EXPECT_LE(over2, rgb.size() / 100000) << "samples off by more than 2";
}

pcdw::YccPlanes NeutralPlanes() {
    pcdw::YccPlanes p = pcdtest::MakePlanes(3);
    std::fill(p.c1.begin(), p.c1.end(), 156);
    std::fill(p.c2.begin(), p.c2.end(), 137);
    return p;
}

TEST(PcdlibOracle, FfmpegDecodesEveryLevelOfOurFilesAsWeDo) {
    if (!HaveFfmpegPhotocd())
        GTEST_SKIP() << "ffmpeg with the photocd decoder is not installed";
    const pcdw::Encoded& enc = pcdtest::Fixture(0, "", 5);
    pcdtest::TempFile file(enc.file);
    for (int level = 1; level <= 5; ++level) {
        SCOPED_TRACE("level " + std::to_string(level));
        std::vector<uint8_t> yuv;
        ASSERT_TRUE(pcdtest::FfmpegYuv(file.path(), level, &yuv));
        const pcdtest::YuvDifference d =
            pcdtest::CompareYuv(yuv, OurYcc(file.path(), level), level);
        EXPECT_LE(d.luma, pcdtest::kFfmpegLumaDiffs);
        EXPECT_EQ(d.chroma, 0);
    }
}

TEST(PcdlibOracle, ImageMagickDecodesOurFilesAsWeDoUpToBase4) {
    if (!HaveConvert())
        GTEST_SKIP() << kConvert << " (ImageMagick) is not installed";
    pcdw::Encoded enc;
    std::string error;
    ASSERT_TRUE(pcdw::EncodeYcc(NeutralPlanes(), pcdw::WriterOptions{}, &enc, &error)) << error;
    pcdtest::TempFile file(enc.file);
    for (int level = 1; level <= 4; ++level) ExpectImageMagickGrayMatches(file.path(), level);
}

// ImageMagick 6.9 ("FILE.pcd[5]" is BASE*16 there) stops with "corrupt
// image" at the first chroma row of a BASE*16 stream, whatever its row
// number, length or code table, and reads luma rows only; FFmpeg reads the
// chroma rows as this library does. At BASE*16 it is the oracle for files
// whose stream holds luma rows only.
pcdw::Encoded WithoutBase16Chroma(const pcdw::YccPlanes& planes) {
    pcdw::WriterOptions opt;
    opt.base16Chroma = false;
    pcdw::Encoded enc;
    std::string error;
    EXPECT_TRUE(pcdw::EncodeYcc(planes, opt, &enc, &error)) << error;
    return enc;
}

TEST(PcdlibOracle, ImageMagickDecodesOurBase16LumaAsWeDo) {
    if (!HaveConvert())
        GTEST_SKIP() << kConvert << " (ImageMagick) is not installed";
    pcdtest::TempFile neutral(WithoutBase16Chroma(NeutralPlanes()).file);
    ExpectImageMagickGrayMatches(neutral.path(), 5);
    pcdtest::TempFile colour(WithoutBase16Chroma(pcdtest::MakePlanes()).file);
    ExpectImageMagickRgbMatches(colour.path(), 5);
}

TEST(PcdlibOracle, ImageMagickReadsOurColourAsWeDoUpToBase4) {
    if (!HaveConvert())
        GTEST_SKIP() << kConvert << " (ImageMagick) is not installed";
    pcdtest::TempFile file(pcdtest::Fixture(0, "", 4).file);
    for (int level = 1; level <= 4; ++level) ExpectImageMagickRgbMatches(file.path(), level);
}

TEST(PcdlibOracle, ColourFilesWrittenByImageMagickDecodeAsImageMagickDecodesThem) {
    if (!HaveConvert())
        GTEST_SKIP() << kConvert << " (ImageMagick) is not installed";
    const int w = 768, h = 512;
    std::string ppm = "P6\n768 512\n255\n";
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            ppm.push_back(static_cast<char>(pcdtest::Clip(30 + 180.0 * x / w)));
            ppm.push_back(
                static_cast<char>(pcdtest::Clip(60 + 120.0 * y / h + 20 * std::sin(x / 13.0))));
            ppm.push_back(static_cast<char>(pcdtest::Clip(200 - 150.0 * (x + y) / (w + h))));
        }
    const std::string in = TempName(".ppm");
    const std::string pcd = TempName(".pcd");
    {
        std::ofstream f(in, std::ios::binary);
        f << ppm;
    }
    const std::string cmd = std::string(kConvert) + " " + in + " " + pcd + " 2>&1";
    ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
    unlink(in.c_str());
    for (int level = 1; level <= 3; ++level) ExpectImageMagickRgbMatches(pcd, level);
    unlink(pcd.c_str());
}

TEST(PcdlibOracle, FilesWrittenByImageMagickDecodeAsImageMagickDecodesThem) {
    if (!HaveConvert())
        GTEST_SKIP() << kConvert << " (ImageMagick) is not installed";
    // A gray BASE image with structure, as binary PGM.
    const int w = 768, h = 512;
    std::string pgm = "P5\n768 512\n255\n";
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            pgm.push_back(static_cast<char>(pcdtest::Clip(
                20 + 200.0 * x / w + 30 * std::sin(y / 9.0) + (pcdtest::Hash(x, y, 1) % 7))));
    const std::string in = TempName(".pgm");
    const std::string pcd = TempName(".pcd");
    {
        std::ofstream f(in, std::ios::binary);
        f << pgm;
    }
    const std::string cmd = std::string(kConvert) + " " + in + " " + pcd + " 2>&1";
    ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
    unlink(in.c_str());
    PcdImage im = 0;
    ASSERT_EQ(PcdOpen(pcd.c_str(), &im), PCD_OK);
    uint32_t mask = 0;
    uint16_t count = 0;
    ASSERT_EQ(PcdGetResolutions(im, &mask, &count), PCD_OK);
    EXPECT_EQ(mask, 0x0Eu);  // BASE and below
    PcdClose(im);
    for (int level = 1; level <= 3; ++level) ExpectImageMagickGrayMatches(pcd, level);
    unlink(pcd.c_str());
}

}  // namespace

// Round trips writer -> libPCDLIB, and the behaviour of every operation.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <vector>

#include "tests/pcdlib/fixtures.h"
#include "win16/win16.h"

namespace {

using pcdtest::Fixture;
using pcdtest::ReadRows;
using pcdtest::ReadWhole;
using pcdtest::TempFile;

// An open image of a fixture file, closed at the end of the test.
class Opened {
public:
    // The open status is stored instead of asserted, because gtest's ASSERT macros return from the
    // function they stand in and cannot be used in a constructor. A test therefore checks status()
    // before it uses image().
    explicit Opened(const pcdw::Encoded& enc) : file_(enc.file) {
        status_ = PcdOpen(file_.c_str(), &image_);
    }
    // The destructor body runs before the members are destroyed, so the image is closed while its
    // file still exists. A failed open leaves the handle 0, and there is nothing to close.
    ~Opened() {
        if (image_ != 0)
            PcdClose(image_);
    }
    PcdImage image() const { return image_; }
    int16_t status() const { return status_; }

private:
    // Declared ahead of image_ and so destroyed after it; the constructor also needs it built
    // before it can pass the path to PcdOpen.
    TempFile file_;
    PcdImage image_ = 0;
    int16_t status_ = -1;
};

// Compares each level byte for byte with what the writer predicts a decoder must produce, so
// chroma upsampling and residuals have to agree exactly, with no tolerance.
TEST(PcdlibRoundTrip, RawYccEqualsTheWritersModelAtEveryLevel) {
    const pcdw::Encoded& enc = Fixture();
    Opened im(enc);
    ASSERT_EQ(im.status(), PCD_OK);
    for (int level = 1; level <= 5; ++level) {
        SCOPED_TRACE(level);
        std::vector<uint8_t> got;
        PcdRect b{};
        ASSERT_EQ(ReadWhole(im.image(), static_cast<int16_t>(level), PCD_YCC, &got, &b), PCD_OK);
        EXPECT_EQ(b.right, pcdw::kWidth[level]);
        EXPECT_EQ(b.bottom, pcdw::kHeight[level]);
        const std::vector<uint8_t> want = pcdw::ExpectedYcc(enc, level);
        ASSERT_EQ(got.size(), want.size());
        // The size itself stands for "no difference". The loop stops at the first mismatch, so a
        // wrong level gives one message with its position rather than a dump of up to 3072 * 2048
        // * 3 bytes.
        size_t firstDiff = got.size();
        for (size_t i = 0; i < got.size() && firstDiff == got.size(); ++i)
            if (got[i] != want[i])
                firstDiff = i;
        EXPECT_EQ(firstDiff, got.size()) << "first difference at byte " << firstDiff;
    }
}

TEST(PcdlibRoundTrip, Base16WithoutChromaResidualsTakesTheUpsampledBase4Chroma) {
    pcdw::WriterOptions opt;
    opt.base16Chroma = false;
    pcdw::Encoded enc;
    std::string error;
    ASSERT_TRUE(pcdw::EncodeYcc(pcdtest::MakePlanes(), opt, &enc, &error)) << error;
    // Guards the setup: if the option were ignored, both files would be equally long and the
    // checks below would say nothing about missing residuals.
    EXPECT_LT(enc.file.size(), Fixture().file.size());
    Opened im(enc);
    ASSERT_EQ(im.status(), PCD_OK);
    std::vector<uint8_t> got;
    ASSERT_EQ(ReadWhole(im.image(), PCD_RES_16BASE, PCD_YCC, &got), PCD_OK);
    // Wrapped in EXPECT_TRUE so that a mismatch does not make gtest print two vectors of some 18
    // million bytes.
    EXPECT_TRUE(got == pcdw::ExpectedYcc(enc, 5)) << "differs from the writer's model";
    // Same luma as the full file; chroma without the residuals' detail.
    const pcdw::YccPlanes& full = Fixture().decoded[5];
    const pcdw::YccPlanes& lumaOnly = enc.decoded[5];
    EXPECT_EQ(lumaOnly.y, full.y);
    EXPECT_NE(lumaOnly.c1, full.c1);
    // Chroma has half the luma's width and height, so level 4 holds it as 768 x 512. Doubling that
    // gives 1536 x 1024, the chroma size of the 3072 x 2048 level.
    EXPECT_EQ(lumaOnly.c1, pcdw::Upsample(enc.decoded[4].c1, 768, 512));
}

TEST(PcdlibRoundTrip, ResidualsBeyondTheByteRangeAreClampedAsModelled) {
    // The dot block cannot be reached with residuals of -128..127 from
    // the upsampled level below: the decoded level differs from the
    // original there, and the reader still follows the model exactly.
    const pcdw::Encoded& enc = Fixture();
    // This test does not call the library. It shows that the fixture really contains pixels the
    // residuals cannot restore, which gives the exact comparison with the model at level 5 its
    // worth.
    const pcdw::YccPlanes original = pcdtest::MakePlanes();
    int differing = 0;
    for (int y = 1000; y < 1256; ++y)
        for (int x = 2000; x < 2256; ++x) differing += enc.decoded[5].Y(x, y) != original.Y(x, y);
    // The block has 256 * 256 = 65536 pixels, and more than 1000 of them must differ from the
    // original luma.
    EXPECT_GT(differing, 1000);
}

// Reads each level in three colour modes and derives the expected gray and RGB from the YCC bytes.
// That ties the modes to one another rather than to a stored picture.
TEST(PcdlibRoundTrip, GrayAndRgbFollowTheCommonDecoding) {
    const pcdw::Encoded& enc = Fixture();
    Opened im(enc);
    ASSERT_EQ(im.status(), PCD_OK);
    for (int level : {1, 2, 3, 4, 5}) {
        SCOPED_TRACE(level);
        std::vector<uint8_t> ycc, gray, bgr;
        ASSERT_EQ(ReadWhole(im.image(), static_cast<int16_t>(level), PCD_YCC, &ycc), PCD_OK);
        ASSERT_EQ(ReadWhole(im.image(), static_cast<int16_t>(level), PCD_GRAY, &gray), PCD_OK);
        ASSERT_EQ(ReadWhole(im.image(), static_cast<int16_t>(level), PCD_RGB, &bgr), PCD_OK);
        ASSERT_EQ(gray.size() * 3, ycc.size());
        ASSERT_EQ(bgr.size(), ycc.size());
        int worst = 0;
        size_t neutral = 0;
        for (size_t i = 0; i < gray.size(); ++i) {
            // All three buffers are packed, so pixel i is byte i in gray and bytes 3 * i to 3 * i
            // + 2 in the other two.
            const int y = ycc[3 * i], c1 = ycc[3 * i + 1], c2 = ycc[3 * i + 2];
            double r, g, b;
            pcdtest::CommonRgb(y, c1, c2, &r, &g, &b);
            // RGB comes out in the order blue, green, red, hence b is compared with offset 0 and r
            // with offset 2. Luma alone already leaves the byte range from 188 up, as 1.3584 * 188
            // = 255.4, which is why the reference goes through Clip.
            worst = std::max({worst, std::abs(gray[i] - pcdtest::Clip(1.3584 * y)),
                              std::abs(bgr[3 * i] - pcdtest::Clip(b)),
                              std::abs(bgr[3 * i + 1] - pcdtest::Clip(g)),
                              std::abs(bgr[3 * i + 2] - pcdtest::Clip(r))});
            // 156 and 137 are the chroma values of a colourless pixel. Here a difference of 1 is
            // not tolerated: blue, green and red must equal the gray output, or neutral areas
            // would show a tint.
            if (c1 == 156 && c2 == 137) {
                ++neutral;
                ASSERT_EQ(bgr[3 * i], gray[i]);
                ASSERT_EQ(bgr[3 * i + 1], gray[i]);
                ASSERT_EQ(bgr[3 * i + 2], gray[i]);
            }
        }
        // One step of difference is allowed for rounding between the floating-point reference and
        // the library's result.
        EXPECT_LE(worst, 1);
        // Keeps the neutral check from passing on no pixels. At 192 x 128 there are 24576 pixels,
        // so more than 614 must have been neutral.
        EXPECT_GT(neutral, gray.size() / 40);  // the neutral band is there
    }
}

TEST(PcdlibRoundTrip, PreviewColourCodeDeliversRgb) {
    Opened im(Fixture());
    ASSERT_EQ(im.status(), PCD_OK);
    std::vector<uint8_t> rgb, preview;
    ASSERT_EQ(ReadWhole(im.image(), PCD_RES_BASE, PCD_RGB, &rgb), PCD_OK);
    ASSERT_EQ(ReadWhole(im.image(), PCD_RES_BASE, PCD_PREVIEW, &preview), PCD_OK);
    EXPECT_EQ(rgb, preview);
}

// Right and bottom are exclusive, so {1, 1, 2, 2} is the single pixel at column 1, row 1.
struct RectCase {
    int16_t resolution;
    PcdRect rect;
};

class PcdlibRects : public ::testing::TestWithParam<RectCase> {};

// The whole image serves as the reference for a part of it. PcdReadRect takes neither resolution
// nor colour mode; it works with those that ReadWhole left set on the image.
TEST_P(PcdlibRects, ARectangleIsTheSameRegionOfTheWholeImage) {
    const RectCase& c = GetParam();
    Opened im(Fixture());
    ASSERT_EQ(im.status(), PCD_OK);
    std::vector<uint8_t> whole;
    PcdRect b{};
    ASSERT_EQ(ReadWhole(im.image(), c.resolution, PCD_RGB, &whole, &b), PCD_OK);
    const int w = b.right;
    const int cols = c.rect.right - c.rect.left;
    const int rows = c.rect.bottom - c.rect.top;
    // Rows 7 bytes longer than needed, with guard bytes around the block.
    const int32_t rowBytes = cols * 3 + 7;
    // Two rows more than the rectangle has: row 0 and row rows + 1 are guards and must keep 0xA5,
    // as must the last 7 bytes of each row between them.
    std::vector<uint8_t> buf(static_cast<size_t>(rowBytes) * (rows + 2), 0xA5);
    // PcdReadRect is given the address of the rectangle's bottom row, and the step leads from a
    // row to the one above it. With a negative step the top row ends up lowest in memory, here at
    // row 1 of the buffer.
    uint8_t* bottom = buf.data() + static_cast<size_t>(rows) * rowBytes;  // row rows of rows+2
    ASSERT_EQ(PcdReadRect(im.image(), &c.rect, bottom, -rowBytes), PCD_OK);
    for (int r = 0; r < rows + 2; ++r) {
        const uint8_t* line = buf.data() + static_cast<size_t>(r) * rowBytes;
        for (int i = 0; i < rowBytes; ++i) {
            // For {333, 17, 900, 18} a row has 567 * 3 = 1701 picture bytes and 7 spare ones. Only
            // bytes 0 to 1700 of buffer row 1 may change.
            const bool inside = r >= 1 && r <= rows && i < cols * 3;
            if (!inside) {
                ASSERT_EQ(line[i], 0xA5) << "row " << r << " byte " << i;
            } else {
                const int y = c.rect.top + (r - 1);
                const int x = c.rect.left + i / 3;
                // Byte i of a line belongs to pixel i / 3 and component i % 3; the reference is w
                // pixels wide and has no gaps.
                ASSERT_EQ(line[i], whole[(static_cast<size_t>(y) * w + x) * 3 + i % 3])
                    << "x " << x << " y " << y;
            }
        }
    }
}

// The cases cover a full level, single pixels and rows, the last column and the last rows. Odd
// left and top edges matter because a chroma sample is shared by 2 x 2 pixels, and such a
// rectangle starts in the middle of one.
INSTANTIATE_TEST_SUITE_P(Rects, PcdlibRects,
                         ::testing::Values(RectCase{PCD_RES_BASE16TH, {0, 0, 192, 128}},
                                           RectCase{PCD_RES_BASE, {1, 1, 2, 2}},
                                           RectCase{PCD_RES_BASE, {767, 0, 768, 512}},
                                           RectCase{PCD_RES_4BASE, {333, 17, 900, 18}},
                                           RectCase{PCD_RES_4BASE, {1, 1001, 1535, 1024}},
                                           RectCase{PCD_RES_16BASE, {3, 5, 3072, 9}},
                                           RectCase{PCD_RES_16BASE, {2999, 2040, 3072, 2048}},
                                           RectCase{PCD_RES_16BASE, {1001, 999, 1003, 1002}}));

TEST(PcdlibLayout, ComponentAndPixelStepsPlaceEveryByte) {
    Opened im(Fixture());
    ASSERT_EQ(im.status(), PCD_OK);
    std::vector<uint8_t> packed;
    // Read with the default layout, before any steps are set, so that the two layouts below have a
    // packed reference.
    ASSERT_EQ(ReadWhole(im.image(), PCD_RES_BASE4TH, PCD_YCC, &packed), PCD_OK);
    const int w = 384, h = 256;
    // Components two bytes apart, pixels six: Y at 0, C1 at 2, C2 at 4.
    ASSERT_EQ(PcdSetOutputLayout(im.image(), 2, 6), PCD_OK);
    int32_t rowBytes = 0;
    ASSERT_EQ(PcdGetRowBytes(im.image(), w, &rowBytes), PCD_OK);
    // With components at 0, 2 and 4 the last byte used in a pixel is its fifth, but the row is
    // still counted in full steps of 6.
    EXPECT_EQ(rowBytes, w * 6);
    std::vector<uint8_t> spread;
    ASSERT_EQ(ReadRows(im.image(), PcdRect{0, 0, w, h}, rowBytes, &spread), PCD_OK);
    for (int i = 0; i < w * h; ++i) {
        ASSERT_EQ(spread[6 * i], packed[3 * i]);
        ASSERT_EQ(spread[6 * i + 2], packed[3 * i + 1]);
        ASSERT_EQ(spread[6 * i + 4], packed[3 * i + 2]);
        // The OR is 0 only if each of the three bytes between the components is 0.
        ASSERT_EQ(spread[6 * i + 1] | spread[6 * i + 3] | spread[6 * i + 5], 0);
    }
    // Planar: components a plane apart, pixels next to each other.
    const int32_t plane = w * h;
    // The component step here is 384 * 256 = 98304, beyond 16 bits, while the pixel step is 1. The
    // three planes follow one another as Y, C1, C2.
    ASSERT_EQ(PcdSetOutputLayout(im.image(), plane, 1), PCD_OK);
    std::vector<uint8_t> planes(static_cast<size_t>(plane) * 3, 0);
    PcdRect r{0, 0, static_cast<int16_t>(w), static_cast<int16_t>(h)};
    // The address is that of the bottom row in the first plane only; the component step carries
    // the other two components to the same row of their own planes.
    ASSERT_EQ(PcdReadRect(im.image(), &r, planes.data() + (h - 1) * w, -w), PCD_OK);
    for (int i = 0; i < w * h; ++i)
        for (int c = 0; c < 3; ++c) ASSERT_EQ(planes[c * plane + i], packed[3 * i + c]);
    // A step of 0 would put components, or neighbouring pixels, on top of each other, so either
    // one is refused.
    EXPECT_EQ(PcdSetOutputLayout(im.image(), 0, 3), PCD_ERR_ARGUMENT);
    EXPECT_EQ(PcdSetOutputLayout(im.image(), 1, 0), PCD_ERR_ARGUMENT);
}

// A row is normally pixels * pixel step, but it must also reach the last component. For RGB with
// steps 5 and 1, ten pixels end at byte 9 * 1 + 2 * 5 = 19, so 20 bytes are wanted and not 10.
TEST(PcdlibLayout, RowBytesFollowThePixelStep) {
    Opened im(Fixture());
    ASSERT_EQ(im.status(), PCD_OK);
    struct {
        int16_t colour;
        int32_t componentStep;
        int16_t pixelStep;  // 0: leave the default
        int16_t pixels;
        int32_t want;
    } cases[] = {
        {PCD_GRAY, 1, 0, 192, 192}, {PCD_RGB, 1, 0, 192, 576}, {PCD_YCC, 1, 0, 1, 3},
        {PCD_GRAY, 1, 3, 100, 300}, {PCD_RGB, 1, 4, 10, 40},   {PCD_RGB, 5, 1, 10, 20},
        {PCD_RGB, 1, 3, 0, 0},
    };
    for (const auto& c : cases) {
        // A new image for each case, because a layout stays set on its image and would otherwise
        // reach the cases that expect the default.
        Opened fresh(Fixture(0, "", 3));
        ASSERT_EQ(PcdSetColorMode(fresh.image(), c.colour), PCD_OK);
        if (c.pixelStep != 0) {
            ASSERT_EQ(PcdSetOutputLayout(fresh.image(), c.componentStep, c.pixelStep), PCD_OK);
        }
        // Starts at -1 so that the case of 0 pixels proves that a 0 was written.
        int32_t rowBytes = -1;
        ASSERT_EQ(PcdGetRowBytes(fresh.image(), c.pixels, &rowBytes), PCD_OK);
        EXPECT_EQ(rowBytes, c.want) << "colour " << c.colour << " pixels " << c.pixels;
    }
    int32_t rb = 0;
    EXPECT_EQ(PcdGetRowBytes(im.image(), -1, &rb), PCD_ERR_ARGUMENT);
}

// The expected codes are indexed by the rotation. Rotation is only reported: even for the quarter
// turns 1 and 3 the bounds remain 768 x 512, and turning the picture is left to the caller.
TEST(PcdlibGeometry, OrientationComesFromTheRotationBits) {
    const uint16_t expected[4] = {0, 4, 3, 7};
    for (int rotation = 0; rotation < 4; ++rotation) {
        Opened im(Fixture(rotation, "", 3));
        ASSERT_EQ(im.status(), PCD_OK);
        // 99 is none of the expected codes, so an orientation that was never written cannot pass.
        uint16_t orientation = 99;
        ASSERT_EQ(PcdGetOrientation(im.image(), &orientation), PCD_OK);
        EXPECT_EQ(orientation, expected[rotation]) << "rotation " << rotation;
        // Bounds stay in the stored layout.
        ASSERT_EQ(PcdResetOption(im.image(), 0), PCD_OK);
        PcdRect b{};
        ASSERT_EQ(PcdGetBounds(im.image(), &b), PCD_OK);
        EXPECT_EQ(b.right, 768);
        EXPECT_EQ(b.bottom, 512);
    }
}

TEST(PcdlibGeometry, BoundsAndResolutionCodes) {
    Opened im(Fixture());
    ASSERT_EQ(im.status(), PCD_OK);
    int16_t code = -1;
    ASSERT_EQ(PcdGetResolution(im.image(), &code), PCD_OK);
    // The values read here are the defaults of a freshly opened image, since nothing has been set
    // yet: BASE and RGB.
    EXPECT_EQ(code, PCD_RES_BASE);
    ASSERT_EQ(PcdGetColorMode(im.image(), &code), PCD_OK);
    EXPECT_EQ(code, PCD_RGB);
    for (int16_t r = 0; r <= 5; ++r) {
        ASSERT_EQ(PcdSetResolution(im.image(), r), PCD_OK);
        ASSERT_EQ(PcdGetResolution(im.image(), &code), PCD_OK);
        EXPECT_EQ(code, r);
        // Filled with ones so that the zeros expected for left and top have to come from the call.
        PcdRect b{1, 1, 1, 1};
        ASSERT_EQ(PcdGetBounds(im.image(), &b), PCD_OK);
        // Code 0, the preview, is a resolution of its own when read back but has the bounds of
        // level 1.
        const int level = r == 0 ? 1 : r;
        EXPECT_EQ(b.left, 0);
        EXPECT_EQ(b.top, 0);
        EXPECT_EQ(b.right, pcdw::kWidth[level]);
        EXPECT_EQ(b.bottom, pcdw::kHeight[level]);
    }
    EXPECT_EQ(PcdSetResolution(im.image(), 6), PCD_ERR_ARGUMENT);
    EXPECT_EQ(PcdSetResolution(im.image(), -1), PCD_ERR_ARGUMENT);
    EXPECT_EQ(PcdSetColorMode(im.image(), 4), PCD_ERR_ARGUMENT);
    EXPECT_EQ(PcdResetOption(im.image(), 1), PCD_ERR_ARGUMENT);
    // One column wider than the largest level. Resolution 5 is set before the read, so the excess
    // column is the only thing wrong with the rectangle.
    PcdRect outside{0, 0, 3073, 1};
    ASSERT_EQ(PcdSetResolution(im.image(), 5), PCD_OK);
    uint8_t px[16];
    EXPECT_EQ(PcdReadRect(im.image(), &outside, px, -16), PCD_ERR_ARGUMENT);
    // Left equals right: a rectangle without columns is an error and not a read of nothing.
    PcdRect empty{5, 5, 5, 9};
    EXPECT_EQ(PcdReadRect(im.image(), &empty, px, -16), PCD_ERR_ARGUMENT);
    PcdRect negative{-1, 0, 2, 1};
    EXPECT_EQ(PcdReadRect(im.image(), &negative, px, -16), PCD_ERR_ARGUMENT);
}

// Bit n of the mask stands for level n, and bit 0 stays clear. A file up to level 3 gives 0x0E,
// bits 1 to 3, with a count of 3; each further level adds one bit.
TEST(PcdlibGeometry, ResolutionsAreThoseTheFileHolds) {
    struct {
        int highest;
        uint32_t mask;
        uint16_t count;
    } cases[] = {{3, 0x0E, 3}, {4, 0x1E, 4}, {5, 0x3E, 5}};
    for (const auto& c : cases) {
        Opened im(Fixture(0, "", c.highest));
        ASSERT_EQ(im.status(), PCD_OK);
        uint32_t mask = 0;
        uint16_t count = 0;
        ASSERT_EQ(PcdGetResolutions(im.image(), &mask, &count), PCD_OK);
        EXPECT_EQ(mask, c.mask);
        EXPECT_EQ(count, c.count);
        // Setting a resolution must agree with the mask: a valid code is still refused when the
        // file does not hold that level.
        for (int16_t r = 1; r <= 5; ++r)
            EXPECT_EQ(PcdSetResolution(im.image(), r), r <= c.highest ? PCD_OK : PCD_ERR_ARGUMENT);
    }
}

// The third name has 16 characters and comes back as its first 12, so the record cuts a long name
// rather than rejecting it.
TEST(PcdlibInfo, CopyrightRecordAndVersion) {
    struct {
        std::string name;
        uint8_t flag;
        std::string text;
    } cases[] = {
        {"", 0, ""}, {"RIGHTS.TXT", 1, "RIGHTS.TXT"}, {"ABCDEFGHIJKLMNOP", 1, "ABCDEFGHIJKL"}};
    for (const auto& c : cases) {
        Opened im(Fixture(0, c.name, 3));
        ASSERT_EQ(im.status(), PCD_OK);
        // Four bytes longer than the record and prefilled with 0xEE, so that a write past its end
        // shows.
        std::array<uint8_t, PCD_IMAGE_INFO_SIZE + 4> info;
        info.fill(0xEE);
        ASSERT_EQ(PcdGetImageInfo(im.image(), info.data()), PCD_OK);
        EXPECT_EQ(info[PCD_INFO_COPYRIGHT_FLAG], c.flag) << c.name;
        // The text is compared only when the flag is set. Building the string from a plain pointer
        // also requires the record to end the text with a zero byte, even when all 12 characters
        // are used.
        if (c.flag) {
            EXPECT_EQ(
                std::string(reinterpret_cast<const char*>(info.data() + PCD_INFO_COPYRIGHT_TEXT)),
                c.text);
        }
        EXPECT_EQ(info[223], c.flag ? 0x01 : 0xFF);
        EXPECT_EQ(info[221], 3);  // highest level held
        EXPECT_EQ(info[14], 8);   // medium: synthetic
        // Nothing written past the record.
        for (size_t i = PCD_IMAGE_INFO_SIZE; i < info.size(); ++i) EXPECT_EQ(info[i], 0xEE);
    }
    uint8_t v[2] = {0, 0};
    ASSERT_EQ(PcdGetVersion(v), PCD_OK);
    EXPECT_EQ(v[0], 2);
    EXPECT_EQ(v[1], 1);
    EXPECT_EQ(PcdGetVersion(nullptr), PCD_ERR_ARGUMENT);
}

// ---- callbacks ----------------------------------------------------------------

struct CallbackLog {
    // Raised before it is compared with abortAt, so calls are numbered from 1 and the default
    // abortAt of -1 never matches.
    int abortCalls = 0;
    int abortAt = -1;  // answer nonzero on this call (1 = first)
    std::vector<std::pair<int, int>> progress;
};

// The data pointer is the one given to PcdSetAbortProc. A nonzero answer makes the read stop with
// PCD_ERR_ABORTED.
int16_t AbortAfter(void* data) {
    auto* log = static_cast<CallbackLog*>(data);
    ++log->abortCalls;
    return log->abortCalls == log->abortAt ? 1 : 0;
}

void Progress(int16_t done, int16_t total, void* data) {
    static_cast<CallbackLog*>(data)->progress.push_back({done, total});
}

TEST(PcdlibCallbacks, ProgressCountsRowsAndAbortStopsTheRead) {
    Opened im(Fixture());
    ASSERT_EQ(im.status(), PCD_OK);
    ASSERT_EQ(PcdSetResolution(im.image(), PCD_RES_BASE), PCD_OK);
    CallbackLog log;
    ASSERT_EQ(PcdSetAbortProc(im.image(), AbortAfter, &log), PCD_OK);
    ASSERT_EQ(PcdSetProgressProc(im.image(), Progress, &log), PCD_OK);
    const int rows = 6;
    std::vector<uint8_t> buf;
    ASSERT_EQ(ReadRows(im.image(), PcdRect{0, 10, 768, 10 + rows}, 768 * 3, &buf), PCD_OK);
    // The abort question is asked once for each row.
    EXPECT_EQ(log.abortCalls, rows);
    ASSERT_EQ(log.progress.size(), static_cast<size_t>(rows));
    // Progress counts finished rows within the rectangle, from (1, 6) to (6, 6), although the
    // rectangle starts at image row 10.
    for (int i = 0; i < rows; ++i) EXPECT_EQ(log.progress[i], std::make_pair(i + 1, rows));

    // Stop on the third question: two rows (the top ones) written, then 3006.
    log = CallbackLog{};
    // The log was reset by assignment, so the address registered with the image remains valid. The
    // question comes before its row: when the third is answered with a stop, rows 1 and 2 are done
    // and have been reported.
    log.abortAt = 3;
    std::vector<uint8_t> stopped(768 * 3 * rows, 0);
    PcdRect r{0, 10, 768, 10 + rows};
    EXPECT_EQ(PcdReadRect(im.image(), &r, stopped.data() + (rows - 1) * 768 * 3, -768 * 3),
              PCD_ERR_ABORTED);
    EXPECT_EQ(log.progress.size(), 2u);
    // The first 2 * 768 * 3 = 4608 bytes must match the complete read above, and the remaining
    // four rows must be untouched. This also shows that rows are delivered from the top, though
    // the address given is that of the bottom one.
    EXPECT_TRUE(std::equal(stopped.begin(), stopped.begin() + 2 * 768 * 3, buf.begin()));
    EXPECT_TRUE(std::all_of(stopped.begin() + 2 * 768 * 3, stopped.end(),
                            [](uint8_t v) { return v == 0; }));

    // Detached: no more calls.
    ASSERT_EQ(PcdSetAbortProc(im.image(), nullptr, nullptr), PCD_OK);
    ASSERT_EQ(PcdSetProgressProc(im.image(), nullptr, nullptr), PCD_OK);
    log = CallbackLog{};
    ASSERT_EQ(ReadRows(im.image(), PcdRect{0, 0, 768, 2}, 768 * 3, &buf), PCD_OK);
    EXPECT_EQ(log.abortCalls, 0);
}

TEST(PcdlibCallbacks, AbortDuringTheFirstDecodeOfACodedLevel) {
    Opened im(Fixture());
    ASSERT_EQ(im.status(), PCD_OK);
    ASSERT_EQ(PcdSetResolution(im.image(), PCD_RES_16BASE), PCD_OK);
    CallbackLog log;
    // Stops at the very first question, before any row of this level has been delivered.
    log.abortAt = 1;
    ASSERT_EQ(PcdSetAbortProc(im.image(), AbortAfter, &log), PCD_OK);
    std::vector<uint8_t> buf;
    EXPECT_EQ(ReadRows(im.image(), PcdRect{0, 0, 16, 1}, 48, &buf), PCD_ERR_ABORTED);
    // An aborted decode is not remembered as a failure.
    ASSERT_EQ(PcdSetAbortProc(im.image(), nullptr, nullptr), PCD_OK);
    // The same rectangle is read again from the same image, so the aborted attempt must have left
    // it usable.
    EXPECT_EQ(ReadRows(im.image(), PcdRect{0, 0, 16, 1}, 48, &buf), PCD_OK);
}

// ---- memory --------------------------------------------------------------------

TEST(PcdlibMemory, UseIsReportedAndTheLimitDecidesWhatIsKept) {
    const pcdw::Encoded& enc = Fixture();
    // The limit takes no image and applies to the library as a whole, so the test begins by
    // setting it to a known value and puts that back at the end.
    ASSERT_EQ(PcdSetMemoryLimit(INT32_MAX), PCD_OK);
    int32_t before = -1;
    // Later figures are taken as differences from this one, so memory already in use does not
    // count.
    ASSERT_EQ(PcdGetMemoryUsed(&before), PCD_OK);
    std::vector<uint8_t> whole;
    {
        // The inner scope closes the image at its end, which lets the check after it demand that
        // everything was given back.
        Opened im(enc);
        ASSERT_EQ(im.status(), PCD_OK);
        // Besides filling the library's memory, this read provides the reference for the strips
        // further down.
        ASSERT_EQ(ReadWhole(im.image(), PCD_RES_16BASE, PCD_RGB, &whole), PCD_OK);
        int32_t used = 0;
        ASSERT_EQ(PcdGetMemoryUsed(&used), PCD_OK);
        // Full planes kept: Y 3072 x 2048 and two chroma planes of a quarter.
        EXPECT_GE(used - before, 3072 * 2048 * 3 / 2);
        // Lowering the limit drops them at once.
        ASSERT_EQ(PcdSetMemoryLimit(1 << 20), PCD_OK);
        ASSERT_EQ(PcdGetMemoryUsed(&used), PCD_OK);
        EXPECT_LT(used - before, 1 << 20);
    }
    int32_t after = -1;
    ASSERT_EQ(PcdGetMemoryUsed(&after), PCD_OK);
    EXPECT_EQ(after, before);

    // A module-like read in strips of 64 KiB under a limit of 8 MiB / 3.
    ASSERT_EQ(PcdSetMemoryLimit(8 * 1024 * 1024 / 3), PCD_OK);
    {
        Opened im(enc);
        ASSERT_EQ(im.status(), PCD_OK);
        ASSERT_EQ(PcdSetResolution(im.image(), PCD_RES_16BASE), PCD_OK);
        ASSERT_EQ(PcdSetColorMode(im.image(), PCD_RGB), PCD_OK);
        const int32_t rowBytes = 3072 * 3;
        // 65536 / 9216 = 7 rows to a strip. Strips therefore often start on an odd row, between
        // two rows that share chroma.
        const int stripRows = 65536 / rowBytes;
        std::vector<uint8_t> strip(static_cast<size_t>(rowBytes) * stripRows);
        // The limit is 2796202 bytes. The level 5 planes need 9437184 and cannot be kept, while
        // those of BASE*4 need 1536 * 1024 * 3 / 2 = 2359296 and can.
        int32_t most = 0;
        for (int top = 0; top < 2048; top += stripRows) {
            // 2048 is no multiple of 7: after 292 full strips the last one starts at 2044 and has
            // 4 rows. The buffer address and the compared length below use bottom - top for that
            // reason.
            const int bottom = std::min(2048, top + stripRows);
            PcdRect r{0, static_cast<int16_t>(top), 3072, static_cast<int16_t>(bottom)};
            ASSERT_EQ(PcdReadRect(im.image(), &r,
                                  strip.data() + static_cast<size_t>(bottom - top - 1) * rowBytes,
                                  -rowBytes),
                      PCD_OK);
            ASSERT_EQ(std::memcmp(strip.data(), whole.data() + static_cast<size_t>(top) * rowBytes,
                                  static_cast<size_t>(bottom - top) * rowBytes),
                      0)
                << "strip at " << top;
            int32_t used = 0;
            ASSERT_EQ(PcdGetMemoryUsed(&used), PCD_OK);
            // Measured after each read, so this is the highest amount held between strips, not the
            // peak inside a call.
            most = std::max(most, used - before);
        }
        // Kept between strips: the BASE*4 planes and the row index.
        EXPECT_LE(most, 8 * 1024 * 1024 / 3);
    }
    // Lifts the limit again, since it would otherwise still hold for tests that run later in the
    // same process.
    ASSERT_EQ(PcdSetMemoryLimit(INT32_MAX), PCD_OK);
    EXPECT_EQ(PcdSetMemoryLimit(-1), PCD_ERR_ARGUMENT);
}

// ---- preview -------------------------------------------------------------------

uint32_t Le32(const uint8_t* p) {
    // The highest byte is made unsigned before the shift, because a byte of 0x80 or more moved up
    // by 24 bits does not fit a signed int. The other three always fit.
    return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

// Builds the preview for each rotation and compares every pixel with the thumbnail as stored,
// turned here by hand. The two share the byte order blue, green, red, so pixels can be compared
// directly.
TEST(PcdlibPreview, UprightBottomUpDibOfTheThumbnail) {
    for (int rotation = 0; rotation < 4; ++rotation) {
        SCOPED_TRACE(rotation);
        Opened im(Fixture(rotation, "", 3));
        ASSERT_EQ(im.status(), PCD_OK);
        std::vector<uint8_t> stored;
        ASSERT_EQ(ReadWhole(im.image(), PCD_RES_BASE16TH, PCD_RGB, &stored), PCD_OK);
        ASSERT_EQ(PcdSetResolution(im.image(), PCD_RES_PREVIEW), PCD_OK);
        ASSERT_EQ(PcdSetColorMode(im.image(), PCD_PREVIEW), PCD_OK);
        PcdPreview pv = 0;
        ASSERT_EQ(PcdMakePreview(im.image(), 0, &pv), PCD_OK);
        ASSERT_NE(pv, 0);
        // Rotations 1 and 3 are quarter turns and exchange width and height.
        const bool quarter = rotation & 1;
        const int uw = quarter ? 128 : 192, uh = quarter ? 192 : 128;
        // DIB rows are padded to a multiple of 4 bytes. Both 192 * 3 = 576 and 128 * 3 = 384 are
        // multiples already, so no padding arises here.
        const uint32_t rowBytes = (uw * 3 + 3) & ~3u;
        // A 40-byte header followed directly by the pixels, with no colour table at 24 bits.
        // Either orientation comes to 40 + 73728 bytes.
        ASSERT_EQ(GlobalSize(pv), 40 + rowBytes * uh);
        const auto* dib = static_cast<const uint8_t*>(GlobalLock(pv));
        ASSERT_NE(dib, nullptr);
        EXPECT_EQ(Le32(dib), 40u);
        EXPECT_EQ(static_cast<int32_t>(Le32(dib + 4)), uw);
        EXPECT_EQ(static_cast<int32_t>(Le32(dib + 8)), uh);  // positive: bottom-up
        EXPECT_EQ(dib[12] | (dib[13] << 8), 1);
        EXPECT_EQ(dib[14] | (dib[15] << 8), 24);
        EXPECT_EQ(Le32(dib + 16), 0u);
        for (int yu = 0; yu < uh; ++yu) {
            for (int xu = 0; xu < uw; ++xu) {
                // xu, yu are upright coordinates and xs, ys the stored ones they come from. In
                // rotation 1 the upright top left pixel is stored at (191, 0), the top right; in
                // rotation 3 it is at (0, 127), the bottom left.
                int xs = xu, ys = yu;
                if (rotation == 1) {  // stored turned a quarter counter-clockwise
                    xs = 191 - yu;
                    ys = xu;
                } else if (rotation == 2) {
                    xs = 191 - xu;
                    ys = 127 - yu;
                } else if (rotation == 3) {
                    xs = yu;
                    ys = 127 - xu;
                }
                // Bottom-up order: upright row 0 is the last row in memory, at index uh - 1. The
                // stored image on the next line is top-down and 192 pixels wide.
                const uint8_t* p = dib + 40 + static_cast<size_t>(uh - 1 - yu) * rowBytes + xu * 3;
                const uint8_t* q = stored.data() + (static_cast<size_t>(ys) * 192 + xs) * 3;
                ASSERT_EQ(std::memcmp(p, q, 3), 0) << xu << "," << yu;
            }
        }
        GlobalUnlock(pv);
        EXPECT_EQ(PcdFreePreview(pv), PCD_OK);
        // A handle that has already been freed is recognised and refused, not freed twice.
        EXPECT_EQ(PcdFreePreview(pv), PCD_ERR_ARGUMENT);
    }
    EXPECT_EQ(PcdFreePreview(0), PCD_ERR_ARGUMENT);
}

// ---- handles and opening -----------------------------------------------------------

TEST(PcdlibHandles, EveryOperationRefusesAnImageThatIsNotOpen) {
    // Keeps the number of an image that the end of the inner scope closes, so that a once valid
    // handle is tried as well as 0.
    PcdImage closed = 0;
    {
        Opened im(Fixture(0, "", 3));
        ASSERT_EQ(im.status(), PCD_OK);
        closed = im.image();
        ASSERT_NE(closed, 0);
    }
    for (PcdImage bad : {static_cast<PcdImage>(0), closed}) {
        int16_t code;
        uint32_t mask;
        uint16_t u16;
        PcdRect r{0, 0, 1, 1};
        int32_t i32;
        uint8_t buf[PCD_IMAGE_INFO_SIZE];
        PcdPreview pv;
        EXPECT_EQ(PcdClose(bad), PCD_ERR_ARGUMENT);
        // Resolution 1, option 0 and the layout 1, 3 are accepted for an open image elsewhere in
        // these tests, so here it is the handle that gets refused.
        EXPECT_EQ(PcdSetColorMode(bad, 0), PCD_ERR_ARGUMENT);
        EXPECT_EQ(PcdGetColorMode(bad, &code), PCD_ERR_ARGUMENT);
        EXPECT_EQ(PcdSetResolution(bad, 1), PCD_ERR_ARGUMENT);
        EXPECT_EQ(PcdGetResolution(bad, &code), PCD_ERR_ARGUMENT);
        EXPECT_EQ(PcdGetResolutions(bad, &mask, &u16), PCD_ERR_ARGUMENT);
        EXPECT_EQ(PcdGetOrientation(bad, &u16), PCD_ERR_ARGUMENT);
        EXPECT_EQ(PcdResetOption(bad, 0), PCD_ERR_ARGUMENT);
        EXPECT_EQ(PcdGetBounds(bad, &r), PCD_ERR_ARGUMENT);
        EXPECT_EQ(PcdSetOutputLayout(bad, 1, 3), PCD_ERR_ARGUMENT);
        EXPECT_EQ(PcdSetAbortProc(bad, nullptr, nullptr), PCD_ERR_ARGUMENT);
        EXPECT_EQ(PcdSetProgressProc(bad, nullptr, nullptr), PCD_ERR_ARGUMENT);
        EXPECT_EQ(PcdGetRowBytes(bad, 1, &i32), PCD_ERR_ARGUMENT);
        EXPECT_EQ(PcdReadRect(bad, &r, buf, 0), PCD_ERR_ARGUMENT);
        EXPECT_EQ(PcdMakePreview(bad, 0, &pv), PCD_ERR_ARGUMENT);
        EXPECT_EQ(PcdGetImageInfo(bad, buf), PCD_ERR_ARGUMENT);
    }
}

TEST(PcdlibHandles, NullOutArgumentsAreRefused) {
    Opened im(Fixture(0, "", 3));
    ASSERT_EQ(im.status(), PCD_OK);
    PcdRect r{0, 0, 1, 1};
    uint8_t px[3];
    EXPECT_EQ(PcdGetColorMode(im.image(), nullptr), PCD_ERR_ARGUMENT);
    EXPECT_EQ(PcdGetResolution(im.image(), nullptr), PCD_ERR_ARGUMENT);
    // The mask is the argument that must be there; the last check of this test passes a null count
    // and succeeds.
    EXPECT_EQ(PcdGetResolutions(im.image(), nullptr, nullptr), PCD_ERR_ARGUMENT);
    EXPECT_EQ(PcdGetOrientation(im.image(), nullptr), PCD_ERR_ARGUMENT);
    EXPECT_EQ(PcdGetBounds(im.image(), nullptr), PCD_ERR_ARGUMENT);
    EXPECT_EQ(PcdGetRowBytes(im.image(), 1, nullptr), PCD_ERR_ARGUMENT);
    EXPECT_EQ(PcdReadRect(im.image(), nullptr, px, 0), PCD_ERR_ARGUMENT);
    EXPECT_EQ(PcdReadRect(im.image(), &r, nullptr, 0), PCD_ERR_ARGUMENT);
    EXPECT_EQ(PcdMakePreview(im.image(), 0, nullptr), PCD_ERR_ARGUMENT);
    EXPECT_EQ(PcdGetImageInfo(im.image(), nullptr), PCD_ERR_ARGUMENT);
    EXPECT_EQ(PcdGetMemoryUsed(nullptr), PCD_ERR_ARGUMENT);
    uint32_t mask = 0;
    EXPECT_EQ(PcdGetResolutions(im.image(), &mask, nullptr), PCD_OK);  // the count may be omitted
}

TEST(PcdlibOpen, StatusesOfFilesThatCannotBeRead) {
    // 77 is a value that a failed open has to replace with 0, so a caller never keeps a stale
    // handle.
    PcdImage im = 77;
    EXPECT_EQ(PcdOpen("/nonexistent/dir/img0001.pcd", &im), PCD_ERR_OPEN);
    EXPECT_EQ(im, 0);
    // A directory counts as a file that cannot be opened. So does the empty name below, whereas a
    // null name or one of 256 characters is a bad argument.
    EXPECT_EQ(PcdOpen("/tmp", &im), PCD_ERR_OPEN);
    EXPECT_EQ(PcdOpen("", &im), PCD_ERR_OPEN);
    EXPECT_EQ(PcdOpen(nullptr, &im), PCD_ERR_ARGUMENT);
    EXPECT_EQ(PcdOpen("/tmp/x", nullptr), PCD_ERR_ARGUMENT);
    const std::string longName(256, 'a');
    EXPECT_EQ(PcdOpen(longName.c_str(), &im), PCD_ERR_ARGUMENT);

    // Far longer than the shortened file below, so it is the content and not the length that is
    // refused.
    std::vector<uint8_t> notPcd(800000, 0x42);
    TempFile other(notPcd);
    EXPECT_EQ(PcdOpen(other.c_str(), &im), PCD_ERR_FORMAT);
    // The header and no complete BASE/16.
    std::vector<uint8_t> head(Fixture(0, "", 3).file.begin(),
                              Fixture(0, "", 3).file.begin() + 10 * 2048);
    // The 20480 bytes begin like a real image, so the status is truncation and not a wrong format.
    // The two iterators above come from separate Fixture calls, which requires that equal
    // arguments yield the same object.
    TempFile shortFile(head);
    EXPECT_EQ(PcdOpen(shortFile.c_str(), &im), PCD_ERR_TRUNCATED);
    EXPECT_EQ(im, 0);
}

// Opens one file again and again until the library runs out of handles, comparing each new handle
// with all those still open.
TEST(PcdlibOpen, ManyImagesOpenAtOnceHaveDistinctHandles) {
    TempFile f(Fixture(0, "", 3).file);
    std::vector<PcdImage> open;
    for (;;) {
        PcdImage im = 0;
        int16_t st = PcdOpen(f.c_str(), &im);
        if (st != PCD_OK) {
            EXPECT_EQ(st, PCD_ERR_MEMORY);  // out of handles
            break;
        }
        for (PcdImage other : open) ASSERT_NE(other, im);
        open.push_back(im);
        // Ends the test if handles never run out, as the loop has no other bound.
        ASSERT_LT(open.size(), 1000u);
    }
    EXPECT_GE(open.size(), 16u);
    // Gives the handles back, without which later tests in the same process could not open an
    // image.
    for (PcdImage im : open) EXPECT_EQ(PcdClose(im), PCD_OK);
}

}  // namespace

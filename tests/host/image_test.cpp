// Copying strips into the host's image: the addressing of the block and the
// checks made before any byte is read.
#include "host/image.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>

namespace {

class Strip : public ::testing::Test {
protected:
    void SetUp() override {
        std::memset(&block, 0, sizeof block);
        block.colorMode = MODE_RGB;
        block.bitsPerSample = 8;
        block.planeCount = 3;
        block.imageRows = 4;
        block.imageColumns = 5;
        block.lastPlane = 2;
        block.planeStep = 1;
        block.planeOrder[0] = 2, block.planeOrder[1] = 1, block.planeOrder[2] = 0;
        std::string error;
        ASSERT_TRUE(host::MakeImageForBlock(block, &image, &error)) << error;
        for (size_t i = 0; i < sizeof buffer; ++i) buffer[i] = static_cast<uint8_t>(i);
    }
    host::StripSource Whole() const { return {buffer, sizeof buffer}; }
    FormatParamBlock block;
    host::Image image;
    uint8_t buffer[256];
};

TEST_F(Strip, FollowsTheStepsAndThePlaneOrder) {
    // Rows 1..3, columns 2..5 of the image; the buffer's rows 20 bytes
    // apart, pixels 4 bytes apart, bytes blue green red.
    block.stripRect[0] = 1, block.stripRect[1] = 2, block.stripRect[2] = 3, block.stripRect[3] = 5;
    block.stripData = buffer + 8;
    block.rowStep = 20;
    block.columnStep = 4;
    std::string error;
    ASSERT_TRUE(host::CopyStrip(block, Whole(), &image, &error)) << error;
    for (int y = 1; y < 3; ++y)
        for (int x = 2; x < 5; ++x) {
            const int at = 8 + (y - 1) * 20 + (x - 2) * 4;
            EXPECT_EQ(image.Row(y)[3 * x + 0], buffer[at + 2]) << y << "," << x;
            EXPECT_EQ(image.Row(y)[3 * x + 1], buffer[at + 1]);
            EXPECT_EQ(image.Row(y)[3 * x + 2], buffer[at + 0]);
        }
    EXPECT_EQ(image.Row(0)[0], 0) << "outside the strip untouched";
    EXPECT_EQ(image.Row(3)[14], 0);
    EXPECT_EQ(image.pixelsCopied, 6);
}

TEST_F(Strip, NegativeStepsWalkBackwards) {
    block.stripRect[0] = 0, block.stripRect[1] = 0, block.stripRect[2] = 2, block.stripRect[3] = 2;
    block.stripData = buffer + 100;
    block.rowStep = -30;
    block.columnStep = -3;
    std::string error;
    ASSERT_TRUE(host::CopyStrip(block, Whole(), &image, &error)) << error;
    EXPECT_EQ(image.Row(1)[3 * 1 + 2], buffer[100 - 30 - 3]);
    EXPECT_EQ(image.Row(0)[0], buffer[102]);
}

TEST_F(Strip, AStripReachingPastItsBufferIsRefused) {
    block.stripRect[0] = 0, block.stripRect[1] = 0, block.stripRect[2] = 4, block.stripRect[3] = 5;
    block.rowStep = 16;
    block.columnStep = 3;
    std::string error;
    // The last byte read is at 3 * 16 + 4 * 3 + 2 = 62 from the start.
    block.stripData = buffer + 256 - 63;
    EXPECT_TRUE(host::CopyStrip(block, Whole(), &image, &error)) << error;
    block.stripData = buffer + 256 - 62;
    EXPECT_FALSE(host::CopyStrip(block, Whole(), &image, &error));
    EXPECT_NE(error.find("outside its 256-byte buffer"), std::string::npos) << error;
    // Backwards steps must not reach before the buffer's start.
    block.rowStep = -16;
    block.columnStep = -3;
    block.stripData = buffer + 60;
    EXPECT_TRUE(host::CopyStrip(block, Whole(), &image, &error)) << error;
    block.stripData = buffer + 59;
    EXPECT_FALSE(host::CopyStrip(block, Whole(), &image, &error));
    EXPECT_FALSE(host::CopyStrip(block, host::StripSource{}, &image, &error)) << "no buffer";
}

struct BadStrip {
    int16_t rect[4];
    int16_t order0;
    int16_t lastPlane;
    const char* messagePart;
};

class StripRefused : public Strip, public ::testing::WithParamInterface<BadStrip> {};

TEST_P(StripRefused, BeforeTouchingMemory) {
    const BadStrip& c = GetParam();
    std::memcpy(block.stripRect, c.rect, sizeof c.rect);
    block.planeOrder[0] = c.order0;
    block.lastPlane = c.lastPlane;
    // An address that must never be read.
    block.stripData = reinterpret_cast<uint8_t*>(16);
    block.rowStep = 1 << 20;
    block.columnStep = 3;
    std::string error;
    EXPECT_FALSE(host::CopyStrip(block, Whole(), &image, &error));
    EXPECT_NE(error.find(c.messagePart), std::string::npos) << error;
}

INSTANTIATE_TEST_SUITE_P(Cases, StripRefused,
                         ::testing::Values(BadStrip{{0, 0, 5, 5}, 2, 2, "outside"},
                                           BadStrip{{0, 0, 4, 6}, 2, 2, "outside"},
                                           BadStrip{{-1, 0, 2, 5}, 2, 2, "outside"},
                                           BadStrip{{3, 0, 2, 5}, 2, 2, "outside"},
                                           BadStrip{{0, 0, 4, 5}, 3, 2, "position"},
                                           BadStrip{{0, 0, 4, 5}, -1, 2, "position"},
                                           BadStrip{{0, 0, 4, 5}, 2, 0, "planes"}));

TEST(MakeImage, RefusesWhatTheHostCannotTake) {
    FormatParamBlock b;
    std::memset(&b, 0, sizeof b);
    b.colorMode = MODE_LAB;
    b.bitsPerSample = 8;
    b.planeCount = 3;
    b.imageRows = 10;
    b.imageColumns = 20;
    host::Image im;
    std::string error;
    ASSERT_TRUE(host::MakeImageForBlock(b, &im, &error));
    EXPECT_EQ(im.kind, host::PixelKind::Lab);
    EXPECT_EQ(im.pixels.size(), 600u);
    b.colorMode = MODE_INDEXED;
    b.planeCount = 1;
    ASSERT_TRUE(host::MakeImageForBlock(b, &im, &error));
    EXPECT_EQ(im.kind, host::PixelKind::Gray);
    b.planeCount = 3;
    EXPECT_FALSE(host::MakeImageForBlock(b, &im, &error)) << "indexed with three planes";
    b.colorMode = 7;
    EXPECT_FALSE(host::MakeImageForBlock(b, &im, &error));
    b.colorMode = MODE_RGB;
    b.bitsPerSample = 16;
    EXPECT_FALSE(host::MakeImageForBlock(b, &im, &error));
    b.bitsPerSample = 8;
    b.imageRows = 0;
    EXPECT_FALSE(host::MakeImageForBlock(b, &im, &error));
}

// What a colour mode delivers and what a colour choice will deliver: the
// extension of an output is chosen by the second before the read.
TEST(PixelKinds, OfEveryModeAndChoice) {
    EXPECT_EQ(host::KindOfMode(MODE_GRAY), host::PixelKind::Gray);
    EXPECT_EQ(host::KindOfMode(MODE_INDEXED), host::PixelKind::Gray);
    EXPECT_EQ(host::KindOfMode(MODE_RGB), host::PixelKind::Rgb);
    EXPECT_EQ(host::KindOfMode(MODE_LAB), host::PixelKind::Lab);
    EXPECT_FALSE(host::KindOfMode(0));
    EXPECT_FALSE(host::KindOfMode(7));
    EXPECT_EQ(host::KindOfChoice(CHOICE_GRAY), host::PixelKind::Gray);
    EXPECT_EQ(host::KindOfChoice(CHOICE_LAB), host::PixelKind::Lab);
    EXPECT_EQ(host::KindOfChoice(CHOICE_RGB), host::PixelKind::Rgb);
}

// A RowWriter that keeps what it is given.
class Rows : public host::RowWriter {
public:
    bool WriteRow(const uint8_t* row, std::string*) override {
        rows.emplace_back(row, row + rowBytes);
        return true;
    }
    bool Finish(std::string*) override {
        finished = true;
        return true;
    }
    size_t rowBytes = 0;
    std::vector<std::vector<uint8_t>> rows;
    bool finished = false;
};

TEST(Palette, TheGrayRampIsRecognisedAndAnyOtherIsApplied) {
    FormatParamBlock b;
    std::memset(&b, 0, sizeof b);
    for (int i = 0; i < 256; ++i)
        b.paletteRed[i] = b.paletteGreen[i] = b.paletteBlue[i] = static_cast<uint8_t>(i);
    EXPECT_TRUE(host::PaletteIsGrayRamp(b));
    const host::ImageShape gray{host::PixelKind::Gray, 1, 2, 1};
    EXPECT_EQ(host::OutputShapeFor(gray, b).planes, 1);
    b.paletteBlue[200] = 0;
    EXPECT_FALSE(host::PaletteIsGrayRamp(b));
    const host::ImageShape out = host::OutputShapeFor(gray, b);
    EXPECT_EQ(out.kind, host::PixelKind::Rgb);
    EXPECT_EQ(out.planes, 3);
    // One strip of the two pixels 200 and 7.
    uint8_t pixels[4] = {200, 7, 0, 0};
    b.colorMode = MODE_INDEXED;
    b.stripData = pixels;
    b.stripRect[0] = 0, b.stripRect[1] = 0, b.stripRect[2] = 1, b.stripRect[3] = 2;
    b.columnStep = 1;
    b.rowStep = 4;
    b.planeStep = 1;
    Rows rows;
    rows.rowBytes = 6;
    host::RowAssembler assembler(gray, b, &rows);
    std::string error;
    ASSERT_TRUE(assembler.Take(b, {pixels, sizeof pixels}, &error)) << error;
    ASSERT_TRUE(assembler.Finish(&error)) << error;
    ASSERT_EQ(rows.rows.size(), 1u);
    EXPECT_EQ(rows.rows[0], (std::vector<uint8_t>{200, 200, 0, 7, 7, 7}));
}

// Strips of a 6 x 4 gray image: row r, column c holds 10 r + c.
class Assembler : public ::testing::Test {
protected:
    void SetUp() override {
        std::memset(&block, 0, sizeof block);
        block.colorMode = MODE_INDEXED;
        block.planeStep = 1;
        for (int i = 0; i < 256; ++i)
            block.paletteRed[i] = block.paletteGreen[i] = block.paletteBlue[i] =
                static_cast<uint8_t>(i);
        rows.rowBytes = 4;
        assembler = std::make_unique<host::RowAssembler>(shape, block, &rows);
    }
    // Delivers rows top..bottom, columns left..right of the image.
    bool Strip(int top, int left, int bottom, int right) {
        for (int r = top; r < bottom; ++r)
            for (int c = left; c < right; ++c) buffer[(r - top) * 8 + (c - left)] = 10 * r + c;
        block.stripData = buffer;
        block.stripRect[0] = top, block.stripRect[1] = left;
        block.stripRect[2] = bottom, block.stripRect[3] = right;
        block.columnStep = 1;
        block.rowStep = 8;
        return assembler->Take(block, {buffer, sizeof buffer}, &error);
    }
    void ExpectImage() {
        ASSERT_EQ(rows.rows.size(), 6u);
        for (int r = 0; r < 6; ++r)
            for (int c = 0; c < 4; ++c) EXPECT_EQ(rows.rows[r][c], 10 * r + c) << r << "," << c;
        EXPECT_TRUE(rows.finished);
    }
    FormatParamBlock block;
    uint8_t buffer[64];
    Rows rows;
    const host::ImageShape shape{host::PixelKind::Gray, 6, 4, 1};
    std::unique_ptr<host::RowAssembler> assembler;
    std::string error;
};

TEST_F(Assembler, RowBandsInOrderGoStraightThrough) {
    ASSERT_TRUE(Strip(0, 0, 2, 4)) << error;
    EXPECT_EQ(rows.rows.size(), 2u) << "handed over at once";
    ASSERT_TRUE(Strip(2, 0, 5, 4)) << error;
    ASSERT_TRUE(Strip(5, 0, 6, 4)) << error;
    ASSERT_TRUE(assembler->Finish(&error)) << error;
    EXPECT_FALSE(assembler->holding());
    ExpectImage();
}

TEST_F(Assembler, BandsFromTheBottomAreHeldUntilTheEnd) {
    ASSERT_TRUE(Strip(4, 0, 6, 4)) << error;
    ASSERT_TRUE(Strip(1, 0, 4, 4)) << error;
    ASSERT_TRUE(Strip(0, 0, 1, 4)) << error;
    EXPECT_TRUE(rows.rows.empty());
    ASSERT_TRUE(assembler->Finish(&error)) << error;
    EXPECT_TRUE(assembler->holding());
    ExpectImage();
}

TEST_F(Assembler, ColumnBandsAreHeldUntilTheEnd) {
    ASSERT_TRUE(Strip(0, 0, 6, 3)) << error;
    ASSERT_TRUE(Strip(0, 3, 6, 4)) << error;
    ASSERT_TRUE(assembler->Finish(&error)) << error;
    ExpectImage();
}

TEST_F(Assembler, InOrderThenHeldKeepsBoth) {
    ASSERT_TRUE(Strip(0, 0, 2, 4)) << error;
    ASSERT_TRUE(Strip(4, 0, 6, 4)) << error;
    ASSERT_TRUE(Strip(2, 0, 4, 4)) << error;
    ASSERT_TRUE(assembler->Finish(&error)) << error;
    ExpectImage();
}

TEST_F(Assembler, RowsAlreadySavedCannotComeAgain) {
    ASSERT_TRUE(Strip(0, 0, 3, 4)) << error;
    ASSERT_TRUE(Strip(4, 0, 6, 4)) << error;
    EXPECT_FALSE(Strip(2, 0, 4, 4));
    EXPECT_NE(error.find("again after they were saved"), std::string::npos) << error;
}

TEST_F(Assembler, MissingPixelsAreReported) {
    ASSERT_TRUE(Strip(0, 0, 2, 4)) << error;
    ASSERT_TRUE(Strip(3, 0, 6, 4)) << error;
    EXPECT_FALSE(assembler->Finish(&error));
    EXPECT_NE(error.find("20 of the image's 24 pixels"), std::string::npos) << error;
    EXPECT_FALSE(rows.finished);
}

}  // namespace

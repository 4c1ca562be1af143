// The image a host assembles from the strips equals the stored image turned
// or mirrored as its orientation says, for random sizes and strip budgets,
// in gray, RGB and Lab.
#include <algorithm>
#include <random>
#include <vector>

#include "color/lab.h"
#include "tests/photocd/read_fixture.h"

namespace {

using readtest::HostImage;
using readtest::ReadTest;
using readtest::V;

// Where host pixel (i, j) comes from in the stored W x H image, from what
// each orientation means for the picture.
struct Source {
    int row;
    int column;
};
// Maps back from the host to the stored image. For codes 0 to 3, i runs below H and j below W;
// from 4 on the limits swap. With W = 10, host pixel (0, 0) under code 4 comes from row 0, column
// 9: the top right corner moves to the top left.
Source StoredPixelOf(int orientation, int i, int j, int W, int H) {
    switch (orientation) {
        case 0:
            return {i, j};  // as stored
        case 1:
            return {H - 1 - i, j};  // flipped top to bottom
        case 2:
            return {i, W - 1 - j};  // mirrored left to right
        case 3:
            return {H - 1 - i, W - 1 - j};  // half a turn
        case 4:
            return {j, W - 1 - i};  // quarter turn counter-clockwise
        case 5:
            return {j, i};  // transposed
        case 6:
            return {H - 1 - j, W - 1 - i};  // the other diagonal
        default:
            return {H - 1 - j, i};  // quarter turn clockwise
    }
}

struct Mode {
    const char* name;
    int16_t colorChoice;
    int pixelBytes;
};
constexpr Mode kModes[] = {
    {"gray", CHOICE_GRAY, 1}, {"rgb", CHOICE_RGB, 3}, {"lab", CHOICE_LAB, 3}};

// Works a pixel's value out from its place, so the test can recompute any stored byte without
// keeping the image, and a shifted or mirrored image shows up as wrong values. The arithmetic is
// unsigned, so overflow wraps and is well defined.
uint8_t Hash(uint32_t seed, int x, int y, int c) {
    uint32_t h = seed ^ (uint32_t(x) * 0x9E3779B1u) ^ (uint32_t(y) * 0x85EBCA77u) ^
                 (uint32_t(c) * 0xC2B2AE3Du);
    h ^= h >> 15;
    h *= 0x2C1B3C6Du;
    h ^= h >> 12;
    return static_cast<uint8_t>(h);
}

class PhotocdOrientation : public ReadTest {};

TEST_F(PhotocdOrientation, HostImageIsTheStoredImageTurned) {
    // The fixed seed repeats the same draws on every run with the same standard library. Adding or
    // removing a draw changes the cases after it.
    std::mt19937 rng(20261222);
    LabTables tables;
    BuildLabTables(&tables);
    for (const Mode& mode : kModes) {
        for (int orientation = 0; orientation < 8; ++orientation) {
            for (int iteration = 0; iteration < 12; ++iteration) {
                const int W = std::uniform_int_distribution<int>(1, 260)(rng);
                const int H = std::uniform_int_distribution<int>(1, 200)(rng);
                // Bounds that start away from 0 reveal a read that takes the image's corner for
                // (0, 0).
                const int ox = std::uniform_int_distribution<int>(0, 3)(rng) * 37;
                const int oy = std::uniform_int_distribution<int>(0, 3)(rng) * 53;
                // Row padding: none, a little, or enough for a few rows a strip.
                const int padChoice = std::uniform_int_distribution<int>(0, 3)(rng);
                // Half the draws take the wide range. W * 3 is at most 780, so the upper limit
                // stays positive and no row exceeds 31000 bytes.
                const int pad = padChoice == 0 ? 0
                                : padChoice == 1
                                    ? std::uniform_int_distribution<int>(1, 7)(rng)
                                    : std::uniform_int_distribution<int>(0, 31000 - W * 3)(rng);
                const int32_t libraryRowBytes = W * mode.pixelBytes + pad;
                const int32_t hostBudget = std::uniform_int_distribution<int32_t>(0, 400000)(rng);
                const int32_t keeps = std::uniform_int_distribution<int32_t>(0, 300000)(rng);
                const uint32_t seed = rng();
                SCOPED_TRACE(testing::Message()
                             << mode.name << " orientation " << orientation << " W " << W << " H "
                             << H << " rowBytes " << libraryRowBytes << " budget " << hostBudget
                             << " keeps " << keeps);

                // One fixture serves all the images, so each round clears what the last one left.
                // A null pluginData makes the plug-in start with a new state, and the options go
                // in after the services are reset because they live in a host handle.
                fakepcd::Reset();
                host::ResetServices();
                host.pluginData = nullptr;
                host.ClearCalls();
                StoreOptions(mode.colorChoice, PCD_RES_BASE);
                host.block.memoryBudget = hostBudget;
                fakepcd::Script& sc = fakepcd::script();
                sc.bounds = PcdRect{int16_t(ox), int16_t(oy), int16_t(ox + W), int16_t(oy + H)};
                sc.orientation = uint16_t(orientation);
                sc.rowBytes = libraryRowBytes;
                sc.memoryUsed = keeps;
                sc.pixel = [seed](int x, int y, int c) { return Hash(seed, x, y, c); };

                HostImage image;
                int strips = 0;
                ASSERT_EQ(ReadWhole(image, &strips), RESULT_OK);

                // The strip size, worked out from the budget rules.
                int64_t budget = std::max<int64_t>(int64_t(hostBudget) - keeps, 65536);
                if (mode.colorChoice == CHOICE_LAB)
                    budget -= 16444;
                budget = std::min<int64_t>(budget, 65536);
                // Rounded up to a multiple of four: 2305 becomes 2308.
                const int64_t rowBytes = (libraryRowBytes + 3) / 4 * 4;
                // A small image takes no more than its own size, and a strip has at least one row.
                // With 60 rows of 2308 bytes, 65536 / 2308 gives 28.
                const int64_t rowsPerStrip =
                    std::max<int64_t>(1, std::min<int64_t>(rowBytes * H, budget) / rowBytes);
                ASSERT_EQ(State()->rowsPerStrip, rowsPerStrip);
                // Rounded up, since the last strip may be short: 60 rows at 28 a strip make 3.
                ASSERT_EQ(strips, (H + rowsPerStrip - 1) / rowsPerStrip);

                const bool turned = orientation >= 4;
                ASSERT_EQ(image.rows, turned ? W : H);
                ASSERT_EQ(image.columns, turned ? H : W);
                for (int i = 0; i < image.rows; ++i) {
                    for (int j = 0; j < image.columns; ++j) {
                        // Checked first, because a pixel that no strip delivered could match the
                        // expected value by chance.
                        ASSERT_TRUE(image.written[size_t(i) * image.columns + j]) << i << "," << j;
                        const Source s = StoredPixelOf(orientation, i, j, W, H);
                        uint8_t stored[3];
                        for (int c = 0; c < mode.pixelBytes; ++c) {
                            stored[c] = Hash(seed, ox + s.column, oy + s.row, c);
                        }
                        uint8_t expected[3] = {stored[0], 0, 0};
                        if (mode.colorChoice == CHOICE_RGB) {
                            // Host planes red, green, blue from blue, green, red.
                            expected[0] = stored[2], expected[1] = stored[1],
                            expected[2] = stored[0];
                        } else if (mode.colorChoice == CHOICE_LAB) {
                            // Converts in place, so stored holds Lab from here on and its bytes go
                            // to the planes in the same order.
                            ConvertYccToLab(stored, 1, &tables);
                            std::copy(stored, stored + 3, expected);
                        }
                        for (int k = 0; k < image.planes; ++k) {
                            ASSERT_EQ(image.At(i, j, k), expected[k])
                                << "host " << i << "," << j << " plane " << k;
                        }
                    }
                }
                // Checked within the round, because the next one resets both fakes and would hide
                // a leak.
                EXPECT_EQ(host.Call(SEL_READ_FINISH), RESULT_OK);
                EXPECT_EQ(host::Counts().liveBuffers, 0);
                EXPECT_EQ(host::Counts().liveHandles, 2);  // state and options
                EXPECT_EQ(fakepcd::OpenImageCount(), 0);
                EXPECT_TRUE(host.ReservedSpansIntact());
            }
        }
    }
}

// Bands for codes 1, 3, 6, 7 run from the far end of the host image to its
// start, the others from its start; turned codes give column bands.
TEST_F(PhotocdOrientation, BandOrder) {
    for (int orientation = 0; orientation < 8; ++orientation) {
        SCOPED_TRACE(orientation);
        fakepcd::Reset();
        host::ResetServices();
        host.pluginData = nullptr;
        StoreOptions(CHOICE_GRAY, PCD_RES_BASE);
        fakepcd::script().SetSize(16, 10);
        fakepcd::script().orientation = uint16_t(orientation);
        fakepcd::script().rowBytes = 16384;  // 4 rows a strip
        ASSERT_EQ(host.Call(SEL_READ_PREPARE), RESULT_OK);
        ASSERT_EQ(host.Call(SEL_READ_START), RESULT_OK);
        std::vector<std::vector<int>> rects;
        // A null stripData with RESULT_OK marks the end of the image.
        for (;;) {
            ASSERT_EQ(host.Call(SEL_READ_CONTINUE), RESULT_OK);
            if (host.block.stripData == nullptr)
                break;
            const FormatParamBlock& b = host.block;
            rects.push_back({b.stripRect[0], b.stripRect[1], b.stripRect[2], b.stripRect[3]});
        }
        const bool reversed =
            orientation == 1 || orientation == 3 || orientation == 6 || orientation == 7;
        std::vector<std::vector<int>> expected;
        const int bands[3][2] = {{0, 4}, {4, 8}, {8, 10}};
        for (const auto& band : bands) {
            // A reversed band is measured from the far end: {0, 4} becomes {6, 10}, and the short
            // last one, {8, 10}, becomes {0, 2}.
            const int a = reversed ? 10 - band[1] : band[0];
            const int b = reversed ? 10 - band[0] : band[1];
            if (orientation < 4) {
                expected.push_back({a, 0, b, 16});
            } else {
                // The rectangle is top, left, bottom, right, so a turned band covers columns a to
                // b over all 16 host rows.
                expected.push_back({0, a, 16, b});
            }
        }
        EXPECT_EQ(rects, expected);
    }
}

// Orientation 0 with one strip: the whole image, the buffer's address, the
// plain steps.
TEST_F(PhotocdOrientation, UprightSingleStrip) {
    // 50 pixels of 3 bytes make 150, rounded up to 152 for the row step; 20 such rows fit easily
    // in one strip.
    StoreOptions(CHOICE_RGB, PCD_RES_BASE);
    fakepcd::script().SetSize(50, 20);
    ASSERT_EQ(host.Call(SEL_READ_PREPARE), RESULT_OK);
    ASSERT_EQ(host.Call(SEL_READ_START), RESULT_OK);
    ASSERT_EQ(host.Call(SEL_READ_CONTINUE), RESULT_OK);
    const FormatParamBlock& b = host.block;
    EXPECT_EQ(V(b.stripData), State()->stripPtr);
    EXPECT_EQ(V(b.stripRect[0]), 0);
    EXPECT_EQ(V(b.stripRect[1]), 0);
    EXPECT_EQ(V(b.stripRect[2]), 20);
    EXPECT_EQ(V(b.stripRect[3]), 50);
    EXPECT_EQ(V(b.columnStep), 3);
    EXPECT_EQ(V(b.rowStep), 152);
    ASSERT_EQ(host.Call(SEL_READ_CONTINUE), RESULT_OK);
    EXPECT_EQ(V(b.stripData), nullptr);
}

// The steps and start of each code on a 3-strip image, from the hand-off
// table (p = 3, r = 2308 rounded from 2305, W = 10, H = 60, strips of 28).
TEST_F(PhotocdOrientation, StepsAndStartOfTheSecondStrip) {
    struct Case {
        int orientation;
        int start;  // offset of stripData from the buffer
        int columnStep;
        int rowStep;
        int rect[4];
    };
    // The second strip holds stored rows 28 to 55, a full 28. The third has just 4, so n - 1 would
    // not be its last row.
    const int p = 3, r = 2308, n = 28, W = 10, H = 60;
    // start is where the band's top left host pixel lies in the buffer; the steps lead to the next
    // host column and row. Code 1 starts at the strip's last row, 27 * 2308 = 62316, and steps
    // back by 2308; its rectangle spans rows 4 to 32. Code 4 starts at the first row's last pixel,
    // 9 * 3 = 27: host columns follow the stored rows down, and host rows go back through the
    // pixels.
    const Case cases[] = {
        {0, 0, p, r, {28, 0, 56, W}},
        {1, (n - 1) * r, p, -r, {H - 56, 0, H - 28, W}},
        {2, (W - 1) * p, -p, r, {28, 0, 56, W}},
        {3, (W - 1) * p + (n - 1) * r, -p, -r, {H - 56, 0, H - 28, W}},
        {4, (W - 1) * p, r, -p, {0, 28, W, 56}},
        {5, 0, r, p, {0, 28, W, 56}},
        {6, (W - 1) * p + (n - 1) * r, -r, -p, {0, H - 56, W, H - 28}},
        {7, (n - 1) * r, -r, p, {0, H - 56, W, H - 28}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.orientation);
        fakepcd::Reset();
        host::ResetServices();
        host.pluginData = nullptr;
        StoreOptions(CHOICE_RGB, PCD_RES_BASE);
        fakepcd::script().SetSize(W, H);
        fakepcd::script().rowBytes = 2305;
        fakepcd::script().orientation = uint16_t(c.orientation);
        ASSERT_EQ(host.Call(SEL_READ_PREPARE), RESULT_OK);
        ASSERT_EQ(host.Call(SEL_READ_START), RESULT_OK);
        ASSERT_EQ(State()->rowsPerStrip, n);
        ASSERT_EQ(host.Call(SEL_READ_CONTINUE), RESULT_OK);
        // The second continue moves on to the strip under test, whose rectangle shows the
        // direction of the bands as well as their size.
        ASSERT_EQ(host.Call(SEL_READ_CONTINUE), RESULT_OK);
        const FormatParamBlock& b = host.block;
        EXPECT_EQ(V(b.stripData) - State()->stripPtr, c.start);
        EXPECT_EQ(V(b.columnStep), c.columnStep);
        EXPECT_EQ(V(b.rowStep), c.rowStep);
        const std::vector<int> rect = {b.stripRect[0], b.stripRect[1], b.stripRect[2],
                                       b.stripRect[3]};
        EXPECT_EQ(rect, std::vector<int>(c.rect, c.rect + 4));
    }
}

}  // namespace

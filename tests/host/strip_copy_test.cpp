// The strip copy against a pixel-by-pixel reference: every way the module
// walks its strip buffer (the eight orientations), every plane order, strip
// sizes around the 16- and 48-pixel blocks, both shuffle kernels; and a
// turned image assembled strip by strip.
#include "host/strip_copy.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "host/image.h"

namespace {

// How a strip buffer of `stored` rows x `width` pixels is walked: as the
// module describes its strips for each orientation code.
struct Walk {
    bool exchanged;
    bool pixelsBackward;
    bool rowsBackward;
};
constexpr Walk kWalks[] = {
    {false, false, false}, {false, false, true}, {false, true, false}, {false, true, true},
    {true, true, false},   {true, false, false}, {true, true, true},   {true, false, true},
};

// The buffer: rows of `rowBytes` (padded past the pixels), bytes that
// differ everywhere.
struct Stored {
    int rows, width, planes;
    int rowBytes;
    std::vector<uint8_t> bytes;
    Stored(int r, int w, int p) : rows(r), width(w), planes(p), rowBytes((w * p + 3) / 4 * 4 + 4) {
        bytes.resize(static_cast<size_t>(rows) * rowBytes);
        for (size_t i = 0; i < bytes.size(); ++i)
            bytes[i] = static_cast<uint8_t>(i * 131 + (i >> 8) * 7 + 1);
    }
};

// The walk of orientation `w` over `s` with plane k at byte order[k].
host::StripWalk WalkOf(const Walk& w, const Stored& s, const int order[3]) {
    host::StripWalk walk;
    walk.planes = s.planes;
    for (int k = 0; k < s.planes; ++k) walk.offsets[k] = order[k];
    const ptrdiff_t pixelStep = w.pixelsBackward ? -s.planes : s.planes;
    const ptrdiff_t lineStep = w.rowsBackward ? -s.rowBytes : s.rowBytes;
    ptrdiff_t start = 0;
    if (w.pixelsBackward)
        start += static_cast<ptrdiff_t>(s.width - 1) * s.planes;
    if (w.rowsBackward)
        start += static_cast<ptrdiff_t>(s.rows - 1) * s.rowBytes;
    walk.source = s.bytes.data() + start;
    walk.rowStep = w.exchanged ? pixelStep : lineStep;
    walk.columnStep = w.exchanged ? lineStep : pixelStep;
    walk.rows = w.exchanged ? s.width : s.rows;
    walk.columns = w.exchanged ? s.rows : s.width;
    return walk;
}

// A target of the walk's size with a border of `kBorder` pixels on every
// side, all 0xEE; the strip goes inside the border.
constexpr int kBorder = 2;
struct Target {
    int rows, columns, planes;
    std::vector<uint8_t> bytes;
    Target(const host::StripWalk& w)
        : rows(w.rows + 2 * kBorder), columns(w.columns + 2 * kBorder), planes(w.planes) {
        bytes.assign(static_cast<size_t>(rows) * RowBytes(), 0xEE);
    }
    size_t RowBytes() const { return static_cast<size_t>(columns) * planes; }
    uint8_t* Inside() { return bytes.data() + kBorder * RowBytes() + kBorder * planes; }
    uint8_t At(int y, int x, int k) const {
        return bytes[static_cast<size_t>(y) * RowBytes() + static_cast<size_t>(x) * planes + k];
    }
};

// Copies the strip into a bordered target and compares it with the
// reference: what each pixel of the strip must become, and the border
// untouched.
void CopyAndExpect(const host::StripWalk& w, const std::string& what) {
    Target t(w);
    host::CopyPixels(w, t.Inside(), t.RowBytes());
    int wrong = 0;
    for (int y = 0; y < t.rows; ++y)
        for (int x = 0; x < t.columns; ++x)
            for (int k = 0; k < w.planes; ++k) {
                const int sy = y - kBorder, sx = x - kBorder;
                const bool inside = sy >= 0 && sy < w.rows && sx >= 0 && sx < w.columns;
                const uint8_t expected =
                    inside ? w.source[sy * w.rowStep + sx * w.columnStep + w.offsets[k]] : 0xEE;
                if (t.At(y, x, k) != expected && ++wrong <= 3)
                    ADD_FAILURE() << what << ": pixel " << sy << "," << sx << " plane " << k
                                  << (inside ? "" : " (outside the strip)");
            }
}

struct Layout {
    int planes;
    int order[3];
};
constexpr Layout kLayouts[] = {
    {1, {0, 0, 0}}, {3, {0, 1, 2}}, {3, {2, 1, 0}}, {3, {1, 2, 0}},
    {3, {2, 0, 1}}, {3, {0, 2, 1}}, {3, {1, 0, 2}},
};

class StripCopy : public ::testing::TestWithParam<host::ShuffleKernel> {
protected:
    void SetUp() override {
        if (GetParam() == host::ShuffleKernel::Vector && !host::VectorKernelAvailable())
            GTEST_SKIP() << "no byte shuffles on this processor";
        host::UseShuffleKernel(GetParam());
    }
    void TearDown() override { host::UseShuffleKernel(host::ShuffleKernel::Vector); }
};

TEST_P(StripCopy, EveryOrientationPlaneOrderAndStripShape) {
    // Sizes around the blocks: 16 pixels of three planes, 48 of one.
    const int sizes[][2] = {{1, 1}, {7, 15}, {3, 16}, {2, 17}, {5, 47}, {1, 48}, {4, 49}, {9, 100}};
    for (const Layout& layout : kLayouts)
        for (const auto& size : sizes)
            for (size_t o = 0; o < std::size(kWalks); ++o) {
                const Stored stored(size[0], size[1], layout.planes);
                const host::StripWalk walk = WalkOf(kWalks[o], stored, layout.order);
                CopyAndExpect(walk, "orientation " + std::to_string(o) + ", " +
                                        std::to_string(layout.planes) + " planes in order " +
                                        std::to_string(layout.order[0]) +
                                        std::to_string(layout.order[1]) +
                                        std::to_string(layout.order[2]) + ", " +
                                        std::to_string(size[0]) + " x " + std::to_string(size[1]));
            }
}

TEST_P(StripCopy, StepsOfAnyOtherSizeTakeThePlainLoop) {
    // Pixels six bytes apart, planes two bytes apart, rows 40 apart.
    std::vector<uint8_t> buffer(400);
    for (size_t i = 0; i < buffer.size(); ++i) buffer[i] = static_cast<uint8_t>(i);
    host::StripWalk walk;
    walk.planes = 3;
    walk.offsets[0] = 4, walk.offsets[1] = 2, walk.offsets[2] = 0;
    walk.source = buffer.data();
    walk.rowStep = 40;
    walk.columnStep = 6;
    walk.rows = 5;
    walk.columns = 5;
    CopyAndExpect(walk, "wide steps");
    // Exchanged, with the column step a whole row and pixels 2 bytes apart.
    walk.planes = 1;
    walk.rowStep = 2;
    walk.columnStep = 40;
    walk.rows = 17;
    CopyAndExpect(walk, "gray, every second byte");
}

INSTANTIATE_TEST_SUITE_P(Kernels, StripCopy,
                         ::testing::Values(host::ShuffleKernel::Scalar,
                                           host::ShuffleKernel::Vector),
                         [](const auto& info) {
                             return info.param == host::ShuffleKernel::Scalar ? "Scalar" : "Vector";
                         });

// A RowWriter that keeps what it is given.
class Rows : public host::RowWriter {
public:
    explicit Rows(size_t rowBytes) : rowBytes_(rowBytes) {}
    bool WriteRow(const uint8_t* row, std::string*) override {
        bytes.insert(bytes.end(), row, row + rowBytes_);
        ++rows;
        return true;
    }
    bool Finish(std::string*) override {
        finished = true;
        return true;
    }
    std::vector<uint8_t> bytes;
    int rows = 0;
    bool finished = false;

private:
    size_t rowBytes_;
};

// A turned RGB image whose strips are column bands: stored rows T..B of a
// W x H stored image (blue, green, red) become host columns, delivered from
// the host's left or right (codes 4 to 7) as the module describes them.
void AssembleTurned(const Walk& walk, int stripRows) {
    const int W = 37, H = 23;
    const Stored image(H, W, 3);
    FormatParamBlock block;
    std::memset(&block, 0, sizeof block);
    block.colorMode = MODE_RGB;
    block.bitsPerSample = 8;
    block.planeCount = 3;
    block.imageRows = W;
    block.imageColumns = H;
    block.lastPlane = 2;
    block.planeStep = 1;
    block.planeOrder[0] = 2, block.planeOrder[1] = 1, block.planeOrder[2] = 0;
    for (int i = 0; i < 256; ++i)
        block.paletteRed[i] = block.paletteGreen[i] = block.paletteBlue[i] =
            static_cast<uint8_t>(i);
    const host::ImageShape shape{host::PixelKind::Rgb, W, H, 3};
    Rows rows(shape.RowBytes());
    host::RowAssembler assembler(shape, block, &rows);
    std::string error;
    std::vector<uint8_t> strip(static_cast<size_t>(stripRows) * image.rowBytes);
    for (int T = 0; T < H; T += stripRows) {
        const int B = std::min(H, T + stripRows), n = B - T;
        // The strip buffer holds stored rows T..B, as the module reads them.
        std::memcpy(strip.data(), image.bytes.data() + static_cast<size_t>(T) * image.rowBytes,
                    static_cast<size_t>(n) * image.rowBytes);
        const int first = walk.rowsBackward ? H - B : T;
        const int end = walk.rowsBackward ? H - T : B;
        block.stripRect[0] = 0, block.stripRect[1] = static_cast<int16_t>(first);
        block.stripRect[2] = W, block.stripRect[3] = static_cast<int16_t>(end);
        block.rowStep = walk.pixelsBackward ? -3 : 3;
        block.columnStep =
            static_cast<int16_t>(walk.rowsBackward ? -image.rowBytes : image.rowBytes);
        block.stripData = strip.data() + (walk.pixelsBackward ? (W - 1) * 3 : 0) +
                          (walk.rowsBackward ? (n - 1) * image.rowBytes : 0);
        ASSERT_TRUE(assembler.Take(block, {strip.data(), strip.size()}, &error)) << error;
        // Stale bytes must not leak into the next strip's pixels.
        std::memset(strip.data(), 0x5A, strip.size());
    }
    // One strip of every column is a whole image and goes straight through;
    // narrower bands are held and handed over at the end.
    const bool held = stripRows < H;
    EXPECT_EQ(rows.rows, held ? 0 : W);
    ASSERT_TRUE(assembler.Finish(&error)) << error;
    EXPECT_EQ(assembler.holding(), held);
    ASSERT_EQ(rows.rows, W);
    // Host pixel (y, x) is stored pixel (row x, column y) for code 5, each
    // counted from the far end where the walk goes backwards.
    int wrong = 0;
    for (int y = 0; y < W; ++y)
        for (int x = 0; x < H; ++x) {
            const int storedRow = walk.rowsBackward ? H - 1 - x : x;
            const int storedColumn = walk.pixelsBackward ? W - 1 - y : y;
            const uint8_t* p = image.bytes.data() +
                               static_cast<size_t>(storedRow) * image.rowBytes + storedColumn * 3;
            const uint8_t* got = rows.bytes.data() + (static_cast<size_t>(y) * H + x) * 3;
            if ((got[0] != p[2] || got[1] != p[1] || got[2] != p[0]) && ++wrong <= 3)
                ADD_FAILURE() << "host pixel " << y << "," << x << " of strips of " << stripRows;
        }
}

TEST(TurnedAssembly, ColumnBandsFromEitherSideLandInPlace) {
    for (int stripRows : {1, 4, 7, 23})
        for (int code = 4; code < 8; ++code) {
            SCOPED_TRACE("orientation " + std::to_string(code));
            AssembleTurned(kWalks[code], stripRows);
        }
}

}  // namespace

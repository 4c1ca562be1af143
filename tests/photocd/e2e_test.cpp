// Reading files made by the IMAGE PAC writer with the real access library,
// through ENTRYPOINT1, at every resolution and colour mode, in the four
// rotations a file can carry: the host receives the writer's picture
// upright.
//
// Two checks per read. Exact: the host's image equals the library's own
// read of the stored layout turned as the orientation says (in Lab: the
// writer's model of the decoded Photo YCC, converted). Upright: the host's
// image matches the picture given to the writer within the loss of the
// Photo YCC round trip.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "color/lab.h"
#include "pcdlib/pcd_writer.h"
#include "plugin/module.h"
#include "tests/photocd/read_fixture.h"

namespace {

using readtest::HostImage;
using readtest::V;

constexpr int kStoredWidth = 3072;
constexpr int kStoredHeight = 2048;

// Rotation bits of the file and the orientation the library reports.
struct Rotation {
    int bits;
    uint16_t orientation;
};
constexpr Rotation kRotations[] = {{0, 0}, {1, 4}, {2, 3}, {3, 7}};

// Stored pixel (row, column) of host pixel (i, j) for the four turns.
void StoredOf(uint16_t orientation, int i, int j, int W, int H, int* row, int* column) {
    switch (orientation) {
        case 0:
            *row = i, *column = j;
            break;
        case 3:
            *row = H - 1 - i, *column = W - 1 - j;
            break;
        case 4:
            *row = j, *column = W - 1 - i;
            break;
        default:
            *row = H - 1 - j, *column = i;
            break;  // 7
    }
}

// The upright picture: red grows to the right, green downwards, blue is a
// gentle bump, so that any wrong turn or mirror shows as a large error.
void Picture(double x, double y, uint8_t rgb[3]) {
    rgb[0] = static_cast<uint8_t>(std::lround(30 + 190 * x));
    rgb[1] = static_cast<uint8_t>(std::lround(30 + 190 * y));
    rgb[2] = static_cast<uint8_t>(std::lround(80 + 60 * x * (1 - y)));
}

struct Fixture {
    std::string path;
    pcdw::Encoded encoded;
};

Fixture gFiles[4];
Fixture gBaseOnly;

// Removes the files at the end of the run.
class FileCleanup : public ::testing::Environment {
public:
    void TearDown() override {
        for (Fixture& f : gFiles) {
            if (!f.path.empty())
                std::remove(f.path.c_str());
        }
        if (!gBaseOnly.path.empty())
            std::remove(gBaseOnly.path.c_str());
    }
};
const auto* const gCleanup = ::testing::AddGlobalTestEnvironment(new FileCleanup);

// One file per rotation, made once for the whole suite.
const Fixture& FileFor(int bits) {
    Fixture& f = gFiles[bits];
    if (!f.path.empty())
        return f;
    const uint16_t orientation = kRotations[bits].orientation;
    const bool turned = orientation >= 4;
    const int uw = turned ? kStoredHeight : kStoredWidth;  // upright size
    const int uh = turned ? kStoredWidth : kStoredHeight;
    std::vector<uint8_t> stored(size_t(kStoredWidth) * kStoredHeight * 3);
    for (int i = 0; i < uh; ++i) {
        for (int j = 0; j < uw; ++j) {
            int row = 0, column = 0;
            StoredOf(orientation, i, j, kStoredWidth, kStoredHeight, &row, &column);
            Picture((j + 0.5) / uw, (i + 0.5) / uh,
                    &stored[(size_t(row) * kStoredWidth + column) * 3]);
        }
    }
    pcdw::WriterOptions options;
    options.rotation = bits;
    std::string error;
    if (!pcdw::EncodeRgb(stored.data(), kStoredWidth, kStoredHeight, kStoredWidth * 3, options,
                         &f.encoded, &error)) {
        ADD_FAILURE() << "writer: " << error;
        return f;
    }
    // Named per process: other runs of this test may write theirs meanwhile.
    const std::string path = ::testing::TempDir() + "photocd_e2e_" + std::to_string(getpid()) +
                             "_rot" + std::to_string(bits) + ".pcd";
    if (!pcdw::WriteFile(path, f.encoded.file, &error)) {
        ADD_FAILURE() << "writer: " << error;
        return f;
    }
    f.path = path;
    return f;
}

// A file that stops at BASE (786,432 bytes, no BASE*4 or BASE*16), made
// once for the whole suite.
const Fixture& BaseOnlyFile() {
    if (!gBaseOnly.path.empty())
        return gBaseOnly;
    std::vector<uint8_t> rgb(size_t(kStoredWidth / 16) * (kStoredHeight / 16) * 3);
    for (size_t i = 0; i < rgb.size(); ++i) rgb[i] = static_cast<uint8_t>(i * 7 + i / 576);
    pcdw::WriterOptions options;
    options.highestLevel = PCD_RES_BASE;
    std::string error;
    const std::string path =
        ::testing::TempDir() + "photocd_e2e_" + std::to_string(getpid()) + "_base.pcd";
    if (!pcdw::EncodeRgb(rgb.data(), kStoredWidth / 16, kStoredHeight / 16,
                         size_t(kStoredWidth / 16) * 3, options, &gBaseOnly.encoded, &error) ||
        !pcdw::WriteFile(path, gBaseOnly.encoded.file, &error)) {
        ADD_FAILURE() << "writer: " << error;
        return gBaseOnly;
    }
    gBaseOnly.path = path;
    return gBaseOnly;
}

// The library's own read of the whole stored image in a colour code.
std::vector<uint8_t> LibraryStoredRead(const std::string& path, int16_t code, int16_t resolution,
                                       int pixelBytes, int* W, int* H) {
    std::vector<uint8_t> out;
    PcdImage image = 0;
    if (PcdOpen(path.c_str(), &image) != PCD_OK)
        return out;
    PcdSetColorMode(image, code);
    PcdSetResolution(image, resolution);
    PcdResetOption(image, 0);
    PcdRect b{};
    PcdGetBounds(image, &b);
    *W = b.right - b.left;
    *H = b.bottom - b.top;
    PcdSetOutputLayout(image, 1, static_cast<int16_t>(pixelBytes));
    const int32_t rowBytes = *W * pixelBytes;
    out.assign(size_t(rowBytes) * *H, 0);
    const int16_t status =
        PcdReadRect(image, &b, out.data() + size_t(*H - 1) * rowBytes, -rowBytes);
    PcdClose(image);
    if (status != PCD_OK)
        out.clear();
    return out;
}

struct Mode {
    const char* name;
    int16_t colorChoice;
    int pixelBytes;
};
constexpr Mode kModes[] = {
    {"gray", CHOICE_GRAY, 1}, {"rgb", CHOICE_RGB, 3}, {"lab", CHOICE_LAB, 3}};

class PhotocdEndToEnd : public readtest::HostTest,
                        public ::testing::WithParamInterface<std::tuple<int, int, int>> {
protected:
    // Copies a strip as a host does; the addressing is affine, so the
    // extreme bytes of the strip are checked against the buffer once.
    void CopyStripFast(HostImage& image) {
        const FormatParamBlock& b = host.block;
        const uint8_t* base = State()->stripPtr;
        const int64_t size = StripBufferSize();
        const int top = b.stripRect[0], left = b.stripRect[1];
        const int rows = b.stripRect[2] - top, columns = b.stripRect[3] - left;
        ASSERT_TRUE(rows > 0 && columns > 0 && top >= 0 && left >= 0 && top + rows <= image.rows &&
                    left + columns <= image.columns);
        const int64_t rowStep = b.rowStep, columnStep = b.columnStep, planeStep = b.planeStep;
        for (int corner = 0; corner < 4; ++corner) {
            for (int k = b.firstPlane; k <= b.lastPlane; ++k) {
                const int64_t off = (corner & 1 ? rows - 1 : 0) * rowStep +
                                    (corner & 2 ? columns - 1 : 0) * columnStep +
                                    b.planeOrder[k] * planeStep;
                const uint8_t* p = b.stripData + off;
                ASSERT_TRUE(p >= base && p < base + size);
            }
        }
        const int planes = b.lastPlane - b.firstPlane + 1;
        int16_t order[3] = {b.planeOrder[0], b.planeOrder[1], b.planeOrder[2]};
        for (int y = 0; y < rows; ++y) {
            const uint8_t* row = b.stripData + y * rowStep;
            uint8_t* dst = &image.bytes[(size_t(top + y) * image.columns + left) * image.planes];
            for (int x = 0; x < columns; ++x) {
                const uint8_t* px = row + x * columnStep;
                for (int k = 0; k < planes; ++k) dst[k] = px[order[b.firstPlane + k] * planeStep];
                dst += image.planes;
            }
        }
    }
};

TEST_P(PhotocdEndToEnd, HostImageIsTheWritersPictureUpright) {
    const auto [bits, resolution, modeIndex] = GetParam();
    const Mode& mode = kModes[modeIndex];
    const Fixture& file = FileFor(bits);
    ASSERT_FALSE(file.path.empty());
    const uint16_t orientation = kRotations[bits].orientation;

    // The host's read, through the module.
    host.SetPath(file.path);
    StoreOptions(mode.colorChoice, int16_t(resolution));
    host.block.memoryBudget = 4 * 1024 * 1024;
    ASSERT_EQ(host.Call(SEL_READ_PREPARE), RESULT_OK);
    ASSERT_EQ(State()->orientation, orientation);
    ASSERT_EQ(host.Call(SEL_READ_START), RESULT_OK);
    HostImage image;
    image.rows = V(host.block.imageRows);
    image.columns = V(host.block.imageColumns);
    image.planes = V(host.block.planeCount);
    image.bytes.assign(size_t(image.rows) * image.columns * image.planes, 0);
    int strips = 0;
    for (;;) {
        ASSERT_EQ(host.Call(SEL_READ_CONTINUE), RESULT_OK);
        if (V(host.block.stripData) == nullptr)
            break;
        ++strips;
        CopyStripFast(image);
        if (HasFatalFailure())
            return;
    }
    ASSERT_EQ(host.Call(SEL_READ_FINISH), RESULT_OK);
    EXPECT_EQ(host::Counts().liveBuffers, 0);
    EXPECT_EQ(host::Counts().liveHandles, 2);

    const int W = pcdw::kWidth[resolution], H = pcdw::kHeight[resolution];
    const bool turned = orientation >= 4;
    ASSERT_EQ(image.rows, turned ? W : H);
    ASSERT_EQ(image.columns, turned ? H : W);

    // Exact: the stored image as the library reads it (Lab: the writer's
    // decoder model, converted), turned.
    std::vector<uint8_t> stored;
    if (mode.colorChoice == CHOICE_LAB) {
        stored = pcdw::ExpectedYcc(file.encoded, resolution);
        LabTables tables;
        BuildLabTables(&tables);
        for (size_t i = 0; i < stored.size(); i += 3) ConvertYccToLab(&stored[i], 1, &tables);
    } else {
        int sw = 0, sh = 0;
        stored = LibraryStoredRead(file.path, mode.colorChoice, int16_t(resolution),
                                   mode.pixelBytes, &sw, &sh);
        ASSERT_EQ(sw, W);
        ASSERT_EQ(sh, H);
    }
    ASSERT_EQ(stored.size(), size_t(W) * H * mode.pixelBytes);
    int64_t mismatches = 0;
    double error = 0;
    for (int i = 0; i < image.rows; ++i) {
        for (int j = 0; j < image.columns; ++j) {
            int row = 0, column = 0;
            StoredOf(orientation, i, j, W, H, &row, &column);
            const uint8_t* s = &stored[(size_t(row) * W + column) * mode.pixelBytes];
            for (int k = 0; k < image.planes; ++k) {
                // RGB arrives from blue, green, red.
                const uint8_t want = mode.colorChoice == CHOICE_RGB ? s[2 - k] : s[k];
                mismatches += image.At(i, j, k) != want;
            }
            // Upright: against the writer's picture.
            uint8_t rgb[3];
            Picture((j + 0.5) / image.columns, (i + 0.5) / image.rows, rgb);
            if (mode.colorChoice == CHOICE_RGB) {
                for (int k = 0; k < 3; ++k) error += std::abs(image.At(i, j, k) - rgb[k]);
            } else if (mode.colorChoice == CHOICE_GRAY) {
                const double gray = 0.299 * rgb[0] + 0.587 * rgb[1] + 0.114 * rgb[2];
                error += std::abs(image.At(i, j, 0) - gray);
            }
        }
    }
    EXPECT_EQ(mismatches, 0);
    if (mode.colorChoice != CHOICE_LAB) {
        // Mean error per sample: chroma subsampling, the 8-bit Photo YCC
        // steps and the resampling between levels cost 0.4 to 1.5 levels on
        // this smooth picture; a wrong turn or mirror costs 35 and more.
        const double samples = double(image.rows) * image.columns * image.planes;
        EXPECT_LT(error / samples, 3.0);
    }
}

INSTANTIATE_TEST_SUITE_P(All, PhotocdEndToEnd,
                         ::testing::Combine(::testing::Range(0, 4), ::testing::Range(1, 6),
                                            ::testing::Range(0, 3)),
                         [](const auto& info) {
                             return "rot" + std::to_string(std::get<0>(info.param)) + "_res" +
                                    std::to_string(std::get<1>(info.param)) + "_" +
                                    kModes[std::get<2>(info.param)].name;
                         });

}  // namespace

namespace {

using PhotocdEndToEndUses = readtest::HostTest;

// The library holds 64 images at most. A host that frees the state after
// a failed use never prepares on that state again: the image of every use
// whose start failed must be given back by its finish, or from the 65th
// such use on every prepare is refused.
TEST_F(PhotocdEndToEndUses, FailedStartsOnStatesTheHostFreesKeepTheLibrarysSlots) {
    const Fixture& file = BaseOnlyFile();
    ASSERT_FALSE(file.path.empty());
    host.SetPath(file.path);
    StoreOptions(CHOICE_RGB, PCD_RES_BASE16TH);
    for (int use = 1; use <= 70; ++use) {
        SCOPED_TRACE(use);
        host::FailBufferAllocation(1, host::kBufferNoMemory, false);
        ASSERT_EQ(UseEndingInAFailedStart(host::kBufferNoMemory), RESULT_OK);
    }
    ASSERT_EQ(host.Call(SEL_READ_PREPARE), RESULT_OK);
    ASSERT_EQ(host.Call(SEL_READ_START), RESULT_OK);
    ASSERT_EQ(host.Call(SEL_READ_CONTINUE), RESULT_OK);
    EXPECT_NE(V(host.block.stripData), nullptr);
    EXPECT_EQ(host.Call(SEL_READ_FINISH), RESULT_OK);
}

// Stored options name the resolution without looking at the file: a file
// that stops at BASE, read with options asking for BASE*16, opens at the
// resolution the library keeps when it refuses that one (BASE).
TEST_F(PhotocdEndToEndUses, StoredResolutionTheFileLacksReadsAtTheLibrarysOwn) {
    const std::string path = BaseOnlyFile().path;
    ASSERT_FALSE(path.empty());
    host.SetPath(path);
    StoreOptions(CHOICE_RGB, PCD_RES_16BASE);
    EXPECT_EQ(host.Call(SEL_READ_PREPARE), RESULT_OK);
    EXPECT_EQ(V(host.block.imageRows), pcdw::kHeight[PCD_RES_BASE]);
    EXPECT_EQ(V(host.block.imageColumns), pcdw::kWidth[PCD_RES_BASE]);
    int16_t resolution = 0;
    PcdGetResolution(State()->image, &resolution);
    EXPECT_EQ(resolution, PCD_RES_BASE);
    // And it reads whole, as the library's own read of that level.
    int W = 0, H = 0;
    const std::vector<uint8_t> stored = LibraryStoredRead(path, PCD_RGB, PCD_RES_BASE, 3, &W, &H);
    ASSERT_EQ(host.Call(SEL_READ_START), RESULT_OK);
    int64_t mismatches = 0;
    int rowsSeen = 0;
    for (;;) {
        ASSERT_EQ(host.Call(SEL_READ_CONTINUE), RESULT_OK);
        const FormatParamBlock& b = host.block;
        if (V(b.stripData) == nullptr)
            break;
        for (int y = b.stripRect[0]; y < b.stripRect[2]; ++y, ++rowsSeen) {
            const uint8_t* row = b.stripData + int64_t(y - b.stripRect[0]) * b.rowStep;
            const uint8_t* want = &stored[size_t(y) * W * 3];
            mismatches += std::memcmp(row, want, size_t(W) * 3) != 0;
        }
    }
    EXPECT_EQ(rowsSeen, H);
    EXPECT_EQ(mismatches, 0);
    EXPECT_EQ(host.Call(SEL_READ_FINISH), RESULT_OK);
}

// The preview exports with the real library: a packed bitmap of the upright
// thumbnail in a global memory handle, released again by FREEPREVIEW.
TEST(PhotocdEndToEndPreview, UprightThumbnailAndRelease) {
    for (const Rotation& r : kRotations) {
        SCOPED_TRACE(r.bits);
        const Fixture& file = FileFor(r.bits);
        ASSERT_FALSE(file.path.empty());
        std::vector<uint8_t> name(1 + file.path.size());
        name[0] = static_cast<uint8_t>(file.path.size());
        std::copy(file.path.begin(), file.path.end(), name.begin() + 1);
        const uint16_t preview = GETPREVIEW(name.data());
        ASSERT_NE(preview, 0);
        ASSERT_GE(GlobalSize(preview), 40u);
        const auto* header = static_cast<const uint8_t*>(GlobalLock(preview));
        ASSERT_NE(header, nullptr);
        auto le32 = [&](int at) {
            return int32_t(header[at] | header[at + 1] << 8 | header[at + 2] << 16 |
                           uint32_t(header[at + 3]) << 24);
        };
        const bool turned = r.orientation >= 4;
        EXPECT_EQ(le32(4), turned ? 128 : 192);  // width
        EXPECT_EQ(le32(8), turned ? 192 : 128);  // height
        GlobalUnlock(preview);
        EXPECT_EQ(FREEPREVIEW(preview), 0);
    }
}

}  // namespace

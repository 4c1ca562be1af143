// The fake access library behaves as its header says, so that the module's
// tests can rely on it.
#include "tests/support/fake_pcdlib.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

class PhotocdFakePcdlib : public ::testing::Test {
protected:
    void SetUp() override { fakepcd::Reset(); }
    void TearDown() override { fakepcd::Reset(); }

    // EXPECT rather than ASSERT, because ASSERT cannot be used in a function that returns a value;
    // after a failed open the test goes on with handle 0. The open also enters the call log and
    // counts towards a failure planned for PcdOpen.
    PcdImage Open() {
        PcdImage image = 0;
        EXPECT_EQ(PcdOpen("a.pcd", &image), PCD_OK);
        return image;
    }
};

TEST_F(PhotocdFakePcdlib, OpenGivesScriptedHandleAndRecordsName) {
    fakepcd::script().nextImage = 7;
    PcdImage image = 0;
    ASSERT_EQ(PcdOpen("dir/x.pcd", &image), PCD_OK);
    EXPECT_EQ(image, 7);
    EXPECT_EQ(fakepcd::OpenImageCount(), 1);
    ASSERT_EQ(fakepcd::Calls().size(), 1u);
    EXPECT_EQ(fakepcd::Calls()[0].text, "dir/x.pcd");
    EXPECT_EQ(PcdClose(image), PCD_OK);
    EXPECT_EQ(fakepcd::OpenImageCount(), 0);
    EXPECT_EQ(PcdClose(image), PCD_ERR_ARGUMENT);
}

TEST_F(PhotocdFakePcdlib, NthCallFailsOnlyOnceAndWritesNothing) {
    fakepcd::FailCall("PcdOpen", 2, 3001);
    PcdImage a = 0;
    // A marker value: still finding 0x55 after the refused open proves that the out argument was
    // not touched.
    PcdImage b = 0x55;
    PcdImage c = 0;
    EXPECT_EQ(PcdOpen("a", &a), PCD_OK);
    EXPECT_EQ(PcdOpen("b", &b), 3001);
    EXPECT_EQ(b, 0x55);
    EXPECT_EQ(PcdOpen("c", &c), PCD_OK);
    // The refused open holds no image, yet the log below still lists all three calls.
    EXPECT_EQ(fakepcd::OpenImageCount(), 2);
    EXPECT_EQ(fakepcd::CallNames(), (std::vector<std::string>{"PcdOpen", "PcdOpen", "PcdOpen"}));
}

TEST_F(PhotocdFakePcdlib, EveryCallFailsWithNthZero) {
    PcdImage image = Open();
    fakepcd::FailCall("PcdSetResolution", 0, 3002);
    EXPECT_EQ(PcdSetResolution(image, 0), 3002);
    EXPECT_EQ(PcdSetResolution(image, 1), 3002);
    int16_t res = 0;
    EXPECT_EQ(PcdGetResolution(image, &res), PCD_OK);
    // Neither refused call changed the resolution; it is still the one the image opened with.
    EXPECT_EQ(res, PCD_RES_BASE);
}

// A failure scripted with its work done writes the out arguments and has
// the call's effects, then answers the scripted status.
TEST_F(PhotocdFakePcdlib, FailureWithWorkDoneActsThenAnswersTheStatus) {
    fakepcd::script().preview = 0x0A0B;
    fakepcd::FailCall("PcdMakePreview", 1, 3005, fakepcd::Work::Done);
    fakepcd::FailCall("PcdSetResolution", 1, 3002, fakepcd::Work::Done);
    fakepcd::FailCall("PcdClose", 1, 3001, fakepcd::Work::Done);
    PcdImage image = Open();
    PcdPreview preview = 0;
    EXPECT_EQ(PcdMakePreview(image, 0, &preview), 3005);
    EXPECT_EQ(preview, 0x0A0B);
    EXPECT_EQ(PcdSetResolution(image, PCD_RES_16BASE), 3002);
    int16_t res = 0;
    EXPECT_EQ(PcdGetResolution(image, &res), PCD_OK);
    EXPECT_EQ(res, PCD_RES_16BASE);
    EXPECT_EQ(PcdClose(image), 3001);
    // The close answered an error but did its work, so the image is gone and must not be closed
    // again.
    EXPECT_EQ(fakepcd::OpenImageCount(), 0);
    // Spent: the next calls answer as usual.
    image = Open();
    preview = 0;
    EXPECT_EQ(PcdMakePreview(image, 0, &preview), PCD_OK);
    EXPECT_EQ(PcdClose(image), PCD_OK);
}

// With a number of slots, opens beyond it are refused until one closes.
TEST_F(PhotocdFakePcdlib, ImageSlotsLimitTheOpenImages) {
    fakepcd::script().imageSlots = 2;
    const PcdImage a = Open();
    Open();
    PcdImage c = 0x55;
    EXPECT_EQ(PcdOpen("c", &c), PCD_ERR_MEMORY);
    EXPECT_EQ(c, 0x55);
    EXPECT_EQ(fakepcd::OpenImageCount(), 2);
    ASSERT_EQ(PcdClose(a), PCD_OK);
    EXPECT_EQ(PcdOpen("c", &c), PCD_OK);
    EXPECT_EQ(fakepcd::OpenImageCount(), 2);
}

TEST_F(PhotocdFakePcdlib, ReadRectWritesBottomRowAtAddressAndStepsUp) {
    // Rectangles are left, top, right, bottom with the last two exclusive: this one is 4 columns
    // by 10 rows, starting at column 2, row 10.
    fakepcd::script().bounds = PcdRect{2, 10, 6, 20};
    fakepcd::script().colorMode = PCD_RGB;
    PcdImage image = Open();
    PcdSetOutputLayout(image, 1, 3);
    const int32_t rowBytes = 4 * 3;
    std::vector<uint8_t> buffer(3 * rowBytes, 0);
    const PcdRect rect{3, 12, 5, 15};  // 2 columns, 3 rows
    // The address is that of the bottom row and the negative step leads upwards: row 14 lands at
    // byte 24, row 13 at 12, row 12 at 0, so the buffer ends up top row first.
    ASSERT_EQ(PcdReadRect(image, &rect, buffer.data() + 2 * rowBytes, -rowBytes), PCD_OK);
    for (int y = 0; y < 3; ++y) {
        for (int x = 0; x < 2; ++x) {
            for (int c = 0; c < 3; ++c) {
                // Expected pixels are named by image coordinates, not by the position within the
                // rectangle, hence 3 + x and 12 + y.
                EXPECT_EQ(buffer[y * rowBytes + x * 3 + c], fakepcd::DefaultPixel(3 + x, 12 + y, c))
                    << x << "," << y << "," << c;
            }
        }
        EXPECT_EQ(buffer[y * rowBytes + 6], 0);  // past the rectangle's columns
    }
    const auto reads = fakepcd::CallsNamed("PcdReadRect");
    ASSERT_EQ(reads.size(), 1u);
    EXPECT_EQ(reads[0].args[1], 3);
    EXPECT_EQ(reads[0].args[4], 15);
    EXPECT_EQ(reads[0].args[6], -rowBytes);
}

TEST_F(PhotocdFakePcdlib, ReadRectRefusesRectanglesOutsideTheBounds) {
    fakepcd::script().SetSize(4, 4);
    PcdImage image = Open();
    std::vector<uint8_t> buffer(64);
    // In turn: right edge past the image, top above it, no rows, no columns. Empty rectangles are
    // refused like those outside.
    for (const PcdRect rect :
         {PcdRect{0, 0, 5, 1}, PcdRect{0, -1, 4, 1}, PcdRect{0, 2, 4, 2}, PcdRect{1, 0, 1, 4}}) {
        EXPECT_EQ(PcdReadRect(image, &rect, buffer.data(), 0), PCD_ERR_ARGUMENT);
    }
}

struct Counter {
    int polls = 0;
    int stopAt = -1;
    std::vector<std::pair<int, int>> progress;
};

int16_t CountingAbort(void* data) {
    auto* c = static_cast<Counter*>(data);
    // Polls count from 1, so the default stopAt of -1 never matches and the read runs to its end.
    return ++c->polls == c->stopAt ? 1 : 0;
}

void RecordingProgress(int16_t done, int16_t total, void* data) {
    static_cast<Counter*>(data)->progress.push_back({done, total});
}

TEST_F(PhotocdFakePcdlib, AbortIsPolledBeforeEachRowAndProgressAfter) {
    fakepcd::script().SetSize(3, 5);
    fakepcd::script().colorMode = PCD_GRAY;
    PcdImage image = Open();
    Counter counter;
    // The third poll comes before the third row, so exactly two rows are written and reported.
    counter.stopAt = 3;
    PcdSetAbortProc(image, CountingAbort, &counter);
    PcdSetProgressProc(image, RecordingProgress, &counter);
    std::vector<uint8_t> buffer(5 * 4, 0xAA);
    const PcdRect rect{0, 0, 3, 5};
    EXPECT_EQ(PcdReadRect(image, &rect, buffer.data() + 16, -4), PCD_ERR_ABORTED);
    EXPECT_EQ(counter.polls, 3);
    EXPECT_EQ(counter.progress, (std::vector<std::pair<int, int>>{{1, 5}, {2, 5}}));
    // Rows 0 and 1 (top first in this buffer) written, row 2 not.
    EXPECT_EQ(buffer[0], fakepcd::DefaultPixel(0, 0, 0));
    EXPECT_EQ(buffer[4], fakepcd::DefaultPixel(0, 1, 0));
    EXPECT_EQ(buffer[8], 0xAA);

    fakepcd::script().progressTotal = 0;
    // Assigned in place because the fake still holds the address of this counter; it also clears
    // stopAt, so the second read completes.
    counter = Counter{};
    EXPECT_EQ(PcdReadRect(image, &rect, buffer.data() + 16, -4), PCD_OK);
    EXPECT_EQ(counter.progress.back(), (std::pair<int, int>{5, 0}));
}

TEST_F(PhotocdFakePcdlib, RowBytesFollowLayoutOrScript) {
    fakepcd::script().colorMode = PCD_GRAY;
    PcdImage image = Open();
    int32_t rowBytes = 0;
    PcdGetRowBytes(image, 100, &rowBytes);
    EXPECT_EQ(rowBytes, 100);
    PcdSetOutputLayout(image, 1, 3);
    PcdGetRowBytes(image, 100, &rowBytes);
    EXPECT_EQ(rowBytes, 300);
    // Three components one byte apart in a layout of one byte a pixel: the
    // last pixel's components reach two bytes further, as in the library.
    PcdSetColorMode(image, PCD_RGB);
    PcdSetOutputLayout(image, 1, 1);
    PcdGetRowBytes(image, 100, &rowBytes);
    // 99 pixel steps of 1 byte plus the 3 components of the last pixel make 102.
    EXPECT_EQ(rowBytes, 102);
    PcdGetRowBytes(image, 0, &rowBytes);
    // Zero columns give zero bytes, without the two extra bytes of the last pixel.
    EXPECT_EQ(rowBytes, 0);
    // A scripted row size overrides both layout and width.
    fakepcd::script().rowBytes = 2305;
    PcdGetRowBytes(image, 100, &rowBytes);
    EXPECT_EQ(rowBytes, 2305);
}

TEST_F(PhotocdFakePcdlib, CopyrightRecordWithAndWithoutTerminator) {
    PcdImage image = Open();
    uint8_t info[PCD_IMAGE_INFO_SIZE];
    fakepcd::script().SetCopyright("ACME");
    PcdGetImageInfo(image, info);
    EXPECT_EQ(info[PCD_INFO_COPYRIGHT_FLAG], 1);
    EXPECT_STREQ(reinterpret_cast<char*>(info + PCD_INFO_COPYRIGHT_TEXT), "ACME");
    fakepcd::script().SetCopyright("AB", false);
    PcdGetImageInfo(image, info);
    // Without a terminator the text area is non-zero up to the end of the record, so a reader must
    // stop at the record's size.
    for (int i = PCD_INFO_COPYRIGHT_TEXT; i < PCD_IMAGE_INFO_SIZE; ++i) {
        EXPECT_NE(info[i], 0) << i;
    }
}

TEST_F(PhotocdFakePcdlib, ResetForgetsEverything) {
    fakepcd::script().orientation = 9;
    fakepcd::FailCall("PcdOpen", 0, 3000);
    PcdSetMemoryLimit(1000);
    fakepcd::Reset();
    EXPECT_TRUE(fakepcd::Calls().empty());
    EXPECT_EQ(fakepcd::MemoryLimit(), 0);
    PcdImage image = Open();
    // Starts at 99 so that the 0 below must have been written by the call.
    uint16_t orientation = 99;
    PcdGetOrientation(image, &orientation);
    EXPECT_EQ(orientation, 0);
}

}  // namespace

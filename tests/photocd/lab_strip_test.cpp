// ConvertLabStrip, the Lab half of a strip's read: row by row in place, with
// the host's abort test before and its progress report after each row,
// through the host's services.
#include <gtest/gtest.h>
#include <string.h>

#include <cstdint>
#include <string>
#include <vector>

#include "color/lab.h"
#include "host/services.h"
#include "photocd/read.h"
#include "plugin/results.h"

namespace {

constexpr int kPixels = 5;     // pixels per row
constexpr int kRowBytes = 20;  // 15 bytes of pixels, 5 beyond them
constexpr int kMaxRows = 6;

class ConvertLabStripTest : public ::testing::Test {
protected:
    void SetUp() override {
        host::ResetServices();
        memset(&block_, 0, sizeof block_);
        host::InstallServices(&block_);
        memset(&state_, 0, sizeof state_);
        state_.block = &block_;
        state_.labTables = host::AllocHandle(sizeof(LabTables));
        ASSERT_NE(state_.labTables, nullptr);
        tables_ = HandleMemory<LabTables>(state_.labTables);
        BuildLabTables(tables_);
        state_.rowsDone = 40;
        state_.progressTotal = 100;

        for (size_t i = 0; i < sizeof strip_; ++i) strip_[i] = static_cast<uint8_t>(i * 37 + 11);
        memcpy(original_, strip_, sizeof strip_);
        memcpy(converted_, strip_, sizeof strip_);
        for (int r = 0; r < kMaxRows; ++r)
            ConvertYccToLab(converted_ + r * kRowBytes, kPixels, tables_);

        // Records every host call with the rows converted at that moment.
        host::SetAbortTest([this] {
            ++tests_;
            log_ += "T" + std::to_string(RowsConverted());
            return tests_ == abortAt_;
        });
        host::SetProgressSink([this](int32_t done, int32_t total) {
            log_ += "P" + std::to_string(RowsConverted()) + "(" + std::to_string(done) + "/" +
                    std::to_string(total) + ")";
        });
    }
    void TearDown() override { host::ResetServices(); }

    // Leading rows whose pixels are converted; -1 if the strip is in no
    // state that a row-by-row conversion can leave.
    int RowsConverted() const {
        int rows = 0;
        while (rows < kMaxRows && RowIs(converted_, rows)) ++rows;
        for (int r = rows; r < kMaxRows; ++r) {
            if (!RowIs(original_, r))
                return -1;
        }
        return rows;
    }
    bool RowIs(const uint8_t* reference, int row) const {
        return memcmp(strip_ + row * kRowBytes, reference + row * kRowBytes, kPixels * 3) == 0;
    }
    // The bytes beyond each row's pixels never change.
    void ExpectPaddingUntouched() const {
        for (int r = 0; r < kMaxRows; ++r) {
            for (int i = kPixels * 3; i < kRowBytes; ++i) {
                EXPECT_EQ(strip_[r * kRowBytes + i], original_[r * kRowBytes + i])
                    << "row " << r << " byte " << i;
            }
        }
    }

    FormatParamBlock block_;
    PluginState state_;
    LabTables* tables_ = nullptr;
    uint8_t strip_[kMaxRows * kRowBytes];
    uint8_t original_[kMaxRows * kRowBytes];
    uint8_t converted_[kMaxRows * kRowBytes];
    int tests_ = 0;
    int abortAt_ = 0;  // 0: never
    std::string log_;
};

TEST_F(ConvertLabStripTest, TestConvertReportPerRow) {
    state_.result = -30501;  // an earlier error stays when nobody aborts
    ConvertLabStrip(&state_, strip_, 4, kPixels, kRowBytes);
    EXPECT_EQ(log_, "T0P1(41/100)T1P2(42/100)T2P3(43/100)T3P4(44/100)");
    EXPECT_EQ(state_.rowsDone, 44);
    EXPECT_EQ(state_.result, -30501);
    EXPECT_EQ(RowsConverted(), 4);
    ExpectPaddingUntouched();
}

TEST_F(ConvertLabStripTest, AbortAtFirstTestLeavesStripAlone) {
    abortAt_ = 1;
    state_.result = -30501;
    ConvertLabStrip(&state_, strip_, 4, kPixels, kRowBytes);
    EXPECT_EQ(log_, "T0");
    EXPECT_EQ(state_.result, RESULT_CANCEL);
    EXPECT_EQ(state_.rowsDone, 40);
    EXPECT_EQ(memcmp(strip_, original_, sizeof strip_), 0);
}

TEST_F(ConvertLabStripTest, AbortAtKthTestKeepsRowsBefore) {
    abortAt_ = 3;
    ConvertLabStrip(&state_, strip_, 5, kPixels, kRowBytes);
    EXPECT_EQ(log_, "T0P1(41/100)T1P2(42/100)T2");
    EXPECT_EQ(state_.result, RESULT_CANCEL);
    EXPECT_EQ(state_.rowsDone, 42);
    EXPECT_EQ(RowsConverted(), 2);
    ExpectPaddingUntouched();
}

TEST_F(ConvertLabStripTest, NoRowsNoCalls) {
    for (int16_t rows : {int16_t{0}, int16_t{-1}, int16_t{-32768}}) {
        ConvertLabStrip(&state_, strip_, rows, kPixels, kRowBytes);
        EXPECT_EQ(log_, "") << rows;
        EXPECT_EQ(state_.rowsDone, 40);
        EXPECT_EQ(state_.result, RESULT_OK);
        EXPECT_EQ(memcmp(strip_, original_, sizeof strip_), 0);
    }
}

// Rows from the bottom up: a negative distance walks back through the buffer.
TEST_F(ConvertLabStripTest, NegativeRowDistance) {
    ConvertLabStrip(&state_, strip_ + 5 * kRowBytes, 2, kPixels, -kRowBytes);
    for (int r = 0; r < kMaxRows; ++r) {
        EXPECT_TRUE(RowIs(r >= 4 ? converted_ : original_, r)) << r;
    }
    EXPECT_EQ(state_.rowsDone, 42);
}

// The record is found through the handle's master pointer at each call, so a
// host that moved the memory between calls is followed.
TEST_F(ConvertLabStripTest, FollowsMovedRecord) {
    host::MoveHandles();
    ConvertLabStrip(&state_, strip_, 1, kPixels, kRowBytes);
    EXPECT_TRUE(RowIs(converted_, 0));
}

// No pixels per row, or a width below zero: the rows are still tested and
// reported, nothing is converted.
TEST_F(ConvertLabStripTest, EmptyOrNegativeWidthConvertsNothing) {
    for (int16_t width : {int16_t{0}, int16_t{-1}, int16_t{-32768}}) {
        log_.clear();
        state_.rowsDone = 0;
        ConvertLabStrip(&state_, strip_, 2, width, kRowBytes);
        EXPECT_EQ(log_, "T0P0(1/100)T0P0(2/100)") << width;
        EXPECT_EQ(memcmp(strip_, original_, sizeof strip_), 0);
    }
}

}  // namespace

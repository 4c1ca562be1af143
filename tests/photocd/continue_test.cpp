// SEL_READ_CONTINUE: strip sequence, progress reports, aborts, failures,
// and the library callbacks.
#include <string>
#include <utility>
#include <vector>

#include "photocd/read.h"
#include "tests/photocd/read_fixture.h"

namespace {

using readtest::HostImage;
using readtest::ReadTest;
using readtest::V;
using Pairs = std::vector<std::pair<int64_t, int64_t>>;

class PhotocdContinue : public ReadTest {
protected:
    // Prepares and starts an image of `rows` rows, `perStrip` rows a strip
    // (through the row figure: 65536 / perStrip bytes), 4 columns.
    void StartImage(int16_t colorChoice, int16_t rows, int perStrip, uint16_t orientation = 0) {
        StoreOptions(colorChoice, PCD_RES_BASE);
        fakepcd::script().SetSize(4, rows);
        fakepcd::script().rowBytes = (65536 / perStrip) & ~3;
        fakepcd::script().orientation = orientation;
        ASSERT_EQ(host.Call(SEL_READ_PREPARE), RESULT_OK);
        ASSERT_EQ(host.Call(SEL_READ_START), RESULT_OK);
        ASSERT_EQ(State()->rowsPerStrip, perStrip);
        host.ClearCalls();
        fakepcd::ClearCalls();
    }

    Pairs Progress() const {
        Pairs out;
        for (const auto& c : host.CallsNamed("reportProgress"))
            out.push_back({c.args[0], c.args[1]});
        return out;
    }
};

TEST_F(PhotocdContinue, StripsThenNullThenNullAgain) {
    StartImage(CHOICE_GRAY, 3 * 4 + 1, 4);
    std::vector<int> sizes;
    std::vector<std::vector<int64_t>> rects;
    for (int i = 0; i < 4; ++i) {
        ASSERT_EQ(host.Call(SEL_READ_CONTINUE), RESULT_OK);
        ASSERT_NE(V(host.block.stripData), nullptr);
        sizes.push_back(State()->stripRows);
    }
    EXPECT_EQ(sizes, (std::vector<int>{4, 4, 4, 1}));
    for (const auto& c : fakepcd::CallsNamed("PcdReadRect")) {
        rects.push_back({c.args[1], c.args[2], c.args[3], c.args[4]});
    }
    EXPECT_EQ(rects, (std::vector<std::vector<int64_t>>{
                         {0, 0, 4, 4}, {0, 4, 4, 8}, {0, 8, 4, 12}, {0, 12, 4, 13}}));
    // The fifth call ends the image; later calls keep saying so and report
    // the final count.
    for (int i = 0; i < 3; ++i) {
        host.ClearCalls();
        fakepcd::ClearCalls();
        ASSERT_EQ(host.Call(SEL_READ_CONTINUE), RESULT_OK);
        EXPECT_EQ(V(host.block.stripData), nullptr);
        EXPECT_EQ(State()->stripRows, 0);
        EXPECT_EQ(Progress(), (Pairs{{13, 13}}));
        EXPECT_TRUE(fakepcd::CallsNamed("PcdReadRect").empty());
    }
}

TEST_F(PhotocdContinue, ReadRectGetsTheBottomRowAddressAndNegativeStep) {
    StoreOptions(CHOICE_RGB, PCD_RES_BASE);
    fakepcd::script().bounds = PcdRect{5, 7, 25, 107};  // 20 x 100 at (5, 7)
    fakepcd::script().rowBytes = 65536 / 30;            // 2184: 30 rows a strip
    ASSERT_EQ(host.Call(SEL_READ_PREPARE), RESULT_OK);
    ASSERT_EQ(host.Call(SEL_READ_START), RESULT_OK);
    ASSERT_EQ(host.Call(SEL_READ_CONTINUE), RESULT_OK);
    ASSERT_EQ(host.Call(SEL_READ_CONTINUE), RESULT_OK);
    const auto reads = fakepcd::CallsNamed("PcdReadRect");
    ASSERT_EQ(reads.size(), 2u);
    const int64_t base = reinterpret_cast<intptr_t>(State()->stripPtr);
    EXPECT_EQ(reads[1].args,
              (std::vector<int64_t>{State()->image, 5, 37, 25, 67, base + 29 * 2184, -2184}));
    EXPECT_EQ(State()->sourceRect.top, 37);
    EXPECT_EQ(State()->sourceRect.bottom, 67);
    EXPECT_EQ(State()->stripBounds.top, 30);
    EXPECT_EQ(State()->stripBounds.bottom, 60);
}

TEST_F(PhotocdContinue, ProgressCountsRowsFromTheLibraryAndEachStrip) {
    StartImage(CHOICE_RGB, 10, 4);
    HostImage image;
    for (int i = 0; i < 4; ++i) ASSERT_EQ(host.Call(SEL_READ_CONTINUE), RESULT_OK);
    // Per strip: one report per library row (rowsDone + rows so far), then
    // the strip's own report.
    EXPECT_EQ(Progress(), (Pairs{{1, 10},
                                 {2, 10},
                                 {3, 10},
                                 {4, 10},
                                 {4, 10},
                                 {5, 10},
                                 {6, 10},
                                 {7, 10},
                                 {8, 10},
                                 {8, 10},
                                 {9, 10},
                                 {10, 10},
                                 {10, 10},
                                 {10, 10}}));
}

TEST_F(PhotocdContinue, LabProgressReachesTwiceTheRows) {
    StartImage(CHOICE_LAB, 5, 3);
    for (int i = 0; i < 3; ++i) ASSERT_EQ(host.Call(SEL_READ_CONTINUE), RESULT_OK);
    EXPECT_EQ(V(host.block.stripData), nullptr);
    // Strip 1: library rows 1..3, conversion 4..6, strip report 6; strip 2:
    // library 7, 8, conversion 9, 10, report 10; then the end's report.
    EXPECT_EQ(Progress(), (Pairs{{1, 10},
                                 {2, 10},
                                 {3, 10},
                                 {4, 10},
                                 {5, 10},
                                 {6, 10},
                                 {6, 10},
                                 {7, 10},
                                 {8, 10},
                                 {9, 10},
                                 {10, 10},
                                 {10, 10},
                                 {10, 10}}));
    EXPECT_EQ(State()->rowsDone, 10);
    EXPECT_EQ(State()->progressTotal, 10);
}

TEST_F(PhotocdContinue, AbortDuringTheLibraryRead) {
    StartImage(CHOICE_GRAY, 8, 4);
    // The library asks before each row: the third question stops it.
    host.SetAbortAnswers({false, false, true});
    EXPECT_EQ(host.Call(SEL_READ_CONTINUE), RESULT_CANCEL);
    EXPECT_EQ(host.CallsNamed("testAbort").size(), 3u);
    // The strip is still described and counted, progress still reported.
    EXPECT_EQ(V(host.block.stripData), State()->stripPtr);
    EXPECT_EQ(V(host.block.stripRect[2]), 4);
    EXPECT_EQ(State()->rowsDone, 4);
    EXPECT_EQ(Progress(), (Pairs{{1, 8}, {2, 8}, {4, 8}}));
    // The read stays active: the next strip comes.
    EXPECT_EQ(host.Call(SEL_READ_CONTINUE), RESULT_OK);
    EXPECT_EQ(V(host.block.stripRect[0]), 4);
}

TEST_F(PhotocdContinue, AbortDuringTheLabConversion) {
    StartImage(CHOICE_LAB, 4, 4);
    // 4 library questions, then the conversion's: stop at its third row.
    host.SetAbortAnswers({false, false, false, false, false, false, true});
    EXPECT_EQ(host.Call(SEL_READ_CONTINUE), RESULT_CANCEL);
    EXPECT_EQ(host.CallsNamed("testAbort").size(), 7u);
    EXPECT_EQ(State()->rowsDone, 4 + 2);
    EXPECT_NE(V(host.block.stripData), nullptr);
    EXPECT_EQ(Progress().back(), (std::pair<int64_t, int64_t>{6, 8}));
}

TEST_F(PhotocdContinue, AbortInTheConversionOverridesALibraryFailure) {
    StartImage(CHOICE_LAB, 4, 4);
    fakepcd::FailCall("PcdReadRect", 1, 3004);
    host.SetAbortAnswers({true});
    EXPECT_EQ(host.Call(SEL_READ_CONTINUE), RESULT_CANCEL);
    EXPECT_EQ(State()->rowsDone, 4);
}

struct StatusCase {
    int16_t status;
    int16_t result;
};

class PhotocdContinueStatus : public PhotocdContinue,
                              public ::testing::WithParamInterface<StatusCase> {};

TEST_P(PhotocdContinueStatus, ReadFailureIsReportedAndTheReadGoesOn) {
    const StatusCase c = GetParam();
    StartImage(CHOICE_RGB, 12, 4, 3);
    fakepcd::FailCall("PcdReadRect", 2, c.status);
    EXPECT_EQ(host.Call(SEL_READ_CONTINUE), RESULT_OK);
    EXPECT_EQ(host.Call(SEL_READ_CONTINUE), c.result);
    // Still described (orientation 3: the middle band) and counted.
    EXPECT_NE(V(host.block.stripData), nullptr);
    EXPECT_EQ(V(host.block.stripRect[0]), 4);
    EXPECT_EQ(V(host.block.stripRect[2]), 8);
    EXPECT_EQ(Progress().back(), (std::pair<int64_t, int64_t>{8, 12}));
    // Continue after the failure: the next strip, then the end.
    EXPECT_EQ(host.Call(SEL_READ_CONTINUE), RESULT_OK);
    EXPECT_EQ(V(host.block.stripRect[0]), 0);
    EXPECT_EQ(host.Call(SEL_READ_CONTINUE), RESULT_OK);
    EXPECT_EQ(V(host.block.stripData), nullptr);
}

INSTANTIATE_TEST_SUITE_P(All, PhotocdContinueStatus,
                         ::testing::Values(StatusCase{3000, ERR_CANNOT_READ},
                                           StatusCase{3004, ERR_CANNOT_READ},
                                           StatusCase{3006, RESULT_CANCEL}, StatusCase{2999, 2999},
                                           StatusCase{-77, -77}));

TEST_F(PhotocdContinue, NotActiveClearsStripDataWithoutProgress) {
    host.block.stripData = reinterpret_cast<uint8_t*>(&host);
    EXPECT_EQ(host.Call(SEL_READ_CONTINUE), RESULT_OK);
    EXPECT_EQ(V(host.block.stripData), nullptr);
    EXPECT_TRUE(host.Calls().size() == 1u);  // the state's allocation only
    EXPECT_TRUE(fakepcd::Calls().empty());

    StartImage(CHOICE_RGB, 8, 4);
    ASSERT_EQ(host.Call(SEL_READ_FINISH), RESULT_OK);
    host.ClearCalls();
    host.block.stripData = reinterpret_cast<uint8_t*>(&host);
    EXPECT_EQ(host.Call(SEL_READ_CONTINUE), RESULT_OK);
    EXPECT_EQ(V(host.block.stripData), nullptr);
    EXPECT_TRUE(host.Calls().empty());
}

// A continue after a prepare that no start followed: the state still
// carries the strip size and buffer address of the use's earlier read, a
// buffer that was refused (null), freed by finish, or sized for options
// the host has since changed. Nothing may be read into it, nor handed to
// the host: the read has no strips until its start.
enum class EarlierRead { BufferRefused, FinishedAfterOneStrip, StartedThenOptionsChanged };
class PhotocdContinueWithoutStart : public PhotocdContinue,
                                    public ::testing::WithParamInterface<EarlierRead> {};

TEST_P(PhotocdContinueWithoutStart, ReadsNothingIntoTheEarlierBuffer) {
    StoreOptions(CHOICE_GRAY, PCD_RES_BASE);
    fakepcd::script().SetSize(4, 12);
    fakepcd::script().rowBytes = 65536 / 4;  // 4 rows a strip
    ASSERT_EQ(host.Call(SEL_READ_PREPARE), RESULT_OK);
    switch (GetParam()) {
        case EarlierRead::BufferRefused:
            host::FailBufferAllocation(1, ERR_NO_MEMORY, false);
            ASSERT_EQ(host.Call(SEL_READ_START), ERR_NO_MEMORY);
            ASSERT_EQ(host.Call(SEL_READ_FINISH), RESULT_OK);
            break;
        case EarlierRead::FinishedAfterOneStrip:
            ASSERT_EQ(host.Call(SEL_READ_START), RESULT_OK);
            ASSERT_EQ(host.Call(SEL_READ_CONTINUE), RESULT_OK);
            ASSERT_EQ(host.Call(SEL_READ_FINISH), RESULT_OK);
            ASSERT_EQ(host::Counts().liveBuffers, 0);
            break;
        case EarlierRead::StartedThenOptionsChanged:
            ASSERT_EQ(host.Call(SEL_READ_START), RESULT_OK);
            HandleMemory<ReadOptions>(host.block.optionsHandle)->colorChoice = CHOICE_RGB;
            break;
    }

    ASSERT_EQ(host.Call(SEL_READ_PREPARE), RESULT_OK);
    // Were the library asked, it would write nothing: only the call shows.
    fakepcd::FailCall("PcdReadRect", 0, 3003);
    fakepcd::ClearCalls();
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(host.Call(SEL_READ_CONTINUE), RESULT_OK);
        EXPECT_EQ(V(host.block.stripData), nullptr);
    }
    EXPECT_TRUE(fakepcd::CallsNamed("PcdReadRect").empty());
    EXPECT_EQ(host.Call(SEL_READ_FINISH), RESULT_OK);
    EXPECT_EQ(fakepcd::OpenImageCount(), 0);
    EXPECT_EQ(host::Counts().liveBuffers, 0);
}

std::string EarlierReadName(const ::testing::TestParamInfo<EarlierRead>& info) {
    switch (info.param) {
        case EarlierRead::BufferRefused:
            return "BufferRefused";
        case EarlierRead::FinishedAfterOneStrip:
            return "FinishedAfterOneStrip";
        default:
            return "StartedThenOptionsChanged";
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, PhotocdContinueWithoutStart,
                         ::testing::Values(EarlierRead::BufferRefused,
                                           EarlierRead::FinishedAfterOneStrip,
                                           EarlierRead::StartedThenOptionsChanged),
                         EarlierReadName);

// The host may move the state between calls: the callbacks of the next
// read still reach it.
TEST_F(PhotocdContinue, CallbacksFollowAMovedState) {
    StartImage(CHOICE_RGB, 8, 4);
    host::MoveHandles();
    host.SetAbortAnswers({false, true});
    EXPECT_EQ(host.Call(SEL_READ_CONTINUE), RESULT_CANCEL);
    EXPECT_EQ(Progress(), (Pairs{{1, 8}, {4, 8}}));
    // Registered again with this call's address before the read.
    const int64_t user = reinterpret_cast<intptr_t>(State());
    const auto names = fakepcd::CallNames();
    ASSERT_EQ(names,
              (std::vector<std::string>{"PcdSetAbortProc", "PcdSetProgressProc", "PcdReadRect"}));
    EXPECT_EQ(fakepcd::Calls()[0].args[2], user);
    EXPECT_EQ(fakepcd::Calls()[1].args[2], user);
}

// The progress callback directly: the library's fraction of the strip.
struct ProgressCase {
    int16_t stripRows;
    int32_t rowsDone;
    int16_t done;
    int16_t total;
    int32_t reported;
};

class PhotocdProgressCallback : public ReadTest,
                                public ::testing::WithParamInterface<ProgressCase> {};

TEST_P(PhotocdProgressCallback, ReportsRowsDonePlusTheStripFraction) {
    const ProgressCase c = GetParam();
    ASSERT_EQ(host.Call(SEL_READ_FINISH), RESULT_OK);  // creates the state
    PluginState* s = State();
    s->block = &host.block;
    s->stripRows = c.stripRows;
    s->rowsDone = c.rowsDone;
    s->progressTotal = 999;
    host.ClearCalls();
    ProgressCallback(c.done, c.total, s);
    ASSERT_EQ(host.Calls().size(), 1u);
    EXPECT_EQ(host.Calls()[0], (testhost::ServiceCall{"reportProgress", {c.reported, 999}}));
}

INSTANTIATE_TEST_SUITE_P(
    All, PhotocdProgressCallback,
    ::testing::Values(ProgressCase{10, 100, 5, 10, 105}, ProgressCase{28, 0, 1, 3, 9},
                      ProgressCase{28, 56, 28, 28, 84},
                      // Truncation toward zero of a negative fraction.
                      ProgressCase{10, 100, -1, 3, 97}, ProgressCase{10, 100, 1, -3, 97},
                      // The largest product fits 32 bits.
                      ProgressCase{32767, 0, 32767, 1, 32767 * 32767},
                      // A total of 0: no fraction, the rows done before the strip.
                      ProgressCase{10, 100, 5, 0, 100}, ProgressCase{10, 100, 0, 0, 100}));

TEST_F(PhotocdContinue, LibraryTotalOfZeroDuringARead) {
    StartImage(CHOICE_GRAY, 8, 4);
    fakepcd::script().progressTotal = 0;
    ASSERT_EQ(host.Call(SEL_READ_CONTINUE), RESULT_OK);
    ASSERT_EQ(host.Call(SEL_READ_CONTINUE), RESULT_OK);
    EXPECT_EQ(
        Progress(),
        (Pairs{{0, 8}, {0, 8}, {0, 8}, {0, 8}, {4, 8}, {4, 8}, {4, 8}, {4, 8}, {4, 8}, {8, 8}}));
}

TEST_F(PhotocdContinue, AbortCallbackWidensTheLowByte) {
    ASSERT_EQ(host.Call(SEL_READ_FINISH), RESULT_OK);
    PluginState* s = State();
    s->block = &host.block;
    host.SetAbortAnswers({true, false});
    EXPECT_EQ(AbortCallback(s), 1);
    EXPECT_EQ(AbortCallback(s), 0);
    static uint8_t answer = 0;
    host.block.testAbort = [] { return answer; };
    answer = 0x80;
    EXPECT_EQ(AbortCallback(s), 0x80);
    answer = 0xFF;
    EXPECT_EQ(AbortCallback(s), 0xFF);
}

}  // namespace

// The host's read loop over a fake module: every orientation and mode, the
// order of the selectors, and what happens when the module fails, is
// cancelled or misbehaves.
#include "host/reader.h"

#include <gtest/gtest.h>

#include "fake_module.h"
#include "host/services.h"
#include "zuzezavu/results.h"

namespace {

using fakemodule::Seen;
using fakemodule::Settings;

class Reader : public ::testing::Test {
protected:
    void SetUp() override {
        host::ResetServices();
        fakemodule::Reset();
        module = fakemodule::Module();
        request.path = "/images/IMG0001.PCD";
        request.options = ReadOptions{2, 3};
    }
    void TearDown() override { host::ResetServices(); }

    void ExpectEverythingReleased() {
        const host::ServiceCounts c = host::Counts();
        EXPECT_EQ(c.liveHandles, 0) << "state and options handles freed when the use ends";
        EXPECT_EQ(c.liveBuffers, 0);
    }

    host::LoadedModule module;
    host::ReadRequest request;
};

struct OrientationCase {
    int orientation;
    int16_t colorChoice;
    int rows, columns, rowsPerStrip;
};

class ReaderOrientation : public Reader, public ::testing::WithParamInterface<OrientationCase> {};

TEST_P(ReaderOrientation, AssemblesTheUprightImageFromTheStrips) {
    const OrientationCase& c = GetParam();
    Settings().orientation = c.orientation;
    Settings().rows = c.rows;
    Settings().columns = c.columns;
    Settings().rowsPerStrip = c.rowsPerStrip;
    request.options = ReadOptions{c.colorChoice, 3};
    const host::ReadOutcome out = host::ReadImage(module, request);
    ASSERT_TRUE(out.ok()) << out.result << " " << out.hostError;
    const bool exchanged = c.orientation >= 4;
    ASSERT_EQ(out.image.rows, exchanged ? c.columns : c.rows);
    ASSERT_EQ(out.image.columns, exchanged ? c.rows : c.columns);
    const int planes = c.colorChoice == CHOICE_GRAY ? 1 : 3;
    ASSERT_EQ(out.image.planes, planes);
    int wrong = 0;
    for (int y = 0; y < out.image.rows; ++y)
        for (int x = 0; x < out.image.columns; ++x)
            for (int k = 0; k < planes; ++k) {
                const uint8_t want =
                    fakemodule::Upright(c.orientation, c.rows, c.columns, y, x, k, nullptr);
                if (out.image.Row(y)[x * planes + k] != want && wrong++ < 5)
                    ADD_FAILURE() << "pixel (" << y << ", " << x << ") plane " << k << ": "
                                  << int(out.image.Row(y)[x * planes + k]) << " != " << int(want);
            }
    EXPECT_EQ(wrong, 0);
    ExpectEverythingReleased();
}

std::vector<OrientationCase> AllOrientations() {
    std::vector<OrientationCase> cases;
    for (int o = 0; o < 8; ++o) {
        cases.push_back({o, CHOICE_RGB, 13, 10, 4});  // last strip of one row
        cases.push_back({o, CHOICE_GRAY, 9, 7, 9});   // one strip
        cases.push_back({o, CHOICE_LAB, 6, 11, 1});   // strips of one row
    }
    return cases;
}

INSTANTIATE_TEST_SUITE_P(AllEight, ReaderOrientation, ::testing::ValuesIn(AllOrientations()),
                         [](const auto& info) {
                             const OrientationCase& c = info.param;
                             return "o" + std::to_string(c.orientation) + "_choice" +
                                    std::to_string(c.colorChoice) + "_strip" +
                                    std::to_string(c.rowsPerStrip);
                         });

TEST_F(Reader, DrivesPrepareStartContinueUntilNullThenFinish) {
    Settings().rows = 10;
    Settings().rowsPerStrip = 4;
    const host::ReadOutcome out = host::ReadImage(module, request);
    ASSERT_TRUE(out.ok());
    const std::vector<int16_t> want = {SEL_READ_PREPARE,  SEL_READ_START,    SEL_READ_CONTINUE,
                                       SEL_READ_CONTINUE, SEL_READ_CONTINUE, SEL_READ_CONTINUE,
                                       SEL_READ_FINISH};
    EXPECT_EQ(Seen().selectors, want);
    EXPECT_TRUE(Seen().bufferFreed);
}

TEST_F(Reader, HandsInTheOptionsAndTheMemoryFigure) {
    request.options = ReadOptions{1, 5};
    request.memory = 3 * 1000000;
    const host::ReadOutcome out = host::ReadImage(module, request);
    ASSERT_TRUE(out.ok());
    EXPECT_EQ(Seen().optionsColor, 1);
    EXPECT_EQ(Seen().optionsResolution, 5);
    EXPECT_FALSE(Seen().dialogRan);
    EXPECT_EQ(Seen().memoryBudget, 3 * 1000000);
    EXPECT_EQ(out.libraryMemory, 1000000) << "what the module left in memoryBudget";
    EXPECT_TRUE(out.optionsKnown);
    EXPECT_EQ(out.options.colorChoice, 1);
    EXPECT_EQ(out.options.resolution, 5);
    EXPECT_EQ(out.image.kind, host::PixelKind::Lab);
}

TEST_F(Reader, WithoutOptionsTheModuleAsksAndTheChoiceComesBack) {
    request.options.reset();
    Settings().runDialog = true;
    Settings().dialogChoice[0] = 0;
    Settings().dialogChoice[1] = 4;
    const host::ReadOutcome out = host::ReadImage(module, request);
    ASSERT_TRUE(out.ok());
    EXPECT_TRUE(Seen().dialogRan);
    EXPECT_TRUE(out.optionsKnown);
    EXPECT_EQ(out.options.colorChoice, 0);
    EXPECT_EQ(out.options.resolution, 4);
    EXPECT_EQ(out.image.kind, host::PixelKind::Gray);
    ExpectEverythingReleased();
}

TEST_F(Reader, AFailedPrepareIsStillFinishedAndReadsNothing) {
    Settings().prepareResult = ERR_CANNOT_READ;
    const host::ReadOutcome out = host::ReadImage(module, request);
    EXPECT_EQ(out.result, ERR_CANNOT_READ);
    EXPECT_FALSE(out.optionsKnown);
    const std::vector<int16_t> want = {SEL_READ_PREPARE, SEL_READ_FINISH};
    EXPECT_EQ(Seen().selectors, want);
    EXPECT_TRUE(out.image.pixels.empty());
    ExpectEverythingReleased();
}

TEST_F(Reader, AFailedStartIsFinished) {
    Settings().startResult = ERR_NO_MEMORY;
    const host::ReadOutcome out = host::ReadImage(module, request);
    EXPECT_EQ(out.result, ERR_NO_MEMORY);
    const std::vector<int16_t> want = {SEL_READ_PREPARE, SEL_READ_START, SEL_READ_FINISH};
    EXPECT_EQ(Seen().selectors, want);
    ExpectEverythingReleased();
}

TEST_F(Reader, AFailingStripEndsTheReadWithItsResult) {
    Settings().rows = 20;
    Settings().rowsPerStrip = 4;
    Settings().continueResultAt = 2;
    Settings().continueResult = ERR_CANNOT_READ;
    const host::ReadOutcome out = host::ReadImage(module, request);
    EXPECT_EQ(out.result, ERR_CANNOT_READ);
    EXPECT_TRUE(out.image.pixels.empty()) << "no partial image";
    EXPECT_EQ(Seen().selectors.back(), SEL_READ_FINISH);
    EXPECT_EQ(Seen().selectors.size(), 6u) << "prepare, start, three continues, finish";
    ExpectEverythingReleased();
}

TEST_F(Reader, TheAbortTestCancelsTheReadAndFinishes) {
    Settings().rows = 40;
    Settings().rowsPerStrip = 2;
    int asked = 0;
    host::SetAbortTest([&] { return ++asked >= 3; });
    const host::ReadOutcome out = host::ReadImage(module, request);
    EXPECT_EQ(out.result, RESULT_CANCEL);
    EXPECT_EQ(asked, 3);
    EXPECT_EQ(Seen().selectors.back(), SEL_READ_FINISH);
    EXPECT_TRUE(Seen().bufferFreed);
    ExpectEverythingReleased();
}

TEST_F(Reader, AStripOutsideTheImageIsRefusedBeforeAnyCopy) {
    // One strip of the whole image, described a row taller.
    Settings().rows = 6;
    Settings().rowsPerStrip = 6;
    Settings().badRect = true;
    const host::ReadOutcome out = host::ReadImage(module, request);
    EXPECT_EQ(out.result, RESULT_OK);
    EXPECT_NE(out.hostError.find("outside"), std::string::npos) << out.hostError;
    EXPECT_EQ(Seen().selectors.back(), SEL_READ_FINISH);
    ExpectEverythingReleased();
}

TEST_F(Reader, AStripInsideTheImageButPastItsBufferIsRefused) {
    // The first strip's rectangle grows by a row the buffer does not hold.
    Settings().rows = 12;
    Settings().rowsPerStrip = 5;
    Settings().badRect = true;
    const host::ReadOutcome out = host::ReadImage(module, request);
    EXPECT_NE(out.hostError.find("outside its"), std::string::npos) << out.hostError;
    EXPECT_EQ(Seen().selectors.back(), SEL_READ_FINISH);
    ExpectEverythingReleased();
}

TEST_F(Reader, AModuleThatNeverEndsIsStopped) {
    // Bands from the far end (held until the end): the strips start over
    // and over again.
    Settings().rows = 6;
    Settings().columns = 4;
    Settings().rowsPerStrip = 2;
    Settings().orientation = 1;
    Settings().endless = true;
    host::ReadOutcome out = host::ReadImage(module, request);
    EXPECT_NE(out.hostError.find("without end"), std::string::npos) << out.hostError;
    EXPECT_LT(Seen().selectors.size(), 20u);
    EXPECT_EQ(Seen().selectors.back(), SEL_READ_FINISH);
    // Bands in order: the first repeated row is caught at once.
    fakemodule::Seen() = fakemodule::Record{};
    Settings().orientation = 0;
    out = host::ReadImage(module, request);
    EXPECT_NE(out.hostError.find("again after they were saved"), std::string::npos)
        << out.hostError;
    EXPECT_EQ(Seen().selectors.back(), SEL_READ_FINISH);
    ExpectEverythingReleased();
}

TEST_F(Reader, RefusalAfterPrepareStopsBeforeAnyPixel) {
    request.afterPrepare = [](const FormatParamBlock& block, const ReadOptions&) {
        return block.colorMode == MODE_RGB ? std::string("no RGB here") : std::string();
    };
    const host::ReadOutcome out = host::ReadImage(module, request);
    EXPECT_EQ(out.hostError, "no RGB here");
    const std::vector<int16_t> want = {SEL_READ_PREPARE, SEL_READ_FINISH};
    EXPECT_EQ(Seen().selectors, want);
    ExpectEverythingReleased();
}

TEST_F(Reader, APathLongerThanTheModuleTakesIsRefused) {
    request.path = std::string(256, 'a');
    const host::ReadOutcome out = host::ReadImage(module, request);
    EXPECT_FALSE(out.ok());
    EXPECT_TRUE(Seen().selectors.empty());
    request.path = std::string(255, 'a');
    EXPECT_TRUE(host::ReadImage(module, request).ok()) << "255 bytes fit the length byte";
}

}  // namespace

// SEL_READ_FINISH after every kind of read, twice, and a second read on the
// same state.
#include <string>
#include <vector>

#include "photocd/read.h"
#include "tests/photocd/read_fixture.h"

namespace {

using readtest::HostImage;
using readtest::ReadTest;
using readtest::V;
using Names = std::vector<std::string>;

// The library calls made before each host release, to check the order of
// library and host steps together.
std::vector<std::string> gReleases;
// The host's own release procedures, saved by MarkReleases so that each marker below can pass its
// call on.
FreeHandleProc gFreeHandle = nullptr;
UnlockBufferProc gUnlock = nullptr;
FreeBufferProc gFreeBuffer = nullptr;

// Tags a release with the number of library calls logged so far: with four on record, "freeHandle"
// becomes "freeHandle@4", which places the release after the fourth library call and before any
// fifth.
std::string Mark(const char* what) {
    return std::string(what) + "@" + std::to_string(fakepcd::Calls().size());
}
void MarkFreeHandle(HostHandle h) {
    gReleases.push_back(Mark("freeHandle"));
    gFreeHandle(h);
}
void MarkUnlock(BufferHandle h) {
    gReleases.push_back(Mark("unlockBuffer"));
    gUnlock(h);
}
void MarkFreeBuffer(BufferHandle h) {
    gReleases.push_back(Mark("freeBuffer"));
    gFreeBuffer(h);
}

class PhotocdFinish : public ReadTest {
protected:
    // Puts the markers between the plug-in and the host. Call it once per block: a second call
    // would save the markers as the originals, and each would then call itself without end.
    void MarkReleases() {
        gReleases.clear();
        gFreeHandle = host.block.freeHandle;
        host.block.freeHandle = MarkFreeHandle;
        // The record is copied first and just the copy is changed, so the one the block pointed at
        // keeps its own procedures.
        services = *host.block.bufferServices;
        gUnlock = services.unlockBuffer;
        gFreeBuffer = services.freeBuffer;
        services.unlockBuffer = MarkUnlock;
        services.freeBuffer = MarkFreeBuffer;
        host.block.bufferServices = &services;
    }
    BufferServices services{};
};

// The address of host merely serves as a value that is not null, so a null stripData afterwards
// proves that finish cleared it, even though no prepare has run.
TEST_F(PhotocdFinish, FreshStateOnlyClearsStripData) {
    host.block.stripData = reinterpret_cast<uint8_t*>(&host);
    EXPECT_EQ(host.Call(SEL_READ_FINISH), RESULT_OK);
    EXPECT_EQ(V(host.block.stripData), nullptr);
    EXPECT_TRUE(fakepcd::Calls().empty());
    EXPECT_EQ(host.Calls().size(), 1u);  // the state's allocation
}

TEST_F(PhotocdFinish, AfterACancelledLabReadReleasesEverythingInOrder) {
    StoreOptions(CHOICE_LAB, PCD_RES_BASE);
    fakepcd::script().SetSize(20, 50);
    ASSERT_EQ(host.Call(SEL_READ_PREPARE), RESULT_OK);
    ASSERT_EQ(host.Call(SEL_READ_START), RESULT_OK);
    // The first two abort tests let the read go on and the third stops it, so the cancel comes
    // with the image open and the tables and buffer still held.
    host.SetAbortAnswers({false, false, true});
    ASSERT_EQ(host.Call(SEL_READ_CONTINUE), RESULT_CANCEL);
    const PcdImage image = State()->image;
    // The markers go in after the read and the library's log is emptied, so both logs hold
    // finish's steps alone and the count in each mark starts from zero.
    MarkReleases();
    fakepcd::ClearCalls();
    host.block.stripData = reinterpret_cast<uint8_t*>(&host);
    EXPECT_EQ(host.Call(SEL_READ_FINISH), RESULT_OK);
    EXPECT_EQ(V(host.block.stripData), nullptr);
    const auto& calls = fakepcd::Calls();
    ASSERT_EQ(fakepcd::CallNames(),
              (Names{"PcdSetAbortProc", "PcdSetProgressProc", "PcdClose", "PcdSetMemoryLimit"}));
    // Both callbacks are taken off the image while it is still open; the close comes third, and
    // the memory limit goes back to 0 last.
    EXPECT_EQ(calls[0].args, (std::vector<int64_t>{image, 0, 0}));
    EXPECT_EQ(calls[1].args, (std::vector<int64_t>{image, 0, 0}));
    EXPECT_EQ(calls[2].args, (std::vector<int64_t>{image}));
    EXPECT_EQ(calls[3].args, (std::vector<int64_t>{0}));
    // Tables, then the buffer unlocked and freed, after the library's steps.
    EXPECT_EQ(gReleases, (Names{"freeHandle@4", "unlockBuffer@4", "freeBuffer@4"}));
    const PluginState* s = State();
    EXPECT_EQ(s->image, 0);
    EXPECT_EQ(s->readActive, 0);
    EXPECT_EQ(s->labTables, nullptr);
    EXPECT_EQ(s->stripHandle, 0u);
    EXPECT_EQ(host::Counts().liveHandles, 2);
    EXPECT_EQ(host::Counts().liveBuffers, 0);
    EXPECT_EQ(fakepcd::OpenImageCount(), 0);

    // A second finish changes nothing but stripData.
    fakepcd::ClearCalls();
    // All the logs are emptied, so an empty one below means that the second finish made no call.
    gReleases.clear();
    host.ClearCalls();
    host.block.stripData = reinterpret_cast<uint8_t*>(&host);
    EXPECT_EQ(host.Call(SEL_READ_FINISH), RESULT_OK);
    EXPECT_EQ(V(host.block.stripData), nullptr);
    EXPECT_TRUE(fakepcd::Calls().empty());
    EXPECT_TRUE(gReleases.empty());
    EXPECT_TRUE(host.Calls().empty());
    EXPECT_TRUE(host.ReservedSpansIntact());
}

// What is left after finish, for each way a read can end.
struct EndCase {
    const char* name;
    int16_t colorChoice;
    void (*arrange)();  // scripted failures
    int handleFailure;  // allocHandle call to fail, the state's being the first; 0 none
    // Status the first buffer allocation fails with; 0 lets it succeed, and leaveHandle then has
    // no effect.
    int16_t bufferStatus;
    bool leaveHandle;
    int16_t failingSelector;
    int16_t result;
    int handlesAfter;  // live handles after finish
};

void NoScript() {}
// 3001 here and 3003 in ReadFails lie within 3000 to 3005, the range TranslateLibraryStatus turns
// into ERR_CANNOT_READ, which both cases expect.
void OpenFails() {
    fakepcd::FailCall("PcdOpen", 1, 3001);
}
void ReadFails() {
    fakepcd::FailCall("PcdReadRect", 1, 3003);
}
void RowsZero() {
    fakepcd::script().rowBytes = 0;
}
void TurnedEight() {
    fakepcd::script().orientation = 8;
}

class PhotocdFinishAfter : public ReadTest, public ::testing::WithParamInterface<EndCase> {};

// Runs the read until a selector fails, checks after one finish and again after a second that
// nothing is still held, and then that the same state serves a whole read.
TEST_P(PhotocdFinishAfter, NothingLeaks) {
    const EndCase c = GetParam();
    StoreOptions(c.colorChoice, PCD_RES_BASE);
    fakepcd::script().SetSize(30, 40);
    c.arrange();
    if (c.handleFailure != 0)
        host::FailHandleAllocation(c.handleFailure);
    if (c.bufferStatus != 0)
        host::FailBufferAllocation(1, c.bufferStatus, c.leaveHandle);
    int16_t r = host.Call(SEL_READ_PREPARE);
    // 0 stands for no failure yet. Each later selector runs only while that holds, so r keeps the
    // failing selector's result.
    int16_t failedAt = r != RESULT_OK ? SEL_READ_PREPARE : 0;
    if (failedAt == 0) {
        r = host.Call(SEL_READ_START);
        if (r != RESULT_OK)
            failedAt = SEL_READ_START;
    }
    // A single continue, so the cases that succeed reach finish without the closing call that
    // would return a null stripData.
    if (failedAt == 0) {
        r = host.Call(SEL_READ_CONTINUE);
        if (r != RESULT_OK)
            failedAt = SEL_READ_CONTINUE;
    }
    EXPECT_EQ(failedAt, c.failingSelector);
    EXPECT_EQ(r, c.result);
    EXPECT_EQ(host.Call(SEL_READ_FINISH), RESULT_OK);
    EXPECT_EQ(V(host.block.stripData), nullptr);
    EXPECT_EQ(State()->readActive, 0);
    EXPECT_EQ(State()->labTables, nullptr);
    EXPECT_EQ(State()->stripHandle, 0u);
    EXPECT_EQ(host::Counts().liveBuffers, 0);
    EXPECT_EQ(host::Counts().liveHandles, c.handlesAfter);
    // No image open (a failed start's too) and no allowance kept.
    EXPECT_EQ(State()->image, 0);
    EXPECT_EQ(fakepcd::OpenImageCount(), 0);
    EXPECT_EQ(fakepcd::MemoryLimit(), 0);
    // Finish again: still nothing.
    EXPECT_EQ(host.Call(SEL_READ_FINISH), RESULT_OK);
    EXPECT_EQ(host::Counts().liveBuffers, 0);
    EXPECT_EQ(host::Counts().liveHandles, c.handlesAfter);
    EXPECT_EQ(fakepcd::OpenImageCount(), 0);
    // The state serves a full read afterwards.
    fakepcd::script().rowBytes.reset();
    fakepcd::script().orientation = 0;
    host::FailHandleAllocation(0);
    host::FailBufferAllocation(0, 0, false);
    fakepcd::script().SetSize(30, 40);
    HostImage image;
    ASSERT_EQ(ReadWhole(image), RESULT_OK);
    EXPECT_EQ(host.Call(SEL_READ_FINISH), RESULT_OK);
    EXPECT_EQ(host::Counts().liveBuffers, 0);
    EXPECT_EQ(fakepcd::OpenImageCount(), 0);
}

// NoLabTables fails the second handle allocation, the first being the state's, so start gets no
// memory for the tables. BufferRefused expects the host's -108 to come back unchanged. The two
// handles left in each case are the state and the options.
INSTANTIATE_TEST_SUITE_P(
    All, PhotocdFinishAfter,
    ::testing::Values(
        EndCase{"Complete", CHOICE_RGB, NoScript, 0, 0, false, 0, RESULT_OK, 2},
        EndCase{"LabComplete", CHOICE_LAB, NoScript, 0, 0, false, 0, RESULT_OK, 2},
        EndCase{"OpenFails", CHOICE_RGB, OpenFails, 0, 0, false, SEL_READ_PREPARE, ERR_CANNOT_READ,
                2},
        EndCase{"TurnedEight", CHOICE_RGB, TurnedEight, 0, 0, false, SEL_READ_PREPARE,
                ERR_CANNOT_READ, 2},
        EndCase{"NoLabTables", CHOICE_LAB, NoScript, 2, 0, false, SEL_READ_START, ERR_NO_MEMORY, 2},
        EndCase{"BufferRefused", CHOICE_RGB, NoScript, 0, -108, false, SEL_READ_START, -108, 2},
        EndCase{"BufferLeft", CHOICE_LAB, NoScript, 0, -108, true, SEL_READ_START, -108, 2},
        EndCase{"RowsZero", CHOICE_GRAY, RowsZero, 0, 0, false, SEL_READ_START, ERR_CANNOT_READ, 2},
        EndCase{"ReadFails", CHOICE_LAB, ReadFails, 0, 0, false, SEL_READ_CONTINUE, ERR_CANNOT_READ,
                2}),
    [](const auto& info) { return std::string(info.param.name); });

// A host that frees the state after a failed use never prepares on it
// again, so finish alone can hand a failed start's image back. The library
// has 64 image slots: were one kept per failed use, every open from the
// 65th use on would be refused.
TEST_F(PhotocdFinish, FailedStartsOnStatesTheHostFreesKeepNoImage) {
    struct FailedStart {
        int16_t colorChoice;
        void (*arrange)();
        int16_t result;
    };
    const FailedStart kinds[] = {
        {CHOICE_RGB, [] { host::FailBufferAllocation(1, host::kBufferNoMemory, false); },
         host::kBufferNoMemory},
        {CHOICE_LAB, [] { host::FailHandleAllocation(2); }, ERR_NO_MEMORY},  // after the state's
        {CHOICE_GRAY, RowsZero, ERR_CANNOT_READ},
    };
    fakepcd::script().imageSlots = 64;
    StoreOptions(CHOICE_RGB, PCD_RES_BASE);
    auto* options = HandleMemory<ReadOptions>(host.block.optionsHandle);
    // The kinds take turns: use 1 is Lab, 2 gray, 3 RGB. A leak in one kind alone would fill at
    // most 24 of the 64 slots in 70 uses, so it is the image count checked at each use that
    // catches it.
    for (int use = 1; use <= 70; ++use) {
        SCOPED_TRACE(use);
        const FailedStart& kind = kinds[use % 3];
        options->colorChoice = kind.colorChoice;
        // The gray kind sets the row size to 0; without this reset the next use would fail for
        // that reason and not for its own.
        fakepcd::script().rowBytes.reset();
        kind.arrange();
        ASSERT_EQ(UseEndingInAFailedStart(kind.result), RESULT_OK);
        ASSERT_EQ(fakepcd::OpenImageCount(), 0);
        ASSERT_EQ(fakepcd::MemoryLimit(), 0);
    }
    EXPECT_EQ(host::Counts().liveHandles, 1);  // the options
    EXPECT_EQ(host::Counts().liveBuffers, 0);
    fakepcd::script().rowBytes.reset();
    HostImage image;
    ASSERT_EQ(ReadWhole(image), RESULT_OK);
    EXPECT_EQ(host.Call(SEL_READ_FINISH), RESULT_OK);
    EXPECT_EQ(fakepcd::OpenImageCount(), 0);
}

TEST_F(PhotocdFinish, SecondReadOnTheSameStateInAnotherMode) {
    StoreOptions(CHOICE_LAB, PCD_RES_BASE);
    fakepcd::script().SetSize(30, 40);
    HostImage first;
    ASSERT_EQ(ReadWhole(first), RESULT_OK);
    ASSERT_EQ(host.Call(SEL_READ_FINISH), RESULT_OK);
    // Same state, now gray and turned: prepare and start set everything again.
    auto* options = HandleMemory<ReadOptions>(host.block.optionsHandle);
    options->colorChoice = CHOICE_GRAY;
    fakepcd::script().orientation = 5;
    HostImage second;
    ASSERT_EQ(ReadWhole(second), RESULT_OK);
    EXPECT_EQ(V(host.block.colorMode), MODE_INDEXED);
    // Counted in stored rows: the image has 40 of them, though turned it gives the host 30.
    EXPECT_EQ(State()->progressTotal, 40);
    ASSERT_EQ(second.rows, 30);
    ASSERT_EQ(second.columns, 40);
    for (int i = 0; i < 30; ++i) {
        for (int j = 0; j < 40; ++j) {
            // Orientation 5 transposes, so host pixel (i, j) is stored row j, column i. The fake
            // takes x before y, hence i first.
            ASSERT_EQ(second.At(i, j, 0), fakepcd::DefaultPixel(i, j, 0)) << i << "," << j;
        }
    }
    ASSERT_EQ(host.Call(SEL_READ_FINISH), RESULT_OK);
    EXPECT_EQ(host::Counts().liveBuffers, 0);
    EXPECT_EQ(host::Counts().liveHandles, 2);
}

}  // namespace

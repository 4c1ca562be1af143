// SEL_READ_START: pixel format, callbacks, strip sizing, buffer failures.
#include <string>
#include <vector>

#include "color/lab.h"
#include "photocd/read.h"
#include "tests/photocd/read_fixture.h"

namespace {

using readtest::ReadTest;
using readtest::V;
using Names = std::vector<std::string>;

class PhotocdStart : public ReadTest {};

TEST_F(PhotocdStart, FreshStateOnlyClearsStripData) {
    host.block.stripData = reinterpret_cast<uint8_t*>(&host);
    EXPECT_EQ(host.Call(SEL_READ_START), RESULT_OK);
    EXPECT_EQ(V(host.block.stripData), nullptr);
    EXPECT_TRUE(fakepcd::Calls().empty());
    EXPECT_EQ(host::Counts().liveBuffers, 0);
    EXPECT_EQ(static_cast<uint16_t>(V(host.block.planeCount)), 0xEEEE);
}

TEST_F(PhotocdStart, GrayBecomesIndexedWithIdentityPalette) {
    StoreOptions(CHOICE_GRAY, PCD_RES_BASE);
    fakepcd::script().SetSize(64, 32);
    host.block.planeOrder[1] = 0x1111;
    host.block.planeOrder[2] = 0x2222;
    ASSERT_EQ(host.Call(SEL_READ_PREPARE), RESULT_OK);
    ASSERT_EQ(host.Call(SEL_READ_START), RESULT_OK);
    const FormatParamBlock& b = host.block;
    EXPECT_EQ(V(b.colorMode), MODE_INDEXED);
    EXPECT_EQ(V(b.bitsPerSample), 8);
    EXPECT_EQ(V(b.planeCount), 1);
    EXPECT_EQ(V(b.planeStep), 1);
    EXPECT_EQ(V(b.planeOrder[0]), 0);
    EXPECT_EQ(V(b.planeOrder[1]), 0x1111);
    EXPECT_EQ(V(b.planeOrder[2]), 0x2222);
    EXPECT_EQ(V(b.firstPlane), 0);
    EXPECT_EQ(V(b.lastPlane), 0);
    for (int i = 0; i < 256; ++i) {
        ASSERT_EQ(V(b.paletteRed[i]), i);
        ASSERT_EQ(V(b.paletteGreen[i]), i);
        ASSERT_EQ(V(b.paletteBlue[i]), i);
    }
    EXPECT_EQ(State()->pixelBytes, 1);
    EXPECT_TRUE(host.ReservedSpansIntact());
}

TEST_F(PhotocdStart, RgbTakesPlanesFromBlueGreenRed) {
    StoreOptions(CHOICE_RGB, PCD_RES_BASE);
    ASSERT_EQ(host.Call(SEL_READ_PREPARE), RESULT_OK);
    ASSERT_EQ(host.Call(SEL_READ_START), RESULT_OK);
    const FormatParamBlock& b = host.block;
    EXPECT_EQ(V(b.colorMode), MODE_RGB);
    EXPECT_EQ(V(b.planeCount), 3);
    EXPECT_EQ(V(b.bitsPerSample), 8);
    EXPECT_EQ(V(b.planeStep), 1);
    EXPECT_EQ(V(b.planeOrder[0]), 2);
    EXPECT_EQ(V(b.planeOrder[1]), 1);
    EXPECT_EQ(V(b.planeOrder[2]), 0);
    EXPECT_EQ(V(b.firstPlane), 0);
    EXPECT_EQ(V(b.lastPlane), 2);
    EXPECT_EQ(V(b.paletteRed[5]), 0xEE);  // untouched
    EXPECT_EQ(State()->pixelBytes, 3);
}

TEST_F(PhotocdStart, CallsLayoutCallbacksAndRowBytesInOrder) {
    StoreOptions(CHOICE_RGB, PCD_RES_BASE);
    fakepcd::script().SetSize(100, 50);
    ASSERT_EQ(host.Call(SEL_READ_PREPARE), RESULT_OK);
    fakepcd::ClearCalls();
    host.ClearCalls();
    ASSERT_EQ(host.Call(SEL_READ_START), RESULT_OK);
    const PluginState* s = State();
    const int64_t image = s->image;
    const int64_t user = reinterpret_cast<intptr_t>(s);
    const auto& calls = fakepcd::Calls();
    ASSERT_EQ(fakepcd::CallNames(), (Names{"PcdSetOutputLayout", "PcdSetAbortProc",
                                           "PcdSetProgressProc", "PcdGetRowBytes"}));
    EXPECT_EQ(calls[0].args, (std::vector<int64_t>{image, 1, 3}));
    EXPECT_EQ(calls[1].args,
              (std::vector<int64_t>{image, reinterpret_cast<intptr_t>(&AbortCallback), user}));
    EXPECT_EQ(calls[2].args,
              (std::vector<int64_t>{image, reinterpret_cast<intptr_t>(&ProgressCallback), user}));
    EXPECT_EQ(calls[3].args, (std::vector<int64_t>{image, 100}));
    // 300 bytes a row, 15000 in all: one strip, the buffer locked once.
    EXPECT_EQ(s->rowBytes, 300);
    EXPECT_EQ(s->rowsPerStrip, 50);
    ASSERT_EQ(host.Calls().size(), 2u);
    EXPECT_EQ(host.Calls()[0].name, "allocBuffer");
    EXPECT_EQ(host.Calls()[0].args[0], 15000);
    EXPECT_EQ(host.Calls()[1].name, "lockBuffer");
    EXPECT_EQ(host.Calls()[1].args[1], 1);
    EXPECT_EQ(V(host.block.stripData), s->stripPtr);
    EXPECT_NE(s->stripHandle, 0u);
    EXPECT_EQ(s->stripBounds.top, 0);
    EXPECT_EQ(s->stripBounds.left, 0);
    EXPECT_EQ(s->stripBounds.bottom, 0);
    EXPECT_EQ(s->stripBounds.right, 100);
    EXPECT_EQ(s->sourceRect.bottom, s->sourceRect.top);
    EXPECT_EQ(s->rowsDone, 0);
    EXPECT_EQ(s->readActive, -1);
}

struct SizingCase {
    const char* name;
    int16_t colorChoice;
    int16_t columns;
    int16_t rows;
    int32_t libraryRowBytes;  // scripted PcdGetRowBytes answer (0 = computed)
    int32_t hostBudget;
    int32_t libraryKeeps;
    int32_t rowBytes;      // expected
    int16_t rowsPerStrip;  // expected
    int32_t stripBudget;   // expected after start
};

class PhotocdStartSizing : public ReadTest, public ::testing::WithParamInterface<SizingCase> {};

TEST_P(PhotocdStartSizing, StripSize) {
    const SizingCase c = GetParam();
    StoreOptions(c.colorChoice, PCD_RES_BASE);
    fakepcd::script().SetSize(c.columns, c.rows);
    if (c.libraryRowBytes != 0)
        fakepcd::script().rowBytes = c.libraryRowBytes;
    host.block.memoryBudget = c.hostBudget;
    fakepcd::script().memoryUsed = c.libraryKeeps;
    ASSERT_EQ(host.Call(SEL_READ_PREPARE), RESULT_OK);
    ASSERT_EQ(host.Call(SEL_READ_START), RESULT_OK);
    const PluginState* s = State();
    EXPECT_EQ(s->rowBytes, c.rowBytes);
    EXPECT_EQ(s->rowsPerStrip, c.rowsPerStrip);
    EXPECT_EQ(s->stripBudget, c.stripBudget);
    EXPECT_EQ(StripBufferSize(), int64_t(c.rowsPerStrip) * c.rowBytes);
}

INSTANTIATE_TEST_SUITE_P(
    All, PhotocdStartSizing,
    ::testing::Values(
        // 2305 rounds up to 2308: 65536 / 2308 = 28 rows.
        SizingCase{"Round2305", 2, 768, 512, 2305, 8000000, 0, 2308, 28, 65536},
        // 2304 and a 65,536-byte budget: 28 rows.
        SizingCase{"Exact2304", 2, 768, 512, 0, 8000000, 0, 2304, 28, 65536},
        SizingCase{"HostAtFloor", 2, 768, 512, 0, 65536, 0, 2304, 28, 65536},
        SizingCase{"HostBelowLibrary", 2, 768, 512, 0, 10000, 500000, 2304, 28, 65536},
        // A whole image that fits is one strip.
        SizingCase{"OneStrip", 2, 160, 128, 0, 8000000, 0, 480, 128, 65536},
        SizingCase{"OneStripGray", 0, 192, 128, 0, 8000000, 0, 192, 128, 65536},
        SizingCase{"ExactlyBudget", 0, 256, 256, 0, 8000000, 0, 256, 256, 65536},
        SizingCase{"OneOverBudget", 0, 256, 257, 0, 8000000, 0, 256, 256, 65536},
        // A row longer than the budget still gives one row a strip.
        SizingCase{"LongRow", 2, 30000, 4, 0, 8000000, 0, 90000, 1, 65536},
        SizingCase{"RowJustOver", 0, 1, 4, 65537, 8000000, 0, 65540, 1, 65536},
        // Lab at the floor: 65,536 - 16,444 = 49,092 bytes, 21 rows of 2304.
        SizingCase{"LabAtFloor", 1, 768, 512, 0, 65536, 0, 2304, 21, 49092},
        SizingCase{"LabBelowFloor", 1, 768, 512, 0, 1000, 9000, 2304, 21, 49092},
        // Lab with room: the cap applies after the tables are taken off.
        SizingCase{"LabWithRoom", 1, 768, 512, 0, 8000000, 0, 2304, 28, 65536},
        SizingCase{"LabJustAbove", 1, 768, 512, 0, 70000, 0, 2304, 23, 53556},
        // A one-pixel image.
        SizingCase{"OnePixel", 2, 1, 1, 0, 8000000, 0, 4, 1, 65536}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(PhotocdStart, LabBuildsTablesAfterReportingProgress) {
    StoreOptions(CHOICE_LAB, PCD_RES_BASE);
    ASSERT_EQ(host.Call(SEL_READ_PREPARE), RESULT_OK);
    host.ClearCalls();
    ASSERT_EQ(host.Call(SEL_READ_START), RESULT_OK);
    const FormatParamBlock& b = host.block;
    EXPECT_EQ(V(b.colorMode), MODE_LAB);
    EXPECT_EQ(V(b.planeOrder[0]), 0);
    EXPECT_EQ(V(b.planeOrder[1]), 1);
    EXPECT_EQ(V(b.planeOrder[2]), 2);
    EXPECT_EQ(V(b.lastPlane), 2);
    ASSERT_GE(host.Calls().size(), 2u);
    EXPECT_EQ(host.Calls()[0],
              (testhost::ServiceCall{"allocHandle",
                                     {16444, reinterpret_cast<intptr_t>(State()->labTables)}}));
    EXPECT_EQ(host.Calls()[1], (testhost::ServiceCall{"reportProgress", {0, 100}}));
    ASSERT_NE(State()->labTables, nullptr);
    // The record is built: compare with a record built here.
    LabTables expected;
    BuildLabTables(&expected);
    EXPECT_EQ(std::memcmp(*State()->labTables, &expected, sizeof expected), 0);
}

// The (0, 100) report comes before the tables are built: at that moment
// the new record does not yet hold them.
PluginState* gWatched = nullptr;
bool gBuiltAtReport = true;
int gReports = 0;
void WatchProgress(int32_t done, int32_t total) {
    ++gReports;
    if (done == 0 && total == 100 && gWatched->labTables != nullptr) {
        LabTables built;
        BuildLabTables(&built);
        gBuiltAtReport = std::memcmp(*gWatched->labTables, &built, sizeof built) == 0;
    }
}

TEST_F(PhotocdStart, LabProgressReportPrecedesTheTables) {
    StoreOptions(CHOICE_LAB, PCD_RES_BASE);
    ASSERT_EQ(host.Call(SEL_READ_PREPARE), RESULT_OK);
    gWatched = State();
    gReports = 0;
    host.block.reportProgress = WatchProgress;
    // (The host fills new handle memory with a pattern, not a record.)
    ASSERT_EQ(host.Call(SEL_READ_START), RESULT_OK);
    EXPECT_EQ(gReports, 1);
    EXPECT_FALSE(gBuiltAtReport);
    LabTables built;
    BuildLabTables(&built);
    EXPECT_EQ(std::memcmp(*State()->labTables, &built, sizeof built), 0);
}

TEST_F(PhotocdStart, NoMemoryForLabTables) {
    StoreOptions(CHOICE_LAB, PCD_RES_BASE);
    ASSERT_EQ(host.Call(SEL_READ_PREPARE), RESULT_OK);
    fakepcd::ClearCalls();
    host.ClearCalls();
    host::FailHandleAllocation(1);
    EXPECT_EQ(host.Call(SEL_READ_START), ERR_NO_MEMORY);
    const PluginState* s = State();
    EXPECT_EQ(s->labTables, nullptr);
    EXPECT_EQ(s->readActive, 0);
    EXPECT_EQ(s->stripHandle, 0u);
    EXPECT_EQ(V(host.block.stripData), nullptr);
    // Layout and callbacks are registered all the same; no buffer asked for
    // and no progress reported.
    EXPECT_EQ(fakepcd::CallNames(), (Names{"PcdSetOutputLayout", "PcdSetAbortProc",
                                           "PcdSetProgressProc", "PcdGetRowBytes"}));
    EXPECT_TRUE(host.CallsNamed("allocBuffer").empty());
    EXPECT_TRUE(host.CallsNamed("reportProgress").empty());
    EXPECT_EQ(host::Counts().liveBuffers, 0);
    // The image stays open until finish.
    EXPECT_NE(s->image, 0);
    EXPECT_EQ(fakepcd::OpenImageCount(), 1);
}

struct BufferFailCase {
    int16_t status;
    bool leaveHandle;
};

class PhotocdStartBuffer : public ReadTest, public ::testing::WithParamInterface<BufferFailCase> {};

TEST_P(PhotocdStartBuffer, AllocBufferFailure) {
    const BufferFailCase c = GetParam();
    StoreOptions(CHOICE_RGB, PCD_RES_BASE);
    ASSERT_EQ(host.Call(SEL_READ_PREPARE), RESULT_OK);
    host.ClearCalls();
    host::FailBufferAllocation(1, c.status, c.leaveHandle);
    EXPECT_EQ(host.Call(SEL_READ_START), c.status);
    const PluginState* s = State();
    EXPECT_EQ(s->stripHandle, 0u);
    EXPECT_EQ(s->readActive, 0);
    EXPECT_EQ(s->rowsDone, 0);
    EXPECT_EQ(V(host.block.stripData), nullptr);
    EXPECT_EQ(host::Counts().liveBuffers, 0);
    EXPECT_TRUE(host.CallsNamed("lockBuffer").empty());
    EXPECT_EQ(host.CallsNamed("freeBuffer").size(), c.leaveHandle ? 1u : 0u);
    // The image stays open until finish, which hands it back as after a
    // read (callbacks detached, image closed, allowance taken back) and has
    // no buffer left to free.
    const int64_t image = s->image;
    host.ClearCalls();
    fakepcd::ClearCalls();
    EXPECT_EQ(fakepcd::OpenImageCount(), 1);
    EXPECT_EQ(host.Call(SEL_READ_FINISH), RESULT_OK);
    EXPECT_TRUE(host.Calls().empty());
    EXPECT_EQ(fakepcd::Calls(),
              (std::vector<fakepcd::Call>{{"PcdSetAbortProc", {image, 0, 0}, ""},
                                          {"PcdSetProgressProc", {image, 0, 0}, ""},
                                          {"PcdClose", {image}, ""},
                                          {"PcdSetMemoryLimit", {0}, ""}}));
    EXPECT_EQ(s->image, 0);
    EXPECT_EQ(fakepcd::OpenImageCount(), 0);
    EXPECT_EQ(fakepcd::MemoryLimit(), 0);
    ASSERT_EQ(host.Call(SEL_READ_PREPARE), RESULT_OK);
    EXPECT_EQ(fakepcd::OpenImageCount(), 1);
}

INSTANTIATE_TEST_SUITE_P(All, PhotocdStartBuffer,
                         ::testing::Values(BufferFailCase{host::kBufferNoMemory, false},
                                           BufferFailCase{host::kBufferNoMemory, true},
                                           BufferFailCase{-1, false}, BufferFailCase{7, true}));

TEST_F(PhotocdStart, BufferFailureInLabFreesTablesAtFinish) {
    StoreOptions(CHOICE_LAB, PCD_RES_BASE);
    ASSERT_EQ(host.Call(SEL_READ_PREPARE), RESULT_OK);
    host::FailBufferAllocation(1, host::kBufferNoMemory, true);
    EXPECT_EQ(host.Call(SEL_READ_START), host::kBufferNoMemory);
    EXPECT_NE(State()->labTables, nullptr);
    EXPECT_EQ(host::Counts().liveHandles, 3);  // state, options, tables
    EXPECT_EQ(host.Call(SEL_READ_FINISH), RESULT_OK);
    EXPECT_EQ(State()->labTables, nullptr);
    EXPECT_EQ(host::Counts().liveHandles, 2);
    EXPECT_EQ(host::Counts().liveBuffers, 0);
}

// Row figures the read cannot work with end the read at start, with no
// division by zero and no buffer.
TEST_F(PhotocdStart, UnusableRowBytesCannotBeRead) {
    struct Case {
        int32_t libraryRowBytes;
        int16_t columns;
        int16_t colorChoice;
    };
    for (const Case c : {Case{0, 100, 2}, Case{0, 1, 0}, Case{-8, 100, 0}, Case{296, 100, 2},
                         Case{96, 100, 0}, Case{INT32_MAX, 100, 2}}) {
        SCOPED_TRACE(c.libraryRowBytes);
        fakepcd::Reset();
        host::ResetServices();
        host.pluginData = nullptr;
        host.ClearCalls();
        StoreOptions(c.colorChoice, PCD_RES_BASE);
        fakepcd::script().SetSize(c.columns, 40);
        fakepcd::script().rowBytes = c.libraryRowBytes;
        ASSERT_EQ(host.Call(SEL_READ_PREPARE), RESULT_OK);
        EXPECT_EQ(host.Call(SEL_READ_START), ERR_CANNOT_READ);
        EXPECT_EQ(State()->readActive, 0);
        EXPECT_EQ(State()->rowsPerStrip, 1);
        EXPECT_EQ(V(host.block.stripData), nullptr);
        EXPECT_TRUE(host.CallsNamed("allocBuffer").empty());
        EXPECT_EQ(host.Call(SEL_READ_CONTINUE), RESULT_OK);
        EXPECT_EQ(V(host.block.stripData), nullptr);
        EXPECT_TRUE(fakepcd::CallsNamed("PcdReadRect").empty());
    }
}

// A turned image hands its row figure to the host as the 16-bit column
// step: a figure beyond it cannot be described.
TEST_F(PhotocdStart, TurnedRowsBeyondTheColumnStepCannotBeRead) {
    for (uint16_t orientation : {0, 4}) {
        SCOPED_TRACE(orientation);
        fakepcd::Reset();
        host::ResetServices();
        host.pluginData = nullptr;
        StoreOptions(CHOICE_RGB, PCD_RES_BASE);
        fakepcd::script().SetSize(11000, 3);  // 33000 bytes a row
        fakepcd::script().orientation = orientation;
        ASSERT_EQ(host.Call(SEL_READ_PREPARE), RESULT_OK);
        EXPECT_EQ(host.Call(SEL_READ_START), orientation == 0 ? RESULT_OK : ERR_CANNOT_READ);
    }
}

// Each Lab start takes the tables' bytes off the strip budget again, so a
// host that starts one prepared read four times leaves a negative budget,
// which the sizing reads unsigned: the strip is then the image's bytes,
// here 16,385 rows of 131,072 = 2^31 + 131,072 bytes. The size asked of the
// host keeps the low 32 bits of that product (negative: refused), computed
// without a signed overflow (the sanitizer builds check it).
TEST_F(PhotocdStart, RepeatedLabStartsAskTheStripSizeWithoutOverflow) {
    StoreOptions(CHOICE_LAB, PCD_RES_BASE);
    fakepcd::script().SetSize(4, 16385);
    fakepcd::script().rowBytes = 0x20000;
    host.block.memoryBudget = 0;  // the floor: 65,536
    ASSERT_EQ(host.Call(SEL_READ_PREPARE), RESULT_OK);
    for (int start = 1; start <= 3; ++start) {
        ASSERT_EQ(host.Call(SEL_READ_START), RESULT_OK);
        EXPECT_EQ(StripBufferSize(), 0x20000);  // one row
    }
    EXPECT_EQ(host.Call(SEL_READ_START), host::kBufferNoMemory);
    EXPECT_EQ(State()->stripBudget, 65536 - 4 * 16444);
    EXPECT_EQ(State()->rowsPerStrip, 16385);
    EXPECT_EQ(StripBufferSize(), int64_t{16385} * 0x20000 - (int64_t{1} << 32));
    EXPECT_EQ(State()->stripHandle, 0u);
}

TEST_F(PhotocdStart, SecondStartAfterFailureDoesNothing) {
    StoreOptions(CHOICE_RGB, PCD_RES_BASE);
    fakepcd::FailCall("PcdOpen", 1, 3003);
    ASSERT_EQ(host.Call(SEL_READ_PREPARE), ERR_CANNOT_READ);
    fakepcd::ClearCalls();
    host.ClearCalls();
    EXPECT_EQ(host.Call(SEL_READ_START), RESULT_OK);
    EXPECT_EQ(V(host.block.stripData), nullptr);
    EXPECT_TRUE(fakepcd::Calls().empty());
    EXPECT_TRUE(host.Calls().empty());
}

}  // namespace

// SEL_READ_PREPARE with stored options: the library calls in order, the
// block and state fields, the failures.
#include <functional>
#include <string>
#include <vector>

#include "photocd/read.h"
#include "tests/photocd/read_fixture.h"

namespace {

using readtest::ReadTest;
using readtest::V;
using Names = std::vector<std::string>;

// Runs SEL_READ_PREPARE through a test host against a scripted fake of the access library, then
// compares the parameter block, the plugin state and the log of library calls with what is
// expected. A test stores options and scripts the fake first, because prepare uses both during its
// one call, and looks at the state afterwards. Loops that need a fresh use reset the fake and
// clear pluginData between passes. The tests at the end call the helpers for opening, closing,
// bounds and options directly, without a prepare.
class PhotocdPrepare : public ReadTest {};

TEST_F(PhotocdPrepare, CallsTheLibraryInOrderAndDescribesTheImage) {
    StoreOptions(CHOICE_RGB, PCD_RES_BASE);
    fakepcd::script().bounds = PcdRect{4, 10, 772, 522};  // 768 x 512 at (4, 10)
    fakepcd::script().memoryUsed = 300000;
    fakepcd::script().orientation = 0;
    host.block.memoryBudget = 3000000;

    EXPECT_EQ(host.Call(SEL_READ_PREPARE), RESULT_OK);

    EXPECT_EQ(fakepcd::CallNames(),
              (Names{"PcdOpen", "PcdSetMemoryLimit", "PcdGetMemoryUsed", "PcdSetColorMode",
                     "PcdSetResolution", "PcdGetOrientation", "PcdResetOption", "PcdGetBounds"}));
    const auto& calls = fakepcd::Calls();
    EXPECT_EQ(calls[0].text, "photo.pcd");
    // The library is allowed a third of the host's figure: 3000000 / 3 = 1000000.
    EXPECT_EQ(calls[1].args, (std::vector<int64_t>{1000000}));
    const int64_t image = State()->image;
    EXPECT_EQ(calls[3].args, (std::vector<int64_t>{image, PCD_RGB}));
    EXPECT_EQ(calls[4].args, (std::vector<int64_t>{image, PCD_RES_BASE}));
    EXPECT_EQ(calls[6].args, (std::vector<int64_t>{image, 0}));

    const PluginState* s = State();
    EXPECT_NE(s->image, 0);
    // Success is stored as -1, not 1, and a failed prepare leaves 0, so other code should test
    // this field against zero.
    EXPECT_EQ(s->readActive, -1);
    // PcdRect lists left, top, right, bottom, while the state's rectangle starts with top. The
    // rows are then 522 - 10 = 512 and the columns 772 - 4 = 768.
    EXPECT_EQ(s->sourceRect.top, 10);
    EXPECT_EQ(s->sourceRect.left, 4);
    EXPECT_EQ(s->sourceRect.bottom, 522);
    EXPECT_EQ(s->sourceRect.right, 772);
    EXPECT_EQ(s->rows, 512);
    EXPECT_EQ(s->columns, 768);
    // The strip gets what is left after the memory the library reports as used, not after the
    // third it was allowed: 2700000 here, not 2000000.
    EXPECT_EQ(s->stripBudget, 3000000 - 300000);
    EXPECT_EQ(s->progressTotal, 512);
    // The field changes meaning during the call: it goes in as the host's budget and comes back as
    // the library's own usage. The strip budget must therefore be worked out from the old value.
    EXPECT_EQ(V(host.block.memoryBudget), 300000);
    EXPECT_EQ(V(host.block.colorMode), MODE_RGB);
    EXPECT_EQ(V(host.block.imageRows), 512);
    EXPECT_EQ(V(host.block.imageColumns), 768);
    EXPECT_EQ(V(host.block.stripData), nullptr);
    EXPECT_TRUE(host.ReservedSpansIntact());
    // No pixel memory yet, and no service but the state's allocation.
    EXPECT_EQ(host::Counts().liveBuffers, 0);
    // StoreOptions has already put an options handle in the block. Without one, prepare would
    // allocate a second handle for the options.
    EXPECT_EQ(host.CallsNamed("allocHandle").size(), 1u);
}

// One stored colour choice, the mode expected in the block, and how many progress units each row
// counts for.
struct ModeCase {
    int16_t colorChoice;
    int16_t mode;
    int32_t totalPerRow;
};

class PhotocdPrepareModes : public ReadTest, public ::testing::WithParamInterface<ModeCase> {};

// The stored codes go to the library unvalidated; any code but 0 and 1
// reads as RGB in the block; only Lab counts every row twice.
TEST_P(PhotocdPrepareModes, ColourChoiceSetsModeAndTotal) {
    const ModeCase c = GetParam();
    // The resolution 9 is there to be recognised again: the last check wants it at the library
    // unchanged.
    StoreOptions(c.colorChoice, 9);
    fakepcd::script().SetSize(100, 37);
    ASSERT_EQ(host.Call(SEL_READ_PREPARE), RESULT_OK);
    EXPECT_EQ(V(host.block.colorMode), c.mode);
    // With 37 rows the total is 37 for gray and RGB, and 37 * 2 = 74 for Lab.
    EXPECT_EQ(State()->progressTotal, 37 * c.totalPerRow);
    EXPECT_EQ(fakepcd::CallsNamed("PcdSetColorMode")[0].args[1], c.colorChoice);
    EXPECT_EQ(fakepcd::CallsNamed("PcdSetResolution")[0].args[1], 9);
}

INSTANTIATE_TEST_SUITE_P(All, PhotocdPrepareModes,
                         ::testing::Values(ModeCase{0, MODE_GRAY, 1}, ModeCase{1, MODE_LAB, 2},
                                           ModeCase{2, MODE_RGB, 1}, ModeCase{3, MODE_RGB, 1},
                                           ModeCase{-1, MODE_RGB, 1}));

// The two inputs of the memory split and the two figures derived from them. The limit is
// hostBudget / 3; the strip budget is hostBudget less libraryKeeps, held between 65536 and
// INT32_MAX.
struct BudgetCase {
    int32_t hostBudget;
    int32_t libraryKeeps;
    int32_t limit;        // PcdSetMemoryLimit's argument
    int32_t stripBudget;  // state after prepare
};

class PhotocdPrepareBudget : public ReadTest, public ::testing::WithParamInterface<BudgetCase> {};

TEST_P(PhotocdPrepareBudget, LibraryGetsAThirdAndTheStripTheRest) {
    const BudgetCase c = GetParam();
    StoreOptions(CHOICE_RGB, PCD_RES_BASE);
    host.block.memoryBudget = c.hostBudget;
    fakepcd::script().memoryUsed = c.libraryKeeps;
    ASSERT_EQ(host.Call(SEL_READ_PREPARE), RESULT_OK);
    EXPECT_EQ(fakepcd::MemoryLimit(), c.limit);
    EXPECT_EQ(V(host.block.memoryBudget), c.libraryKeeps);
    EXPECT_EQ(State()->stripBudget, c.stripBudget);
}

// The middle cases sit on the floor's edge: 165536 - 100000 is exactly 65536, and one byte more
// gives 65537. -7 / 3 is -2, not -3. INT32_MAX less -1000 does not fit 32 bits and is held at
// INT32_MAX; INT32_MIN less INT32_MAX falls to the floor instead of wrapping to a positive number.
INSTANTIATE_TEST_SUITE_P(All, PhotocdPrepareBudget,
                         ::testing::Values(BudgetCase{3000000, 100000, 1000000, 2900000},
                                           BudgetCase{200000, 100000, 66666, 100000},
                                           // Less than the library keeps: the floor.
                                           BudgetCase{50000, 100000, 16666, 65536},
                                           BudgetCase{165536, 100000, 55178, 65536},
                                           BudgetCase{165537, 100000, 55179, 65537},
                                           // Truncation toward zero, negative figures.
                                           BudgetCase{-7, 0, -2, 65536}, BudgetCase{0, 0, 0, 65536},
                                           // Extremes do not overflow.
                                           BudgetCase{INT32_MAX, -1000, 715827882, INT32_MAX},
                                           BudgetCase{INT32_MIN, INT32_MAX, -715827882, 65536}));

// What a prepare leaves for the host and for start.
struct PrepareOutcome {
    int16_t result;
    int16_t colorMode;
    int16_t imageRows;
    int16_t imageColumns;
    int32_t memoryBudget;
    int32_t readActive;
    int32_t stripBudget;
    uint16_t orientation;
    // Kept in the order top, left, bottom, right, as Prepare fills it in.
    std::vector<int16_t> sourceRect;
    int16_t rows;
    int16_t columns;
    int32_t progressTotal;
    // Names without arguments: two prepares compare equal here even if a call was given other
    // values.
    std::vector<std::string> calls;
    // The defaulted comparison takes in each member, so a field added here joins the check by
    // itself, provided Prepare fills it in the same position.
    bool operator==(const PrepareOutcome&) const = default;
};

// GoogleTest finds this function by argument-dependent lookup and uses it to print mismatches. It
// leaves out sourceRect and gives just the number of calls, so two outcomes that differ in those
// alone can print the same.
void PrintTo(const PrepareOutcome& o, std::ostream* out) {
    *out << "result " << o.result << ", mode " << o.colorMode << ", " << o.imageRows << " x "
         << o.imageColumns << ", memoryBudget " << o.memoryBudget << ", readActive " << o.readActive
         << ", stripBudget " << o.stripBudget << ", orientation " << o.orientation << ", rows "
         << o.rows << ", columns " << o.columns << ", total " << o.progressTotal << ", "
         << o.calls.size() << " library calls";
}

// Gathers everything a prepare leaves behind into one value, so that a run with a failing step can
// be compared as a whole with an undisturbed one.
class PhotocdPrepareLaterSteps : public ReadTest {
protected:
    // A prepare on a fresh state of a turned Lab image whose every figure
    // differs from its default, with `fail` scripting the library first.
    PrepareOutcome Prepare(const std::function<void()>& fail) {
        // The reset comes first because it drops the script and the failures armed by the previous
        // run.
        fakepcd::Reset();
        host::ResetServices();
        // A null pluginData makes the next call allocate a new state. With the old one, prepare
        // would find an image still recorded and begin with PcdClose, which would change the list
        // of calls.
        host.pluginData = nullptr;
        StoreOptions(CHOICE_LAB, PCD_RES_16BASE);
        host.block.memoryBudget = 3000000;
        fakepcd::Script& sc = fakepcd::script();
        sc.bounds = PcdRect{4, 10, 772, 522};
        sc.memoryUsed = 300000;
        sc.orientation = 5;
        // Runs after the reset and the script, just before the call, so that nothing here can wipe
        // out what the caller arms.
        fail();
        const int16_t result = host.Call(SEL_READ_PREPARE);
        // Looked up after the call, because the call is what creates the state.
        const PluginState* s = State();
        const FormatParamBlock& b = host.block;
        return {result,
                V(b.colorMode),
                V(b.imageRows),
                V(b.imageColumns),
                V(b.memoryBudget),
                s->readActive,
                s->stripBudget,
                s->orientation,
                {s->sourceRect.top, s->sourceRect.left, s->sourceRect.bottom, s->sourceRect.right},
                s->rows,
                s->columns,
                s->progressTotal,
                fakepcd::CallNames()};
    }
};

// The library's codes for the steps after the open are not looked at: a
// step that reports a failure but does its work, or (for the steps with no
// answer to write) one that refuses, leaves the prepare as it would be.
TEST_F(PhotocdPrepareLaterSteps, TheirStatusesAreNotUsed) {
    const PrepareOutcome clean = Prepare([] {});
    ASSERT_EQ(clean.result, RESULT_OK);
    // Makes sure the reference is a real turned read before anything is compared with it: the
    // bounds are 768 wide and 512 high, and orientation 5 exchanges them, so the host sees 768
    // rows.
    ASSERT_EQ(clean.imageRows, 768);
    struct Case {
        const char* operation;
        fakepcd::Work work;
    };
    const Case cases[] = {
        {"PcdSetMemoryLimit", fakepcd::Work::Done},  {"PcdGetMemoryUsed", fakepcd::Work::Done},
        {"PcdSetColorMode", fakepcd::Work::Done},    {"PcdSetResolution", fakepcd::Work::Done},
        {"PcdGetOrientation", fakepcd::Work::Done},  {"PcdResetOption", fakepcd::Work::Done},
        {"PcdGetBounds", fakepcd::Work::Done},       {"PcdSetMemoryLimit", fakepcd::Work::Skipped},
        {"PcdSetColorMode", fakepcd::Work::Skipped}, {"PcdSetResolution", fakepcd::Work::Skipped},
        {"PcdResetOption", fakepcd::Work::Skipped},
    };
    for (const Case& c : cases) {
        // 3006 from PcdOpen would turn into RESULT_CANCEL. From these later steps the same code
        // must change nothing.
        for (const int16_t status : {3002, 3006, -1}) {
            SCOPED_TRACE(testing::Message() << c.operation << " " << status
                                            << (c.work == fakepcd::Work::Done ? " done" : ""));
            // The 1 picks the first call of the operation. The outcome is compared whole,
            // including the call list, so a step that was retried or left out after a failure
            // would show.
            EXPECT_EQ(Prepare([&] { fakepcd::FailCall(c.operation, 1, status, c.work); }), clean);
        }
    }
}

// When the library cannot tell what it keeps, the host's figure stays in
// memoryBudget and the strip's budget is that figure less itself (the
// floor).
TEST_F(PhotocdPrepareLaterSteps, MemoryFigureStaysWhenTheLibraryCannotTellItsOwn) {
    const PrepareOutcome outcome = Prepare([] { fakepcd::FailCall("PcdGetMemoryUsed", 1, 3002); });
    EXPECT_EQ(outcome.result, RESULT_OK);
    EXPECT_EQ(outcome.memoryBudget, 3000000);
    // The subtraction is 3000000 - 3000000 = 0, which the floor raises to 65536.
    EXPECT_EQ(outcome.stripBudget, 65536);
    // The limit is set before the usage is asked for, so the failure cannot affect it.
    EXPECT_EQ(fakepcd::MemoryLimit(), 1000000);
}

TEST_F(PhotocdPrepare, TurnedOrientationsExchangeRowsAndColumns) {
    for (uint16_t orientation = 0; orientation < 8; ++orientation) {
        SCOPED_TRACE(orientation);
        fakepcd::Reset();
        host::ResetServices();
        host.pluginData = nullptr;
        StoreOptions(CHOICE_GRAY, PCD_RES_BASE);
        fakepcd::script().SetSize(300, 200);
        fakepcd::script().orientation = orientation;
        ASSERT_EQ(host.Call(SEL_READ_PREPARE), RESULT_OK);
        EXPECT_EQ(State()->orientation, orientation);
        // Codes 4 to 7 exchange the sides. For 300 x 200 bounds the host is then told 300 rows and
        // 200 columns.
        const bool turned = orientation >= 4;
        EXPECT_EQ(V(host.block.imageRows), turned ? 300 : 200);
        EXPECT_EQ(V(host.block.imageColumns), turned ? 200 : 300);
        // The state keeps the library's own direction whatever the orientation; the exchange is
        // made only in the block. Code that works on library rectangles must use these figures,
        // not the block's.
        EXPECT_EQ(State()->rows, 200);
        EXPECT_EQ(State()->columns, 300);
    }
}

// The state a failed prepare leaves, whatever the cause.
void ExpectFailedPrepare(ReadTest& t, const PluginState* s, const FormatParamBlock& b) {
    EXPECT_EQ(s->image, 0);
    EXPECT_EQ(s->readActive, 0);
    EXPECT_EQ(V(b.memoryBudget), 0);
    EXPECT_EQ(V(b.stripData), nullptr);
    // A zero image in the state could also mean that the handle was forgotten while still open, so
    // the fake is asked as well.
    EXPECT_EQ(fakepcd::OpenImageCount(), 0);
    (void)t;
}

// The status PcdOpen reports and the result the host should get for it.
struct OpenCase {
    int16_t status;
    int16_t result;
};

class PhotocdPrepareOpen : public ReadTest, public ::testing::WithParamInterface<OpenCase> {};

TEST_P(PhotocdPrepareOpen, OpenStatusBecomesTheResult) {
    const OpenCase c = GetParam();
    StoreOptions(CHOICE_RGB, PCD_RES_BASE);
    fakepcd::FailCall("PcdOpen", 1, c.status);
    // A non-null pointer left from before, so that the null check in ExpectFailedPrepare shows
    // that prepare cleared the field itself.
    host.block.stripData = reinterpret_cast<uint8_t*>(&host);  // stale
    EXPECT_EQ(host.Call(SEL_READ_PREPARE), c.result);
    ExpectFailedPrepare(*this, State(), host.block);
    // Nothing after the open, and colorMode and the size untouched.
    EXPECT_EQ(fakepcd::CallNames(), (Names{"PcdOpen"}));
    // The field is signed, so 0xEEEE reads as -4370; the cast lets the bit pattern be compared.
    EXPECT_EQ(static_cast<uint16_t>(V(host.block.colorMode)), 0xEEEE);
    EXPECT_EQ(static_cast<uint16_t>(V(host.block.imageRows)), 0xEEEE);
}

// 3000, 3001 and 3005 become a read error and 3006 a cancel. 2999 and 3007 lie just outside those
// codes and, like -5, reach the host as they are.
INSTANTIATE_TEST_SUITE_P(All, PhotocdPrepareOpen,
                         ::testing::Values(OpenCase{3000, ERR_CANNOT_READ},
                                           OpenCase{3001, ERR_CANNOT_READ},
                                           OpenCase{3005, ERR_CANNOT_READ},
                                           OpenCase{3006, RESULT_CANCEL}, OpenCase{2999, 2999},
                                           OpenCase{3007, 3007}, OpenCase{-5, -5}));

// No options are stored here, so prepare has to create them itself.
TEST_F(PhotocdPrepare, NoMemoryForReadOptions) {
    // The first allocation is the state; the second, the options, fails.
    host::FailHandleAllocation(2);
    EXPECT_EQ(host.Call(SEL_READ_PREPARE), ERR_NO_MEMORY);
    ExpectFailedPrepare(*this, State(), host.block);
    EXPECT_EQ(V(host.block.optionsHandle), nullptr);
    // The close shows that the options are created after the open, so this failure path has an
    // image to give back. It comes before the memory limit is set, so there is no allowance to
    // withdraw.
    EXPECT_EQ(fakepcd::CallNames(), (Names{"PcdOpen", "PcdClose"}));
    EXPECT_EQ(host::Counts().liveHandles, 1);  // the state only
}

TEST_F(PhotocdPrepare, OrientationAboveSevenCannotBeRead) {
    // 8 is the first code out of range. 0xFFFF would be -1 as a signed 16-bit number and would
    // slip under a signed comparison with 7.
    for (uint16_t orientation : {8, 9, 15, 0xFFFF}) {
        SCOPED_TRACE(orientation);
        fakepcd::Reset();
        host.pluginData = nullptr;
        host::ResetServices();
        StoreOptions(CHOICE_RGB, PCD_RES_BASE);
        fakepcd::script().orientation = orientation;
        // A marker that shows below whether prepare wrote a size before it refused the image.
        host.block.imageRows = 77;
        EXPECT_EQ(host.Call(SEL_READ_PREPARE), ERR_CANNOT_READ);
        ExpectFailedPrepare(*this, State(), host.block);
        // The allowance is taken back; the host was told no size.
        EXPECT_EQ(fakepcd::MemoryLimit(), 0);
        // With this as the last call and no image left open, the image must have been closed
        // before the allowance was withdrawn.
        EXPECT_EQ(fakepcd::CallNames().back(), "PcdSetMemoryLimit");
        EXPECT_EQ(V(host.block.imageRows), 77);
        // Start and continue then deliver nothing.
        EXPECT_EQ(host.Call(SEL_READ_START), RESULT_OK);
        // Both calls answer RESULT_OK because readActive is 0. A host that goes on after the error
        // sees an empty read, not a second failure.
        EXPECT_EQ(host.Call(SEL_READ_CONTINUE), RESULT_OK);
        EXPECT_EQ(V(host.block.stripData), nullptr);
        EXPECT_EQ(host::Counts().liveBuffers, 0);
    }
}

TEST_F(PhotocdPrepare, BoundsWithoutPixelsCannotBeRead) {
    // In turn: height 5 - 10 = -5, width 3 - 7 = -4, zero width, zero height, both zero. The last
    // is 32767 + 32768 = 65535 wide, which would become -1 in 16 bits and has to be refused as
    // well.
    for (const PcdRect bounds :
         {PcdRect{0, 10, 100, 5}, PcdRect{7, 0, 3, 50}, PcdRect{0, 0, 0, 50}, PcdRect{0, 0, 50, 0},
          PcdRect{0, 0, 0, 0}, PcdRect{-32768, 0, 32767, 10}}) {
        SCOPED_TRACE(testing::Message() << bounds.left << "," << bounds.top << "," << bounds.right
                                        << "," << bounds.bottom);
        fakepcd::Reset();
        StoreOptions(CHOICE_RGB, PCD_RES_BASE);
        fakepcd::script().bounds = bounds;
        EXPECT_EQ(host.Call(SEL_READ_PREPARE), ERR_CANNOT_READ);
        ExpectFailedPrepare(*this, State(), host.block);
    }
}

TEST_F(PhotocdPrepare, PathNamesAreCopiedWholeAndTerminated) {
    // 255 is the longest name a length byte can describe, and 254 is one short of it.
    for (size_t n : {size_t(0), size_t(1), size_t(254), size_t(255)}) {
        SCOPED_TRACE(n);
        fakepcd::Reset();
        std::string path(n, 'p');
        for (size_t i = 0; i < n; ++i) path[i] = static_cast<char>('a' + i % 26);
        // Fills the buffer with Z first, so that a copy running past the name's length would pick
        // up visible extra characters.
        std::memset(host.fileSpec.pathName, 'Z', sizeof host.fileSpec.pathName);
        host.SetPath(path);
        StoreOptions(CHOICE_RGB, PCD_RES_BASE);
        // The result is ignored on purpose: what counts is the text that reaches PcdOpen.
        host.Call(SEL_READ_PREPARE);
        ASSERT_FALSE(fakepcd::CallsNamed("PcdOpen").empty());
        EXPECT_EQ(fakepcd::CallsNamed("PcdOpen")[0].text, path);
    }
}

// An empty name is not refused beforehand. It goes to the library, whose status is translated as
// for any other name.
TEST_F(PhotocdPrepare, EmptyNameFailureDecidesTheResult) {
    host.SetPath("");
    StoreOptions(CHOICE_RGB, PCD_RES_BASE);
    fakepcd::FailCall("PcdOpen", 1, 3000);
    EXPECT_EQ(host.Call(SEL_READ_PREPARE), ERR_CANNOT_READ);
    EXPECT_EQ(fakepcd::Calls()[0].text, "");
}

TEST_F(PhotocdPrepare, SecondPrepareClosesTheImageLeftOpen) {
    StoreOptions(CHOICE_RGB, PCD_RES_BASE);
    ASSERT_EQ(host.Call(SEL_READ_PREPARE), RESULT_OK);
    const PcdImage first = State()->image;
    // Clears the log so that index 0 below is the first call of the second prepare.
    fakepcd::ClearCalls();
    ASSERT_EQ(host.Call(SEL_READ_PREPARE), RESULT_OK);
    ASSERT_GE(fakepcd::Calls().size(), 2u);
    EXPECT_EQ(fakepcd::Calls()[0].name, "PcdClose");
    EXPECT_EQ(fakepcd::Calls()[0].args[0], first);
    // The state has room for one image, so opening without closing first would lose the earlier
    // handle and leave two images open.
    EXPECT_EQ(fakepcd::OpenImageCount(), 1);
}

TEST_F(PhotocdPrepare, OpenImageAndCloseImageDirectly) {
    // A finish without a prepare is a cheap way to get a state with no image open.
    ASSERT_EQ(host.Call(SEL_READ_FINISH), RESULT_OK);  // creates the state
    PluginState* s = State();
    // The direct calls below bypass the entry point, so the test points the state at the block
    // itself.
    s->block = &host.block;
    CloseImage(s);  // nothing open: no call
    EXPECT_TRUE(fakepcd::Calls().empty());
    EXPECT_EQ(OpenImage(s), PCD_OK);
    EXPECT_NE(s->image, 0);
    CloseImage(s);
    EXPECT_EQ(s->image, 0);
    EXPECT_EQ(fakepcd::CallNames(), (Names{"PcdOpen", "PcdClose"}));
    // Counting starts when the failure is armed: the 1 means the next open, although one has
    // already been made in this test.
    fakepcd::FailCall("PcdOpen", 1, 2999);
    EXPECT_EQ(OpenImage(s), 2999);  // untranslated
}

TEST_F(PhotocdPrepare, ReadImageBoundsReorders) {
    // Four different values, so that any two sides exchanged by mistake would show.
    fakepcd::script().bounds = PcdRect{1, 2, 3, 4};
    PcdImage image = 0;
    ASSERT_EQ(PcdOpen("x", &image), PCD_OK);
    StateRect r{};
    ReadImageBounds(image, &r);
    EXPECT_EQ(r.top, 2);
    EXPECT_EQ(r.left, 1);
    EXPECT_EQ(r.bottom, 4);
    EXPECT_EQ(r.right, 3);
}

TEST_F(PhotocdPrepare, CreateReadOptionsKeepsAnExistingHandle) {
    ASSERT_EQ(host.Call(SEL_READ_FINISH), RESULT_OK);
    PluginState* s = State();
    s->block = &host.block;
    s->result = RESULT_OK;
    StoreOptions(2, 3);
    HostHandle kept = host.block.optionsHandle;
    // Drops earlier entries, so that an empty log below proves the existing handle was kept
    // without asking the host for anything.
    host.ClearCalls();
    EXPECT_EQ(CreateReadOptions(s), RESULT_OK);
    EXPECT_EQ(V(host.block.optionsHandle), kept);
    EXPECT_TRUE(host.Calls().empty());

    host.block.optionsHandle = nullptr;
    EXPECT_EQ(CreateReadOptions(s), RESULT_OK);
    ASSERT_NE(V(host.block.optionsHandle), nullptr);
    // Four bytes hold the colour choice and the resolution.
    EXPECT_EQ(host.CallsNamed("allocHandle")[0].args[0], 4);
    // New options start as zeros, and a colour choice of 0 reads as gray.
    EXPECT_EQ(HandleMemory<ReadOptions>(V(host.block.optionsHandle))->colorChoice, 0);
    EXPECT_EQ(HandleMemory<ReadOptions>(V(host.block.optionsHandle))->resolution, 0);
}

}  // namespace

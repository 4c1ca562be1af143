// ENTRYPOINT1: state creation, the selector table and the result word. The
// handlers are recording stand-ins, so that routing is seen on its own.
#include "plugin/dispatch.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <string>
#include <vector>

#include "photocd/read.h"
#include "plugin/module.h"
#include "tests/support/test_host.h"
#include "ui/dialogs.h"

namespace {

struct HandlerCall {
    std::string name;
    PluginState* state;
    FormatParamBlock* block;
    int16_t resultOnEntry;
};
std::vector<HandlerCall> handlerCalls;
// Goes into `state->result` through Record, so a test sets it before the call whose answer it
// wants to steer.
int16_t handlerResult = RESULT_OK;  // what the recording handlers leave

void Record(const char* name, PluginState* state) {
    handlerCalls.push_back({name, state, state->block, state->result});
    state->result = handlerResult;
}

}  // namespace

void PrepareRead(PluginState* state) {
    Record("prepare", state);
}
void StartRead(PluginState* state) {
    Record("start", state);
}
void ContinueRead(PluginState* state) {
    Record("continue", state);
}
void FinishRead(PluginState* state) {
    Record("finish", state);
}
void ShowAboutBox(PluginState* state) {
    Record("about", state);
}
// With no state there is nowhere to leave a result, so this overload bypasses Record and ignores
// `handlerResult`; the 0 is only a filler.
void ShowAboutBox(FormatParamBlock* block) {
    handlerCalls.push_back({"about-without-state", nullptr, block, 0});
}

namespace {

// The block is packed: its fields are read by value, never bound by reference.
void ExpectBudgetAndStripCleared(const FormatParamBlock& block) {
    const int32_t budget = block.memoryBudget;
    const uint8_t* strip = block.stripData;
    EXPECT_EQ(budget, 0);
    EXPECT_EQ(strip, nullptr);
}

class PluginDispatch : public ::testing::Test {
protected:
    // The recording variables are globals and outlive a test, while the host is a fixture member
    // and is built anew for each one.
    void SetUp() override {
        handlerCalls.clear();
        handlerResult = RESULT_OK;
    }
    testhost::TestHost host{ENTRYPOINT1};
};

TEST_F(PluginDispatch, FirstCallWithAboutCreatesNoStateAndLeavesTheResultWord) {
    EXPECT_EQ(host.Call(SEL_ABOUT), testhost::kUntouchedResult);
    EXPECT_EQ(host.pluginData, nullptr);
    EXPECT_TRUE(host.CallsNamed("allocHandle").empty());
    ASSERT_EQ(handlerCalls.size(), 1u);
    EXPECT_EQ(handlerCalls[0].name, "about-without-state");
    EXPECT_EQ(handlerCalls[0].block, &host.block);
}

TEST_F(PluginDispatch, AboutWithAStateAnswersOk) {
    // Selector 7 runs no handler and answers RESULT_OK, so it creates the state without adding an
    // entry.
    ASSERT_EQ(host.Call(7), RESULT_OK);  // creates the state
    handlerCalls.clear();
    EXPECT_EQ(host.Call(SEL_ABOUT), RESULT_OK);
    ASSERT_EQ(handlerCalls.size(), 1u);
    EXPECT_EQ(handlerCalls[0].name, "about");
    EXPECT_EQ(handlerCalls[0].state, host.StateMemory());
}

TEST_F(PluginDispatch, FirstCallCreatesAZeroFilledState) {
    EXPECT_EQ(host.Call(5), RESULT_CANCEL);
    ASSERT_NE(host.pluginData, nullptr);
    const auto allocs = host.CallsNamed("allocHandle");
    ASSERT_EQ(allocs.size(), 1u);
    EXPECT_EQ(allocs[0].args[0], static_cast<int64_t>(sizeof(PluginState)));
    // The host's memory came filled with a pattern; the module cleared it.
    PluginState expected;
    // memset rather than an initializer, so that padding bytes are zero as well: the memcmp below
    // covers the whole record.
    std::memset(&expected, 0, sizeof expected);
    expected.block = &host.block;
    expected.result = RESULT_CANCEL;
    EXPECT_EQ(std::memcmp(host.StateMemory(), &expected, sizeof expected), 0);
    ExpectBudgetAndStripCleared(host.block);
}

TEST_F(PluginDispatch, NoMemoryForTheStateLeavesTheSlotEmptyAndTheRepeatAllocatesAgain) {
    host::FailHandleAllocation(1);
    EXPECT_EQ(host.Call(SEL_READ_PREPARE), ERR_NO_MEMORY);
    EXPECT_EQ(host.pluginData, nullptr);
    EXPECT_TRUE(handlerCalls.empty());
    EXPECT_EQ(host.Call(SEL_READ_PREPARE), RESULT_OK);
    EXPECT_NE(host.pluginData, nullptr);
    // The refused request counts too: one failed allocation and one that succeeded.
    EXPECT_EQ(host.CallsNamed("allocHandle").size(), 2u);
    ASSERT_EQ(handlerCalls.size(), 1u);
    EXPECT_EQ(handlerCalls[0].name, "prepare");
}

TEST_F(PluginDispatch, LaterCallsFindTheSameStateAndNeverAllocateAgain) {
    host.Call(SEL_READ_PREPARE);
    void* state = host.StateMemory();
    // 17 is outside the selector table, so it adds no entry, yet it must not allocate either.
    for (int16_t sel : {int16_t{SEL_READ_START}, int16_t{SEL_READ_CONTINUE},
                        int16_t{SEL_READ_FINISH}, int16_t{17}}) {
        host.Call(sel);
    }
    EXPECT_EQ(host.CallsNamed("allocHandle").size(), 1u);
    for (const HandlerCall& c : handlerCalls) EXPECT_EQ(c.state, state) << c.name;
}

TEST_F(PluginDispatch, TheStateIsTakenAfreshThroughItsHandleOnEveryCall) {
    host.Call(SEL_READ_PREPARE);
    // Moves the handle's memory, so a state pointer kept from the first call would no longer
    // match.
    host::MoveHandles();
    host.Call(SEL_READ_START);
    ASSERT_EQ(handlerCalls.size(), 2u);
    EXPECT_EQ(handlerCalls[1].state, host.StateMemory());
    EXPECT_NE(handlerCalls[1].state, handlerCalls[0].state);
}

TEST_F(PluginDispatch, EveryCallStoresItsBlockAndStartsFromResultOk) {
    // Leaves an error in the state after the first call; RESULT_OK on entry to the second then
    // proves that the dispatcher reset it.
    handlerResult = ERR_CANNOT_READ;
    EXPECT_EQ(host.Call(SEL_READ_PREPARE), ERR_CANNOT_READ);
    FormatParamBlock other = host.block;
    int16_t result = testhost::kUntouchedResult;
    // Called directly because the block must be at another address than the host's own, while the
    // same plugin data still leads to the existing state.
    ENTRYPOINT1(SEL_READ_START, &other, &host.pluginData, &result);
    EXPECT_EQ(result, ERR_CANNOT_READ);
    ASSERT_EQ(handlerCalls.size(), 2u);
    EXPECT_EQ(handlerCalls[1].block, &other);
    EXPECT_EQ(handlerCalls[1].resultOnEntry, RESULT_OK);
}

TEST_F(PluginDispatch, AHandlersResultReachesTheHostUnchanged) {
    for (int16_t code : {int16_t{1}, int16_t{-108}, int16_t{-30500}, int16_t{2999}, int16_t{-1}}) {
        handlerResult = code;
        EXPECT_EQ(host.Call(SEL_READ_CONTINUE), code);
    }
}

struct SelectorCase {
    int16_t selector;
    const char* handler;  // "" when no handler runs
    int16_t result;
    bool clearsFields;  // memoryBudget and stripData cleared
};

class Selectors : public PluginDispatch, public ::testing::WithParamInterface<SelectorCase> {};

TEST_P(Selectors, RouteAsTabled) {
    const SelectorCase& c = GetParam();
    // Creates the state up front, so the single allocation checked at the end shows that the
    // selector under test made none.
    ASSERT_EQ(host.Call(SEL_READ_FINISH), RESULT_OK);  // a state exists
    handlerCalls.clear();
    // Only its address matters: with a non-null strip and a non-zero budget, clearing either field
    // is visible.
    uint8_t marker = 0;
    host.block.memoryBudget = 123456;
    host.block.stripData = &marker;
    const FormatParamBlock before = host.block;

    EXPECT_EQ(host.Call(c.selector), c.result);

    if (*c.handler == '\0') {
        EXPECT_TRUE(handlerCalls.empty());
    } else {
        ASSERT_EQ(handlerCalls.size(), 1u);
        EXPECT_EQ(handlerCalls[0].name, c.handler);
    }
    if (c.clearsFields) {
        ExpectBudgetAndStripCleared(host.block);
        // Puts the two cleared fields back in a copy; if that copy equals the earlier block byte
        // for byte, nothing else was changed.
        FormatParamBlock rest = host.block;
        rest.memoryBudget = before.memoryBudget;
        rest.stripData = before.stripData;
        EXPECT_EQ(std::memcmp(&rest, &before, sizeof rest), 0);
    } else if (*c.handler == '\0') {
        EXPECT_EQ(std::memcmp(&host.block, &before, sizeof before), 0) << "block untouched";
    }
    EXPECT_TRUE(host.ReservedSpansIntact());
    EXPECT_TRUE(host.CallsNamed("allocHandle").size() == 1u);
}

// From 5 to 16 the answers repeat in fours: two selectors cancel and clear the fields, the next
// two answer RESULT_OK and leave the block alone (5 and 6, then 7 and 8). -1 and 17 are the
// nearest values outside the table, and the int16_t limits the farthest.
INSTANTIATE_TEST_SUITE_P(
    AllSelectors, Selectors,
    ::testing::Values(
        SelectorCase{INT16_MIN, "", ERR_BAD_PARAMETERS, false},
        SelectorCase{-1, "", ERR_BAD_PARAMETERS, false}, SelectorCase{0, "about", RESULT_OK, false},
        SelectorCase{1, "prepare", RESULT_OK, false}, SelectorCase{2, "start", RESULT_OK, false},
        SelectorCase{3, "continue", RESULT_OK, false}, SelectorCase{4, "finish", RESULT_OK, false},
        SelectorCase{5, "", RESULT_CANCEL, true}, SelectorCase{6, "", RESULT_CANCEL, true},
        SelectorCase{7, "", RESULT_OK, false}, SelectorCase{8, "", RESULT_OK, false},
        SelectorCase{9, "", RESULT_CANCEL, true}, SelectorCase{10, "", RESULT_CANCEL, true},
        SelectorCase{11, "", RESULT_OK, false}, SelectorCase{12, "", RESULT_OK, false},
        SelectorCase{13, "", RESULT_CANCEL, true}, SelectorCase{14, "", RESULT_CANCEL, true},
        SelectorCase{15, "", RESULT_OK, false}, SelectorCase{16, "", RESULT_OK, false},
        SelectorCase{17, "", ERR_BAD_PARAMETERS, false},
        SelectorCase{INT16_MAX, "", ERR_BAD_PARAMETERS, false}),
    [](const ::testing::TestParamInfo<SelectorCase>& info) {
        // GoogleTest parameter names may not contain a minus sign, so -1 becomes "minus1". In int,
        // negating INT16_MIN gives 32768 without overflow.
        const int s = info.param.selector;
        return s < 0 ? "minus" + std::to_string(-s) : std::to_string(s);
    });

TEST_F(PluginDispatch, AnUnknownSelectorOnTheFirstCallStillCreatesTheState) {
    // The state is created before the selector is judged, so even a rejected first call leaves one
    // behind.
    EXPECT_EQ(host.Call(-1), ERR_BAD_PARAMETERS);
    EXPECT_NE(host.pluginData, nullptr);
}

}  // namespace

// SEL_READ_PREPARE without stored options: the options dialog runs (through
// the scripted front end) and its outcome decides the prepare.
#include <string>
#include <vector>

#include "tests/photocd/read_fixture.h"
#include "ui/dialog_ids.h"
#include "win16/win16_frontend.h"
#include "win16/win16_module.h"

extern "C" const BYTE photocd_test_resources[];
extern "C" const BYTE photocd_test_resources_end[];

namespace {

using readtest::ReadTest;
using readtest::V;
using win16::Click;
using win16::Key;
using win16::Press;

// The module's resources, attached once so that the dialogs find their
// templates through moduleInstance.
void AttachModuleResources() {
    static const Win16ModuleTable table = {
        WIN16_MODULE_MAGIC,        0,       0,       "ZUZEZAVU",
        "photocd tests",           LibMain, nullptr, photocd_test_resources,
        photocd_test_resources_end};
    static const HINSTANCE instance = Win16AttachModule(&table);
    ASSERT_GE(instance, 32);
}

class PhotocdPrepareDialog : public ReadTest {
protected:
    void SetUp() override {
        AttachModuleResources();
        fakepcd::script().SetSize(120, 80);
        fakepcd::script().colorMode = PCD_RGB;
        fakepcd::script().resolution = PCD_RES_BASE;
    }
    ReadOptions Options() const { return *HandleMemory<ReadOptions>(host.block.optionsHandle); }

    // The state and fields of any failed prepare.
    void ExpectFailed() {
        EXPECT_EQ(State()->image, 0);
        EXPECT_EQ(State()->readActive, 0);
        EXPECT_EQ(V(host.block.memoryBudget), 0);
        EXPECT_EQ(V(host.block.stripData), nullptr);
        EXPECT_EQ(fakepcd::OpenImageCount(), 0);
        EXPECT_EQ(host::Counts().liveBuffers, 0);
    }
};

TEST_F(PhotocdPrepareDialog, ConfirmedChoiceIsStoredAndApplied) {
    win16::ScriptedFrontEnd frontEnd({Click(ID_LAB), Click(ID_RES_4BASE), Press(Key::Enter)});
    win16::ScopedFrontEnd scope(&frontEnd);
    ASSERT_EQ(host.Call(SEL_READ_PREPARE), RESULT_OK);
    EXPECT_EQ(frontEnd.OpenedViews().size(), 1u);
    ASSERT_NE(V(host.block.optionsHandle), nullptr);
    EXPECT_EQ(host.CallsNamed("allocHandle")[1].args[0], 4);
    EXPECT_EQ(Options().colorChoice, CHOICE_LAB);
    EXPECT_EQ(Options().resolution, PCD_RES_4BASE);
    EXPECT_EQ(V(host.block.colorMode), MODE_LAB);
    EXPECT_EQ(fakepcd::CallsNamed("PcdSetColorMode")[0].args[1], PCD_YCC);
    EXPECT_EQ(fakepcd::CallsNamed("PcdSetResolution")[0].args[1], PCD_RES_4BASE);
    EXPECT_EQ(State()->progressTotal, 160);
    EXPECT_EQ(State()->readActive, -1);
    EXPECT_EQ(host::Counts().liveHandles, 2);  // state and options
}

TEST_F(PhotocdPrepareDialog, CancelKeepsTheOptionsWithTheLibraryCodes) {
    win16::ScriptedFrontEnd frontEnd({Click(ID_GRAYSCALE), Press(Key::Escape)});
    win16::ScopedFrontEnd scope(&frontEnd);
    EXPECT_EQ(host.Call(SEL_READ_PREPARE), RESULT_CANCEL);
    ExpectFailed();
    ASSERT_NE(V(host.block.optionsHandle), nullptr);
    // The codes the dialog loaded from the library, not the click, not zero.
    EXPECT_EQ(Options().colorChoice, CHOICE_RGB);
    EXPECT_EQ(Options().resolution, PCD_RES_BASE);
    EXPECT_EQ(host::Counts().liveHandles, 2);

    // A later prepare with that block shows no dialog and uses them.
    fakepcd::ClearCalls();
    host.block.memoryBudget = 1000000;
    EXPECT_EQ(host.Call(SEL_READ_PREPARE), RESULT_OK);
    EXPECT_EQ(frontEnd.OpenedViews().size(), 1u);
    EXPECT_EQ(V(host.block.colorMode), MODE_RGB);
    EXPECT_TRUE(fakepcd::CallsNamed("PcdGetColorMode").empty());
}

TEST_F(PhotocdPrepareDialog, ConfirmedWithoutAColourIsABadParameter) {
    fakepcd::script().colorMode = 7;  // no colour button checked
    win16::ScriptedFrontEnd frontEnd({Click(ID_RES_BASE4TH), Press(Key::Enter)});
    win16::ScopedFrontEnd scope(&frontEnd);
    EXPECT_EQ(host.Call(SEL_READ_PREPARE), ERR_BAD_PARAMETERS);
    ExpectFailed();
    EXPECT_EQ(Options().colorChoice, 7);
    EXPECT_EQ(Options().resolution, PCD_RES_BASE4TH);
    EXPECT_EQ(static_cast<uint16_t>(V(host.block.colorMode)), 0xEEEE);
    EXPECT_TRUE(fakepcd::CallsNamed("PcdSetColorMode").empty());
}

TEST_F(PhotocdPrepareDialog, ConfirmedWithoutAResolutionIsABadParameter) {
    fakepcd::script().resolution = 0;  // no resolution button checked
    win16::ScriptedFrontEnd frontEnd({Click(ID_RGB), Press(Key::Enter)});
    win16::ScopedFrontEnd scope(&frontEnd);
    EXPECT_EQ(host.Call(SEL_READ_PREPARE), ERR_BAD_PARAMETERS);
    ExpectFailed();
    EXPECT_EQ(Options().colorChoice, CHOICE_RGB);
    EXPECT_EQ(Options().resolution, 0);
}

// The options are made and the dialog asked only about a file the library
// opened: the dialog starts from the open image's codes.
TEST_F(PhotocdPrepareDialog, NoOptionsAndNoDialogBeforeTheFileIsOpen) {
    win16::ScriptedFrontEnd frontEnd({Press(Key::Enter)});
    win16::ScopedFrontEnd scope(&frontEnd);
    fakepcd::FailCall("PcdOpen", 1, 3001);
    EXPECT_EQ(host.Call(SEL_READ_PREPARE), ERR_CANNOT_READ);
    ExpectFailed();
    EXPECT_TRUE(frontEnd.OpenedViews().empty());
    EXPECT_EQ(V(host.block.optionsHandle), nullptr);
    EXPECT_EQ(host.CallsNamed("allocHandle").size(), 1u);  // the state's
    EXPECT_EQ(fakepcd::CallNames(), (std::vector<std::string>{"PcdOpen"}));

    // Opened: the dialog runs, after the open and on the open image.
    fakepcd::ClearCalls();
    ASSERT_EQ(host.Call(SEL_READ_PREPARE), RESULT_OK);
    EXPECT_EQ(frontEnd.OpenedViews().size(), 1u);
    const auto& calls = fakepcd::Calls();
    ASSERT_GE(calls.size(), 3u);
    EXPECT_EQ(calls[0].name, "PcdOpen");
    EXPECT_EQ(calls[1], (fakepcd::Call{"PcdGetColorMode", {State()->image}, ""}));
    EXPECT_EQ(calls[2], (fakepcd::Call{"PcdGetResolution", {State()->image}, ""}));
}

TEST_F(PhotocdPrepareDialog, NoDialogPossibleCountsAsCancel) {
    win16::ScopedFrontEnd scope(nullptr);
    EXPECT_EQ(host.Call(SEL_READ_PREPARE), RESULT_CANCEL);
    ExpectFailed();
    EXPECT_NE(V(host.block.optionsHandle), nullptr);
}

}  // namespace

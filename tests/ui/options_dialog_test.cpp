// The options dialog: RunOptionsDialog and READPARAMPROC with the fake
// access library.
#include <string>

#include "tests/ui/dialog_fixture.h"

namespace {

using uitest::kSentinel;
using uitest::kUntouchedMode;
using win16::Click;
using win16::Key;
using win16::Mnemonic;
using win16::Press;

using UiOptionsDialog = uitest::DialogTest;

// The resolution buttons, then their size labels, in template order.
const std::vector<int16_t> kEveryResolutionControl = {
    ID_RES_BASE16TH,  ID_RES_BASE4TH,  ID_RES_BASE,  ID_RES_4BASE,  ID_RES_16BASE,
    ID_SIZE_BASE16TH, ID_SIZE_BASE4TH, ID_SIZE_BASE, ID_SIZE_4BASE, ID_SIZE_16BASE};

struct InitialCase {
    int16_t colorCode;
    int16_t resolution;
    std::vector<int16_t> checked;
};
void PrintTo(const InitialCase& c, std::ostream* os) {
    *os << "colour " << c.colorCode << ", resolution " << c.resolution;
}

class OptionsInitialChecks : public uitest::DialogTest,
                             public ::testing::WithParamInterface<InitialCase> {};

TEST_P(OptionsInitialChecks, FollowTheLibrarysCodes) {
    fakepcd::script().colorMode = GetParam().colorCode;
    fakepcd::script().resolution = GetParam().resolution;
    EXPECT_FALSE(RunOptions({Press(Key::Escape)}));
    EXPECT_EQ(Checked(FirstLook()), GetParam().checked);
    // The library's codes replaced what the ReadOptions held.
    EXPECT_EQ(Options().colorChoice, GetParam().colorCode);
    EXPECT_EQ(Options().resolution, GetParam().resolution);
}

INSTANTIATE_TEST_SUITE_P(UiCodes, OptionsInitialChecks,
                         ::testing::Values(InitialCase{0, 1, {ID_GRAYSCALE, ID_RES_BASE16TH}},
                                           InitialCase{2, 2, {ID_RGB, ID_RES_BASE4TH}},
                                           InitialCase{1, 3, {ID_LAB, ID_RES_BASE}},
                                           InitialCase{0, 4, {ID_GRAYSCALE, ID_RES_4BASE}},
                                           InitialCase{2, 5, {ID_RGB, ID_RES_16BASE}},
                                           // Codes outside the groups leave them unchecked.
                                           InitialCase{3, 3, {ID_RES_BASE}},
                                           InitialCase{-1, 3, {ID_RES_BASE}}, InitialCase{7, 0, {}},
                                           InitialCase{1, 6, {ID_LAB}},
                                           InitialCase{0, -110, {ID_GRAYSCALE}}));

struct MaskCase {
    uint32_t mask;
    std::vector<int16_t> disabled;
};
void PrintTo(const MaskCase& c, std::ostream* os) {
    *os << "mask 0x" << std::hex << c.mask;
}

class OptionsMask : public uitest::DialogTest, public ::testing::WithParamInterface<MaskCase> {};

TEST_P(OptionsMask, DisablesTheMissingResolutionsAndTheirLabels) {
    fakepcd::script().resolutionMask = GetParam().mask;
    fakepcd::script().resolution = 1;
    RunOptions({Press(Key::Escape)});
    EXPECT_EQ(Disabled(FirstLook()), GetParam().disabled);
}

INSTANTIATE_TEST_SUITE_P(
    UiMasks, OptionsMask,
    ::testing::Values(MaskCase{0x3E, {}},
                      MaskCase{0x0E, {ID_RES_4BASE, ID_RES_16BASE, ID_SIZE_4BASE, ID_SIZE_16BASE}},
                      MaskCase{0x3C, {ID_RES_BASE16TH, ID_SIZE_BASE16TH}},
                      MaskCase{0x02,
                               {ID_RES_BASE4TH, ID_RES_BASE, ID_RES_4BASE, ID_RES_16BASE,
                                ID_SIZE_BASE4TH, ID_SIZE_BASE, ID_SIZE_4BASE, ID_SIZE_16BASE}},
                      MaskCase{0x00, kEveryResolutionControl},
                      // Bits 0 and 6 and above mean nothing.
                      MaskCase{0xFFFFFFC1u, kEveryResolutionControl}, MaskCase{0xFFFFFFFFu, {}}));

TEST_F(UiOptionsDialog, CurrentResolutionOutsideTheMaskIsCheckedDisabledAndStoredOnOk) {
    fakepcd::script().resolutionMask = 0x0E;
    fakepcd::script().resolution = 5;
    fakepcd::script().colorMode = 2;
    EXPECT_TRUE(RunOptions({Press(Key::Enter)}));
    const win16::ControlView* button = FirstLook().Find(ID_RES_16BASE);
    ASSERT_NE(button, nullptr);
    EXPECT_TRUE(button->checked);
    EXPECT_FALSE(button->enabled);
    EXPECT_EQ(Options().resolution, 5);
    EXPECT_EQ(Options().colorChoice, 2);
    EXPECT_EQ(host.block.colorMode, MODE_RGB);
    EXPECT_EQ(state.result, RESULT_OK);
}

TEST_F(UiOptionsDialog, ColourCodeOutsideTheGroupGivesBadParametersOnOk) {
    fakepcd::script().colorMode = 3;
    fakepcd::script().resolution = 2;
    EXPECT_TRUE(RunOptions({Press(Key::Enter)}));
    EXPECT_EQ(state.result, ERR_BAD_PARAMETERS);
    EXPECT_EQ(Options().colorChoice, 3);  // unchanged: the library's code
    EXPECT_EQ(host.block.colorMode, kUntouchedMode);
    EXPECT_EQ(Options().resolution, 2);  // the other group is still stored
    EXPECT_TRUE(LastLook().ended);
    EXPECT_EQ(LastLook().result, IDOK);
}

TEST_F(UiOptionsDialog, NoResolutionCheckedGivesBadParametersOnOk) {
    fakepcd::script().colorMode = 0;
    fakepcd::script().resolution = 0;
    EXPECT_TRUE(RunOptions({Press(Key::Enter)}));
    EXPECT_EQ(state.result, ERR_BAD_PARAMETERS);
    EXPECT_EQ(Options().resolution, 0);
    EXPECT_EQ(Options().colorChoice, 0);
    EXPECT_EQ(host.block.colorMode, MODE_GRAY);
}

struct ChoiceCase {
    int16_t colorClick;
    int16_t resolutionClick;
    int16_t colorChoice;
    int16_t colorMode;
    int16_t resolution;
};
void PrintTo(const ChoiceCase& c, std::ostream* os) {
    *os << "click " << c.colorClick << " and " << c.resolutionClick;
}

class OptionsChoice : public uitest::DialogTest,
                      public ::testing::WithParamInterface<ChoiceCase> {};

TEST_P(OptionsChoice, OkStoresTheCheckedButtons) {
    fakepcd::script().colorMode = 1;
    fakepcd::script().resolution = 3;
    std::vector<win16::InputEvent> events;
    if (GetParam().colorClick != 0)
        events.push_back(Click(GetParam().colorClick));
    if (GetParam().resolutionClick != 0)
        events.push_back(Click(GetParam().resolutionClick));
    events.push_back(Click(IDOK));
    EXPECT_TRUE(RunOptions(events));
    EXPECT_EQ(state.result, RESULT_OK);
    EXPECT_EQ(Options().colorChoice, GetParam().colorChoice);
    EXPECT_EQ(host.block.colorMode, GetParam().colorMode);
    EXPECT_EQ(Options().resolution, GetParam().resolution);
    EXPECT_EQ(frontEnd.Remaining(), 0u);
}

INSTANTIATE_TEST_SUITE_P(
    UiChoices, OptionsChoice,
    ::testing::Values(ChoiceCase{0, 0, CHOICE_LAB, MODE_LAB, 3},
                      ChoiceCase{ID_GRAYSCALE, ID_RES_BASE16TH, CHOICE_GRAY, MODE_GRAY, 1},
                      ChoiceCase{ID_RGB, ID_RES_BASE4TH, CHOICE_RGB, MODE_RGB, 2},
                      ChoiceCase{ID_LAB, ID_RES_4BASE, CHOICE_LAB, MODE_LAB, 4},
                      ChoiceCase{ID_GRAYSCALE, ID_RES_16BASE, CHOICE_GRAY, MODE_GRAY, 5}));

TEST_F(UiOptionsDialog, CancelKeepsTheLibrarysCodes) {
    fakepcd::script().colorMode = 2;
    fakepcd::script().resolution = 4;
    for (const win16::InputEvent& cancel : {Press(Key::Escape), Click(IDCANCEL)}) {
        Options() = ReadOptions{kSentinel, kSentinel};
        host.block.colorMode = kUntouchedMode;
        EXPECT_FALSE(RunOptions({Click(ID_GRAYSCALE), Click(ID_RES_BASE16TH), cancel}));
        EXPECT_EQ(Options().colorChoice, 2);
        EXPECT_EQ(Options().resolution, 4);
        EXPECT_EQ(host.block.colorMode, kUntouchedMode);
        EXPECT_EQ(state.result, RESULT_OK);
        EXPECT_EQ(frontEnd.ClosedViews().at(0).result, IDCANCEL);
    }
}

TEST_F(UiOptionsDialog, ClicksCheckWithinTheirGroupOnly) {
    fakepcd::script().colorMode = 0;
    fakepcd::script().resolution = 1;
    std::vector<std::vector<int16_t>> seen;
    auto look = [&](HWND dialog) {
        std::vector<int16_t> checked;
        for (int16_t id : {ID_GRAYSCALE, ID_RGB, ID_LAB, ID_RES_BASE16TH, ID_RES_BASE4TH,
                           ID_RES_BASE, ID_RES_4BASE, ID_RES_16BASE}) {
            if (IsDlgButtonChecked(dialog, id) == BST_CHECKED)
                checked.push_back(id);
        }
        seen.push_back(checked);
    };
    RunOptions({Click(ID_RGB), win16::Inspect(look), Click(ID_RES_BASE), win16::Inspect(look),
                Click(ID_LAB), win16::Inspect(look), Click(ID_LAB), win16::Inspect(look),
                Press(Key::Escape)});
    const std::vector<std::vector<int16_t>> expected = {{ID_RGB, ID_RES_BASE16TH},
                                                        {ID_RGB, ID_RES_BASE},
                                                        {ID_LAB, ID_RES_BASE},
                                                        {ID_LAB, ID_RES_BASE}};
    EXPECT_EQ(seen, expected);
}

TEST_F(UiOptionsDialog, DisabledButtonTakesNoClick) {
    fakepcd::script().resolutionMask = 0x0E;
    fakepcd::script().resolution = 2;
    EXPECT_TRUE(RunOptions({Click(ID_RES_16BASE), Mnemonic('x'), Press(Key::Enter)}));
    EXPECT_EQ(Options().resolution, 2);
    // The click reached the dialog as a click on its background.
    bool sawButtonDown = false;
    for (const win16::MessageRecord& m : frontEnd.Messages()) {
        if (m.message == WM_LBUTTONDOWN)
            sawButtonDown = true;
        if (m.message == WM_COMMAND) {
            EXPECT_NE(m.wParam, ID_RES_16BASE);
        }
    }
    EXPECT_TRUE(sawButtonDown);
}

TEST_F(UiOptionsDialog, KeysMoveWithinGroupsAndConfirm) {
    fakepcd::script().colorMode = 0;
    fakepcd::script().resolution = 1;
    fakepcd::script().resolutionMask = 0x2E;  // no BASE*4
    std::vector<HWND> focus;
    EXPECT_TRUE(RunOptions({
        Press(Key::Down),   // focus on Grayscale -> RGB, clicked
        Press(Key::Down),   // -> Lab
        Press(Key::Down),   // wraps to Grayscale
        Mnemonic('r'),      // RGB by its mnemonic
        Press(Key::Tab),    // into the resolution group, on its checked button
        Press(Key::Up),     // wraps to BASE*16
        Press(Key::Up),     // skips the disabled BASE*4: BASE
        Press(Key::Enter),  // the default button
    }));
    EXPECT_EQ(Options().colorChoice, 2);
    EXPECT_EQ(host.block.colorMode, MODE_RGB);
    EXPECT_EQ(Options().resolution, 3);
    std::vector<WPARAM> commands;
    for (const win16::MessageRecord& m : frontEnd.Messages()) {
        if (m.message == WM_COMMAND)
            commands.push_back(m.wParam);
    }
    EXPECT_EQ(commands, (std::vector<WPARAM>{ID_RGB, ID_LAB, ID_GRAYSCALE, ID_RGB, ID_RES_16BASE,
                                             ID_RES_BASE, IDOK}));
}

TEST_F(UiOptionsDialog, EnterOnCancelButtonCancels) {
    EXPECT_FALSE(
        RunOptions({Press(Key::Tab), Press(Key::Tab), Press(Key::Tab), Press(Key::Enter)}));
    EXPECT_EQ(LastLook().result, IDCANCEL);
}

TEST_F(UiOptionsDialog, InitDialogAnswersTrueAndFocusesTheFirstTabStop) {
    RunOptions({Press(Key::Escape)});
    ASSERT_FALSE(frontEnd.Messages().empty());
    const win16::MessageRecord& init = frontEnd.Messages().front();
    EXPECT_EQ(init.message, WM_INITDIALOG);
    EXPECT_EQ(init.answer, TRUE);
    const win16::ControlView* grayscale = FirstLook().Find(ID_GRAYSCALE);
    ASSERT_NE(grayscale, nullptr);
    // The first tab stop opens the colour group: its checked button, RGB,
    // takes the focus.
    EXPECT_FALSE(grayscale->focused);
    EXPECT_TRUE(FirstLook().Find(101)->focused);
    EXPECT_EQ(init.wParam, grayscale->window);
    EXPECT_EQ(FirstLook().parent, parentWindow);
    EXPECT_EQ(FirstLook().caption, "PhotoCD Options");
}

TEST_F(UiOptionsDialog, IsCentredOverTheParentWindow) {
    RunOptions({Press(Key::Escape)});
    const RECT d = FirstLook().windowRect;
    // 130 x 142 dialog units at 6 x 13 base units: 195 x 231 pixels, plus
    // a 4-pixel frame and a 20-pixel caption: 203 x 259.
    EXPECT_EQ(d.right - d.left, 203);
    EXPECT_EQ(d.bottom - d.top, 259);
    EXPECT_EQ(d.left, 100 + (400 - 203) / 2);
    EXPECT_EQ(d.top, 50 + (300 - 259) / 2);
}

TEST_F(UiOptionsDialog, CopyrightNoticeGoesIntoTheNoticeControl) {
    fakepcd::script().SetCopyright("Photo (c) 1994 Someone");
    RunOptions({Press(Key::Escape)});
    EXPECT_EQ(FirstLook().Find(ID_COPYRIGHT)->text, "Photo (c) 1994 Someone");
    // The control lies outside the dialog: x = 1001 dialog units.
    EXPECT_GT(FirstLook().Find(ID_COPYRIGHT)->rect.left,
              FirstLook().windowRect.right - FirstLook().windowRect.left);
}

TEST_F(UiOptionsDialog, CopyrightWithoutZeroIsBoundedByTheRecord) {
    fakepcd::script().SetCopyright("ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789", false);
    const auto& info = fakepcd::script().info;
    const std::string expected(info.begin() + 325, info.end());
    ASSERT_EQ(expected.size(), 31u);
    ASSERT_EQ(expected.find('\0'), std::string::npos);
    RunOptions({Press(Key::Escape)});
    EXPECT_EQ(FirstLook().Find(ID_COPYRIGHT)->text, expected);
}

TEST_F(UiOptionsDialog, CopyrightFlagOtherThanOneKeepsTheTemplateText) {
    for (uint8_t flag : {0, 2, 0xFF}) {
        fakepcd::script().SetCopyright("Given");
        fakepcd::script().info[324] = flag;
        RunOptions({Press(Key::Escape)});
        EXPECT_EQ(FirstLook().Find(ID_COPYRIGHT)->text, "(no copyright info given)");
    }
}

TEST_F(UiOptionsDialog, WithoutFrontEndTheDialogFailsAndNothingIsTouched) {
    OpenTestImage();
    fakepcd::ClearCalls();
    win16::ScopedFrontEnd none(nullptr);
    EXPECT_FALSE(RunOptionsDialog(&state));
    EXPECT_EQ(Options().colorChoice, kSentinel);
    EXPECT_TRUE(fakepcd::Calls().empty());
    EXPECT_EQ(currentState, &state);
}

TEST_F(UiOptionsDialog, ProcedureQueriesTheLibraryForTheStatesImage) {
    OpenTestImage();
    fakepcd::ClearCalls();
    RunOptions({Press(Key::Escape)});
    const std::vector<std::string> expected = {"PcdGetColorMode", "PcdGetResolution",
                                               "PcdGetResolutions", "PcdGetImageInfo"};
    EXPECT_EQ(fakepcd::CallNames(), expected);
    for (const fakepcd::Call& c : fakepcd::Calls()) EXPECT_EQ(c.args.at(0), state.image);
}

TEST_F(UiOptionsDialog, FailedQueriesLeaveEverythingUnchecked) {
    OpenTestImage();
    fakepcd::FailCall("PcdGetResolutions", 0, PCD_ERR_ARGUMENT);
    fakepcd::FailCall("PcdGetImageInfo", 0, PCD_ERR_ARGUMENT);
    fakepcd::script().resolution = 2;
    RunOptions({Press(Key::Escape)});
    // No mask came back: every resolution is disabled; no notice either.
    EXPECT_EQ(Disabled(FirstLook()), kEveryResolutionControl);
    EXPECT_EQ(FirstLook().Find(ID_COPYRIGHT)->text, "(no copyright info given)");
}

TEST_F(UiOptionsDialog, UnknownCommandsAreNotHandled) {
    OpenTestImage();
    currentState = &state;
    EXPECT_EQ(READPARAMPROC(0, WM_COMMAND, ID_LAB + 1, 0), FALSE);
    EXPECT_EQ(READPARAMPROC(0, WM_COMMAND, ID_RES_BASE16TH - 1, 0), FALSE);
    EXPECT_EQ(READPARAMPROC(0, WM_COMMAND, ID_RES_16BASE + 1, 0), FALSE);
    EXPECT_EQ(READPARAMPROC(0, WM_LBUTTONDOWN, 0, 0), FALSE);
    EXPECT_EQ(READPARAMPROC(0, WM_CLOSE, 0, 0), FALSE);
}

// The templates come from moduleInstance whatever instance the host has.
TEST_F(UiOptionsDialog, TemplatesComeFromTheModuleInstance) {
    static const Win16ModuleTable hostTable = {
        WIN16_MODULE_MAGIC, 0, 0, "HOST", "", nullptr, nullptr, nullptr, nullptr};
    const HINSTANCE hostInstance = Win16AttachModule(&hostTable);
    ASSERT_GE(hostInstance, 32);
    EXPECT_NE(hostInstance, moduleInstance);
    EXPECT_TRUE(RunOptions({Press(Key::Enter)}));
    FreeLibrary(hostInstance);
}

}  // namespace

namespace {

// Without the runner's state, or without options to edit, the procedure
// handles nothing and touches nothing.
TEST_F(UiOptionsDialog, WithoutStateOrOptionsNothingIsHandled) {
    OpenTestImage();
    fakepcd::ClearCalls();
    currentState = nullptr;
    EXPECT_EQ(READPARAMPROC(0, WM_INITDIALOG, 0, 0), FALSE);
    EXPECT_EQ(READPARAMPROC(0, WM_COMMAND, IDOK, 0), FALSE);
    currentState = &state;
    host.block.optionsHandle = nullptr;
    EXPECT_EQ(READPARAMPROC(0, WM_INITDIALOG, 0, 0), FALSE);
    EXPECT_EQ(READPARAMPROC(0, WM_COMMAND, IDOK, 0), FALSE);
    EXPECT_TRUE(fakepcd::Calls().empty());
    EXPECT_EQ(state.result, RESULT_OK);
}

}  // namespace

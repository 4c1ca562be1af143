// The About box: ShowAboutBox in both forms, ABOUTDLGPROC, and SEL_ABOUT
// through ENTRYPOINT1.
#include <string>

#include "tests/ui/dialog_fixture.h"

// Runs the About box on scripted input and checks the views and messages that the front end
// recorded. Most tests load frontEnd with events, install it with a ScopedFrontEnd, show the box
// and then inspect the first or last look. The box is reached from a parameter block, from a
// PluginState, through ENTRYPOINT1 and by a direct DialogBox call. The version it displays comes
// from the fake library's script, which therefore has to be set before the box is shown.
extern int readCalls;
// Bounds of the resource data for the module that the long-text test attaches.
extern "C" const uint8_t long_about_res[];
extern "C" const uint8_t long_about_res_end[];

namespace {

using win16::Click;
using win16::ClickAt;
using win16::Key;
using win16::Press;

using UiAboutBox = uitest::DialogTest;

// The parenthesis stays open here; the appended version closes it, as in "2.0)". At 23 characters
// the text is below the 29-character cut.
const char kTemplateText[] = "(Photo CD Toolbox ver. ";

struct VersionCase {
    uint8_t major;
    uint8_t minor;
    const char* shown;
};
// Names the case in test output. The casts matter because a uint8_t would be streamed as a
// character.
void PrintTo(const VersionCase& c, std::ostream* os) {
    *os << int(c.major) << "." << int(c.minor);
}

class AboutVersion : public uitest::DialogTest,
                     public ::testing::WithParamInterface<VersionCase> {};

// Reads the text from the first look, so it has to be complete by the time the box opens.
TEST_P(AboutVersion, CompletesTheToolboxText) {
    fakepcd::script().version[0] = GetParam().major;
    fakepcd::script().version[1] = GetParam().minor;
    frontEnd = win16::ScriptedFrontEnd({Press(Key::Enter)});
    win16::ScopedFrontEnd scope(&frontEnd);
    ShowAboutBox(&host.block);
    EXPECT_EQ(FirstLook().Find(ID_TOOLBOX_VERSION)->text,
              std::string(kTemplateText) + GetParam().shown);
}

// Covers both ends of the byte range and uneven digit counts. The minor number is a plain integer:
// 10 shows as "3.10", not "3.1".
INSTANTIATE_TEST_SUITE_P(UiVersions, AboutVersion,
                         ::testing::Values(VersionCase{0, 0, "0.0)"}, VersionCase{2, 0, "2.0)"},
                                           VersionCase{12, 34, "12.34)"},
                                           VersionCase{255, 255, "255.255)"},
                                           VersionCase{100, 9, "100.9)"},
                                           VersionCase{9, 100, "9.100)"},
                                           VersionCase{3, 10, "3.10)"}));

// eventsUsed is how many events the box takes from the script, including ones it ignores.
struct CloseCase {
    const char* what;
    std::vector<win16::InputEvent> events;
    bool closes;
    size_t eventsUsed;
};
void PrintTo(const CloseCase& c, std::ostream* os) {
    *os << c.what;
}

class AboutClosing : public uitest::DialogTest, public ::testing::WithParamInterface<CloseCase> {};

TEST_P(AboutClosing, EnterAndClicksCloseEscapeDoesNot) {
    frontEnd = win16::ScriptedFrontEnd(GetParam().events);
    win16::ScopedFrontEnd scope(&frontEnd);
    ShowAboutBox(&host.block);
    // A view counts as closed even if the script ran out before the procedure ended the dialog;
    // the ended flag tells the two apart.
    ASSERT_EQ(frontEnd.ClosedViews().size(), 1u);
    EXPECT_EQ(LastLook().ended, GetParam().closes) << GetParam().what;
    // The result is checked only for a box that the procedure ended.
    if (GetParam().closes) {
        EXPECT_EQ(LastLook().result, 0);
    }
    EXPECT_EQ(GetParam().events.size() - frontEnd.Remaining(), GetParam().eventsUsed)
        << GetParam().what;
}

// In the long case the sixth of seven events closes the box, and the spare Enter must stay unread:
// 7 - 1 = 6 used. Both outside clicks are consumed without closing anything.
INSTANTIATE_TEST_SUITE_P(
    UiInputs, AboutClosing,
    ::testing::Values(
        CloseCase{"Enter", {Press(Key::Enter)}, true, 1},
        CloseCase{"click on a text", {Click(ID_TOOLBOX_VERSION)}, true, 1},
        CloseCase{"click on empty space", {ClickAt(2, 2)}, true, 1},
        CloseCase{"Escape", {Press(Key::Escape)}, false, 1},
        CloseCase{"Escape, Tab, arrows, letters, then Enter",
                  {Press(Key::Escape), Press(Key::Tab), Press(Key::Down), win16::Mnemonic('k'),
                   Press(Key::Space), Press(Key::Enter), Press(Key::Enter)},
                  true,
                  6},
        CloseCase{"click outside the box", {ClickAt(-5, 3), ClickAt(2000, 3)}, false, 2}));

// Escape reaches the procedure as WM_COMMAND with IDCANCEL and is answered FALSE, which leaves the
// box up for the Enter that follows.
TEST_F(UiAboutBox, ProcedureAnswers) {
    frontEnd = win16::ScriptedFrontEnd({Press(Key::Escape), Press(Key::Enter)});
    win16::ScopedFrontEnd scope(&frontEnd);
    ShowAboutBox(&host.block);
    ASSERT_EQ(frontEnd.Messages().size(), 3u);
    const auto& m = frontEnd.Messages();
    EXPECT_EQ(m[0].message, WM_INITDIALOG);
    EXPECT_EQ(m[0].answer, FALSE);
    EXPECT_EQ(m[1].message, WM_COMMAND);
    EXPECT_EQ(m[1].wParam, IDCANCEL);
    EXPECT_EQ(m[1].answer, FALSE);
    EXPECT_EQ(m[2].message, WM_COMMAND);
    EXPECT_EQ(m[2].wParam, IDOK);
    EXPECT_EQ(m[2].answer, TRUE);
    // Calls the procedure directly, without a window, to show that another command id and WM_CLOSE
    // are declined.
    EXPECT_EQ(ABOUTDLGPROC(0, WM_COMMAND, 3, 0), FALSE);
    EXPECT_EQ(ABOUTDLGPROC(0, WM_CLOSE, 0, 0), FALSE);
}

TEST_F(UiAboutBox, IsCentredOverItsParentAndHasNoCaption) {
    frontEnd = win16::ScriptedFrontEnd({Press(Key::Enter)});
    win16::ScopedFrontEnd scope(&frontEnd);
    ShowAboutBox(&host.block);
    const RECT d = FirstLook().windowRect;
    // 115 x 109 dialog units: 173 x 177 pixels, plus a 4-pixel frame.
    EXPECT_EQ(d.right - d.left, 181);
    EXPECT_EQ(d.bottom - d.top, 185);
    // The fixture's parent spans 400 x 300 pixels from (100, 50). Integer division rounds the
    // margins down: 219 / 2 = 109 gives left 209, and 115 / 2 = 57 gives top 107.
    EXPECT_EQ(d.left, 100 + (400 - 181) / 2);
    EXPECT_EQ(d.top, 50 + (300 - 185) / 2);
    EXPECT_EQ(FirstLook().parent, parentWindow);
    EXPECT_EQ(FirstLook().caption, "");
}

TEST_F(UiAboutBox, StateFormUsesTheStatesBlock) {
    host.aboutParent = 0;  // no parent: placed over the screen
    frontEnd = win16::ScriptedFrontEnd({Press(Key::Enter)});
    win16::ScopedFrontEnd scope(&frontEnd);
    ShowAboutBox(&state);
    EXPECT_EQ(FirstLook().parent, 0);
    // On a 640 x 480 screen this puts the corner at (229, 147).
    EXPECT_EQ(FirstLook().windowRect.left, (640 - 181) / 2);
    EXPECT_EQ(FirstLook().windowRect.top, (480 - 185) / 2);
    // SetUp stored RESULT_OK, so this shows that the box left no error in the state.
    EXPECT_EQ(state.result, RESULT_OK);
}

TEST_F(UiAboutBox, SelAboutWithoutStateShowsTheBoxAndCreatesNothing) {
    testhost::TestHost entryHost(ENTRYPOINT1);
    entryHost.aboutParent = parentWindow;
    frontEnd = win16::ScriptedFrontEnd({Press(Key::Enter)});
    win16::ScopedFrontEnd scope(&frontEnd);
    // With no state behind the call, the result word must stay unwritten.
    EXPECT_EQ(entryHost.Call(SEL_ABOUT), testhost::kUntouchedResult);
    EXPECT_EQ(entryHost.pluginData, nullptr);
    EXPECT_TRUE(entryHost.CallsNamed("allocHandle").empty());
    ASSERT_EQ(frontEnd.ClosedViews().size(), 1u);
    EXPECT_TRUE(LastLook().ended);
    EXPECT_EQ(LastLook().parent, parentWindow);
}

TEST_F(UiAboutBox, SelAboutWithStateShowsTheBoxAndSucceeds) {
    testhost::TestHost entryHost(ENTRYPOINT1);
    entryHost.aboutParent = parentWindow;
    // The counter is global and keeps its value between tests, so it is cleared before the read
    // selector is counted.
    readCalls = 0;
    EXPECT_EQ(entryHost.Call(SEL_READ_FINISH), RESULT_OK);  // makes the state
    ASSERT_NE(entryHost.pluginData, nullptr);
    EXPECT_EQ(readCalls, 1);
    frontEnd = win16::ScriptedFrontEnd({Press(Key::Escape), Click(ID_TOOLBOX_VERSION)});
    win16::ScopedFrontEnd scope(&frontEnd);
    // Once a state exists, the same selector does write the result word.
    EXPECT_EQ(entryHost.Call(SEL_ABOUT), RESULT_OK);
    ASSERT_EQ(frontEnd.ClosedViews().size(), 1u);
    EXPECT_TRUE(LastLook().ended);
    EXPECT_EQ(frontEnd.Remaining(), 0u);
    // Still 1: showing the box must not start another read.
    EXPECT_EQ(readCalls, 1);
}

// Not even the version is requested from the library when no front end can show the box.
TEST_F(UiAboutBox, WithoutFrontEndNothingHappens) {
    fakepcd::ClearCalls();
    win16::ScopedFrontEnd none(nullptr);
    ShowAboutBox(&host.block);
    EXPECT_TRUE(fakepcd::Calls().empty());
}

// A template whose version text fills more than 29 characters: only 29 are
// taken before the version is appended.
TEST_F(UiAboutBox, LongTemplateTextIsCutAt29Characters) {
    static const Win16ModuleTable table = {
        WIN16_MODULE_MAGIC, 0, 0, "LONGTEXT", "", nullptr, nullptr, long_about_res,
        long_about_res_end};
    const HINSTANCE instance = Win16AttachModule(&table);
    // Instance values below 32 are error codes in Win16.
    ASSERT_GE(instance, 32);
    fakepcd::script().version[0] = 255;
    fakepcd::script().version[1] = 255;
    frontEnd = win16::ScriptedFrontEnd({Press(Key::Enter)});
    win16::ScopedFrontEnd scope(&frontEnd);
    // Goes to DialogBox directly so that the template is taken from the attached module.
    EXPECT_EQ(DialogBox(instance, MAKEINTRESOURCE(DLG_ABOUT), 0, ABOUTDLGPROC), 0);
    // The digits and A to S make 29 characters; the 8 of "255.255)" follow uncut, 37 in all.
    EXPECT_EQ(FirstLook().Find(ID_TOOLBOX_VERSION)->text, "0123456789ABCDEFGHIJKLMNOPQRS255.255)");
    FreeLibrary(instance);
}

}  // namespace

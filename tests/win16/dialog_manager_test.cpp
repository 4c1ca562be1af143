// The dialog manager: templates become windows, input becomes the messages
// of a Windows 3.x dialog manager, and the dialog-item calls.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "win16/win16.h"
#include "win16/win16_frontend.h"
#include "win16/win16_module.h"

// Runs dialogs of the test module's embedded resources against a scripted front end and checks the
// windows, messages, focus and results that come out. A test hands Run a list of input events; Run
// installs a fresh front end, calls DialogBox with TestProc and keeps the recording in the
// fixture, where Sent, FocusTrail and CheckedAtEnd read it back. TestProc is steered through the
// globals initAnswer and endInInit, so a test sets them before the dialog starts. The last part
// builds damaged copies of a template in memory and expects DialogBox to refuse them.
extern "C" const uint8_t win16_test_res[];
extern "C" const uint8_t win16_test_res_end[];

namespace {

using win16::Click;
using win16::ClickAt;
using win16::Key;
using win16::Mnemonic;
using win16::Press;

HINSTANCE TestInstance() {
    // Table and handle are function-local statics: the module is attached on the first call, later
    // calls return the same handle, and the table stays in place for the rest of the process.
    static const Win16ModuleTable table = {
        WIN16_MODULE_MAGIC, 0, 0, "DLGTEST", "", nullptr, nullptr, win16_test_res,
        win16_test_res_end};
    static const HINSTANCE instance = Win16AttachModule(&table);
    return instance;
}

// The procedure: 30 and 2 end the dialog with their id; WM_INITDIALOG
// answers `initAnswer`; everything else is left to the dialog manager.
BOOL initAnswer = TRUE;
// A value other than 0 makes TestProc end the dialog with it from within WM_INITDIALOG; 0 lets the
// dialog go on to its input.
int16_t endInInit = 0;
BOOL TestProc(HWND dialog, UINT message, WPARAM wParam, LPARAM) {
    if (message == WM_INITDIALOG) {
        if (endInInit != 0)
            EndDialog(dialog, endInInit);
        return initAnswer;
    }
    // Id 5, the default push button of template 2, ends the dialog as well. IDOK is not in the
    // list, so a dialog that receives it stays open and takes the next event.
    if (message == WM_COMMAND && (wParam == 30 || wParam == 2 || wParam == 5)) {
        EndDialog(dialog, static_cast<int16_t>(wParam));
        return TRUE;
    }
    return FALSE;
}

// Gives each test an owner window and a recording front end. The recording is a member, so it can
// still be read after DialogBox has returned and the dialog's windows are gone.
class Win16DialogManager : public ::testing::Test {
protected:
    void SetUp() override {
        // The procedure's switches are globals that outlive a test, so they are put back here
        // before the next one uses them.
        initAnswer = TRUE;
        endInInit = 0;
        // With its caption the owner's client area starts at (51, 81), that is 1 pixel in and 21
        // down from this corner. The expected dialog positions are counted from there.
        const RECT r{50, 60, 450, 360};
        parent = Win16CreateWindow("owner", WS_CAPTION, &r);
    }
    void TearDown() override { DestroyWindow(parent); }

    // Replaces the recording, so after two runs in one test the helpers below describe the second.
    // The result is the id given to EndDialog, or -1 when the dialog could not be created or the
    // input ran out.
    int16_t Run(std::vector<win16::InputEvent> events, int16_t templateId = 1) {
        frontEnd = win16::ScriptedFrontEnd(std::move(events));
        // Installed after the assignment and removed on return; the front end itself lives on in
        // the fixture.
        win16::ScopedFrontEnd scope(&frontEnd);
        return DialogBox(TestInstance(), MAKEINTRESOURCE(templateId), parent, TestProc);
    }
    // (message, wParam) of every message after WM_INITDIALOG.
    std::vector<std::pair<UINT, WPARAM>> Sent() const {
        std::vector<std::pair<UINT, WPARAM>> out;
        for (const auto& m : frontEnd.Messages()) {
            if (m.message != WM_INITDIALOG)
                out.emplace_back(m.message, m.wParam);
        }
        return out;
    }
    // The focused control's id after each event that left the dialog open.
    std::vector<int16_t> FocusTrail() const {
        // Holds one id per recorded view, with 0 where no control had the focus. The event that
        // ends the dialog adds no entry, so a script of six events whose last one closes it gives
        // five ids.
        std::vector<int16_t> ids;
        for (const win16::DialogView& v : frontEnd.ChangedViews()) {
            int16_t focused = 0;
            for (const win16::ControlView& c : v.controls) {
                if (c.focused)
                    focused = c.id;
            }
            ids.push_back(focused);
        }
        return ids;
    }
    // Reads the snapshot taken at closing, in template order. at(0) throws if the dialog never got
    // as far as closing, which fails the test.
    std::vector<int16_t> CheckedAtEnd() const {
        std::vector<int16_t> ids;
        for (const win16::ControlView& c : frontEnd.ClosedViews().at(0).controls) {
            if (c.checked)
                ids.push_back(c.id);
        }
        return ids;
    }

    HWND parent = 0;
    win16::ScriptedFrontEnd frontEnd;
};

std::pair<UINT, WPARAM> Cmd(WPARAM id) {
    return {WM_COMMAND, id};
}

// Counts the calls of CountingProc, to show that a refused dialog never reaches its procedure.
int procCalls = 0;
BOOL CountingProc(HWND, UINT, WPARAM, LPARAM) {
    ++procCalls;
    return FALSE;
}

TEST_F(Win16DialogManager, WithoutFrontEndNothingIsCreated) {
    win16::ScopedFrontEnd none(nullptr);
    // The counter is a global, so it is cleared before the call under test.
    procCalls = 0;
    EXPECT_EQ(DialogBox(TestInstance(), MAKEINTRESOURCE(1), parent, CountingProc), -1);
    EXPECT_EQ(procCalls, 0);
}

TEST_F(Win16DialogManager, MissingTemplateOrBadParentCannotBeCreated) {
    // Template 99 is not in the module, so the call fails before WM_INITDIALOG and the recording
    // stays empty.
    EXPECT_EQ(Run({}, 99), -1);
    EXPECT_TRUE(frontEnd.Messages().empty());
    frontEnd = win16::ScriptedFrontEnd();
    win16::ScopedFrontEnd scope(&frontEnd);
    // Three refusals in turn: an owner that is no window, a null procedure, and an instance that
    // is no module. Each has just one bad argument, so the -1 can be traced to it.
    EXPECT_EQ(DialogBox(TestInstance(), MAKEINTRESOURCE(1), 0x7FFC, TestProc), -1);
    EXPECT_EQ(DialogBox(TestInstance(), MAKEINTRESOURCE(1), parent, nullptr), -1);
    EXPECT_EQ(DialogBox(0x4321, MAKEINTRESOURCE(1), parent, TestProc), -1);
    EXPECT_TRUE(frontEnd.Messages().empty());
}

TEST_F(Win16DialogManager, NamedTemplateIsFound) {
    frontEnd = win16::ScriptedFrontEnd();
    win16::ScopedFrontEnd scope(&frontEnd);
    // Ending in WM_INITDIALOG needs no input. The 9 shows that the name was found, as a missing
    // template would give -1.
    endInInit = 9;
    EXPECT_EQ(DialogBox(TestInstance(), "other", parent, TestProc), 9);
}

TEST_F(Win16DialogManager, TemplateBecomesWindowsInPixels) {
    Run({Press(Key::Escape)});
    ASSERT_EQ(frontEnd.OpenedViews().size(), 1u);
    const win16::DialogView& v = frontEnd.OpenedViews()[0];
    EXPECT_EQ(v.caption, "Test");
    EXPECT_EQ(v.parent, parent);
    // A horizontal dialog unit is a quarter of the base width and a vertical one an eighth of the
    // base height: 8 / 4 = 2 and 16 / 8 = 2 pixels, so template numbers double in this test.
    EXPECT_EQ(v.baseUnitX, 8);  // the system font
    EXPECT_EQ(v.baseUnitY, 16);
    // At (10, 20) units = (20, 40) pixels from the owner's client area
    // (51, 81); 100 x 80 units = 200 x 160 pixels plus frame and caption.
    EXPECT_EQ(v.windowRect.left, 71);
    EXPECT_EQ(v.windowRect.top, 121);
    // The frame takes 4 pixels on each side and the caption 20: 200 + 8 = 208 wide, 160 + 8 + 20 =
    // 188 high. The client area therefore starts at 71 + 4 = 75 and 121 + 24 = 145.
    EXPECT_EQ(v.windowRect.right - v.windowRect.left, 208);
    EXPECT_EQ(v.windowRect.bottom - v.windowRect.top, 188);
    EXPECT_EQ(v.clientRect.left, 75);
    EXPECT_EQ(v.clientRect.top, 145);
    EXPECT_EQ(v.clientRect.right - v.clientRect.left, 200);
    EXPECT_EQ(v.clientRect.bottom - v.clientRect.top, 160);
    ASSERT_EQ(v.controls.size(), 8u);
    const win16::ControlView& beta = v.controls[2];
    EXPECT_EQ(beta.id, 11);
    EXPECT_EQ(beta.className, "button");
    EXPECT_EQ(beta.text, "&Beta");
    // Control rectangles are in client pixels, while `units` keeps the template's own numbers:
    // left 4 becomes 8 and bottom 32 becomes 64.
    EXPECT_EQ(beta.rect.left, 8);
    EXPECT_EQ(beta.rect.top, 44);
    EXPECT_EQ(beta.rect.right, 88);
    EXPECT_EQ(beta.rect.bottom, 64);
    EXPECT_EQ(beta.units.left, 4);
    EXPECT_EQ(beta.units.bottom, 32);
    EXPECT_EQ(v.controls[0].className, "static");
    EXPECT_FALSE(v.controls[7].enabled);  // WS_DISABLED in the template
    EXPECT_TRUE(v.controls[6].enabled);
}

TEST_F(Win16DialogManager, ControlsAreChildWindowsOfTheDialog) {
    // Inspect calls the lambda with the dialog's handle while the dialog is open, so live windows
    // can be examined from within the modal call.
    Run({win16::Inspect([](HWND d) {
        const HWND beta = GetDlgItem(d, 11);
        RECT screen;
        GetWindowRect(beta, &screen);
        // Screen position is the dialog's client origin (75, 145) plus the control's client
        // position (8, 44).
        EXPECT_EQ(screen.left, 75 + 8);
        EXPECT_EQ(screen.top, 145 + 44);
        EXPECT_EQ(screen.right, 75 + 88);
        POINT p{0, 0};
        ClientToScreen(beta, &p);
        EXPECT_EQ(p.x, 83);
        EXPECT_EQ(p.y, 189);
        EXPECT_EQ(GetParent(beta), d);
        // Moving the dialog moves its controls.
        SetWindowPos(d, 0, 0, 0, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
        GetWindowRect(beta, &screen);
        // With the window's corner at (0, 0) the client area starts at (4, 24), past the frame and
        // caption. The control keeps its offset from there.
        EXPECT_EQ(screen.left, 4 + 8);
        EXPECT_EQ(screen.top, 24 + 44);
    })});
    EXPECT_EQ(frontEnd.ClosedViews().at(0).parent, parent);
}

TEST_F(Win16DialogManager, FontGivesTheBaseUnits) {
    endInInit = 0;
    Run({Press(Key::Enter)}, 2);
    ASSERT_EQ(frontEnd.OpenedViews().size(), 1u);
    const win16::DialogView& v = frontEnd.OpenedViews()[0];
    // 10 * 96 / 72 = 13.3, taken as 13.
    EXPECT_EQ(v.baseUnitY, 15);  // 10 points at 96 dpi: 13 pixels + 2
    EXPECT_EQ(v.baseUnitX, 7);
    // A base width of 7 makes a unit 7 / 4 pixels, so 40 units come to 70 pixels; dividing 7 by 4
    // first would lose the fraction.
    EXPECT_EQ(v.clientRect.right - v.clientRect.left, 70);
}

TEST_F(Win16DialogManager, InitDialogGetsTheFirstTabStopAndGivesItTheFocus) {
    Run({Press(Key::Escape)});
    const auto& init = frontEnd.Messages().at(0);
    EXPECT_EQ(init.message, WM_INITDIALOG);
    const win16::DialogView& v = frontEnd.OpenedViews().at(0);
    // wParam carries the window of the first tab stop, control 10, ahead of the focus being set. A
    // TRUE answer then lets the dialog manager focus it.
    EXPECT_EQ(init.wParam, v.Find(10)->window);
    EXPECT_TRUE(v.Find(10)->focused);
}

TEST_F(Win16DialogManager, InitDialogAnsweringFalseLeavesNoFocus) {
    initAnswer = FALSE;
    // With no focused control, Down has nowhere to start from and Space nothing to press, so
    // neither sends a message. Escape does not depend on the focus and still sends id 2.
    Run({Press(Key::Down), Press(Key::Space), Press(Key::Escape)});
    for (const auto& c : frontEnd.OpenedViews().at(0).controls) EXPECT_FALSE(c.focused);
    EXPECT_EQ(Sent(), (std::vector<std::pair<UINT, WPARAM>>{Cmd(2)}));
}

TEST_F(Win16DialogManager, EndDialogDuringInitReturnsAtOnce) {
    endInInit = 77;
    EXPECT_EQ(Run({Press(Key::Enter)}), 77);
    // The dialog is ended before it is shown, so no view was opened and the Enter event is still
    // waiting in the script.
    EXPECT_TRUE(frontEnd.OpenedViews().empty());
    EXPECT_EQ(frontEnd.Remaining(), 1u);
}

TEST_F(Win16DialogManager, EnterSendsTheFocusedPushButtonOrTheDefault) {
    // Focus on a radio button, no default push button: IDOK.
    EXPECT_EQ(Run({Press(Key::Enter), Press(Key::Escape)}), 2);
    // TestProc ignores IDOK, so the dialog survives Enter and the Escape after it gives the result
    // 2.
    EXPECT_EQ(Sent(), (std::vector<std::pair<UINT, WPARAM>>{Cmd(IDOK), Cmd(2)}));
    // Focus on Go.
    EXPECT_EQ(Run({Press(Key::Tab), Press(Key::Tab), Press(Key::Enter)}), 30);
    // The default push button of template 2.
    EXPECT_EQ(Run({Press(Key::Enter)}, 2), 5);
}

TEST_F(Win16DialogManager, EscapeSendsCancelUnlessItsButtonIsDisabled) {
    EXPECT_EQ(Run({Press(Key::Escape)}), 2);
    // Disabling control 2 takes away what Escape would press. No command is sent, the script runs
    // out, and the result is -1.
    const int16_t r = Run({win16::Inspect([](HWND d) { EnableWindow(GetDlgItem(d, 2), FALSE); }),
                           Press(Key::Escape)});
    EXPECT_EQ(r, -1);
    EXPECT_TRUE(Sent().empty());
}

TEST_F(Win16DialogManager, CloseSendsWmCloseThenCancel) {
    EXPECT_EQ(Run({Press(Key::Close)}), 2);
    // TestProc answers FALSE to WM_CLOSE, which leaves it to the dialog manager; that turns it
    // into the cancel command, and this ends the dialog.
    EXPECT_EQ(Sent(), (std::vector<std::pair<UINT, WPARAM>>{{WM_CLOSE, 0}, Cmd(2)}));
}

using Msgs = std::vector<std::pair<UINT, WPARAM>>;
using Ids = std::vector<int16_t>;

TEST_F(Win16DialogManager, TabVisitsEnabledTabStopsInOrder) {
    Run({Press(Key::Tab), Press(Key::Tab), Press(Key::Tab), Press(Key::Tab), Press(Key::Tab),
         Press(Key::BackTab), Press(Key::BackTab)});
    // 10 -> 20 -> 30 -> 2 -> (40 disabled) 10 -> 20; back 10, 2.
    EXPECT_EQ(FocusTrail(), (Ids{20, 30, 2, 10, 20, 10, 2}));
    // Moving the focus with Tab clicks nothing, not even when it lands on a radio button.
    EXPECT_TRUE(Sent().empty());
}

TEST_F(Win16DialogManager, TabIntoARadioGroupLandsOnItsCheckedButton) {
    Run({win16::Inspect([](HWND d) { CheckDlgButton(d, 11, BST_CHECKED); }), Press(Key::Tab),
         Press(Key::BackTab)});
    // The first 10 is the view after Inspect: checking button 11 does not move the focus. BackTab
    // from 20 then enters the group at 11 and not at its first button.
    EXPECT_EQ(FocusTrail(), (Ids{10, 20, 11}));
}

TEST_F(Win16DialogManager, ArrowsMoveWithinTheGroupAndClickRadioButtons) {
    Run({Press(Key::Down), Press(Key::Down), Press(Key::Down), Press(Key::Up), Press(Key::Left),
         Press(Key::Right)});
    // The group is a ring of 10, 11 and 12: Down from 12 wraps to 10, and Up from 10 wraps back to
    // 12.
    EXPECT_EQ(FocusTrail(), (Ids{11, 12, 10, 12, 11, 12}));
    // Plain radio buttons are only notified; the automatic one (12) is
    // checked by the dialog manager, and then not clicked again.
    EXPECT_EQ(Sent(), (Msgs{Cmd(11), Cmd(12), Cmd(10), Cmd(11)}));
    EXPECT_EQ(CheckedAtEnd(), (Ids{12}));
}

TEST_F(Win16DialogManager, ArrowsSkipDisabledControlsAndStayInTheGroup) {
    Run({win16::Inspect([](HWND d) { EnableWindow(GetDlgItem(d, 11), FALSE); }), Press(Key::Down),
         Press(Key::Down), Press(Key::Tab), Press(Key::Down)});
    // Check box group has one control: the focus stays.
    EXPECT_EQ(FocusTrail(), (Ids{10, 12, 10, 20, 20}));
}

TEST_F(Win16DialogManager, MnemonicsFocusAndClickFromTheFocusOn) {
    EXPECT_EQ(Run({Mnemonic('b'), Mnemonic('G'), Mnemonic('c'), Mnemonic('n'), Mnemonic('g'),
                   Mnemonic('g')}),
              30);
    // 'g' is Gamma after the focus, then Go after Gamma.
    EXPECT_EQ(FocusTrail(), (Ids{11, 12, 20, 10, 12}));
    // 'n' moves the focus to 10 without a command, so there are five commands for six keys. Unlike
    // an arrow, the mnemonic clicks 12 again although it is already checked.
    EXPECT_EQ(Sent(), (Msgs{Cmd(11), Cmd(12), Cmd(20), Cmd(12), Cmd(30)}));
}

TEST_F(Win16DialogManager, AutoCheckBoxTogglesOnSpace) {
    Run({Press(Key::Tab), Press(Key::Space),
         win16::Inspect([](HWND d) { EXPECT_EQ(IsDlgButtonChecked(d, 20), BST_CHECKED); }),
         Press(Key::Space)});
    // The control toggles its own mark: the first Space sets it, the second clears it. The
    // procedure still gets a command for each.
    EXPECT_EQ(CheckedAtEnd(), Ids{});
    EXPECT_EQ(Sent(), (Msgs{Cmd(20), Cmd(20)}));
}

TEST_F(Win16DialogManager, DisabledControlsTakeNoInput) {
    Run({Mnemonic('o'), Click(40), Press(Key::Escape)});
    // "Off" has no mnemonic mark; the click reaches the dialog instead.
    const auto& m = frontEnd.Messages();
    // WM_INITDIALOG, the button-down from the click on 40, and the command from Escape. The
    // mnemonic adds nothing.
    ASSERT_EQ(m.size(), 3u);
    EXPECT_EQ(m[1].message, WM_LBUTTONDOWN);
    // The middle of (100, 100)-(180, 128) in client pixels.
    EXPECT_EQ(m[1].lParam, (114 << 16) | 140);
    EXPECT_EQ(m[2].wParam, 2);
}

TEST_F(Win16DialogManager, ClicksOnButtonsFocusAndClickElsewhereAreButtonDowns) {
    Run({Click(11), Click(-1), ClickAt(199, 159), ClickAt(200, 10), ClickAt(-1, 5), Click(30)});
    const auto& m = frontEnd.Messages();
    // Six events leave five messages including WM_INITDIALOG, as the two clicks outside the client
    // area are dropped.
    ASSERT_EQ(m.size(), 5u);
    EXPECT_EQ(m[1].message, WM_COMMAND);
    EXPECT_EQ(m[1].wParam, 11);
    const win16::DialogView& v = frontEnd.OpenedViews().at(0);
    // The control's handle is in the low word and the notification code in the high word; with
    // code 0 the whole value equals the handle.
    EXPECT_EQ(m[1].lParam, static_cast<LPARAM>(v.Find(11)->window));  // BN_CLICKED = 0
    EXPECT_EQ(m[2].message, WM_LBUTTONDOWN);                          // the static label
    EXPECT_EQ(m[2].lParam, (12 << 16) | 34);
    EXPECT_EQ(m[3].message, WM_LBUTTONDOWN);  // the last client pixel
    // The client area is 200 x 160, so (199, 159) is still inside and x = 200 is already out. The
    // y coordinate sits in the high word.
    EXPECT_EQ(m[3].lParam, (159 << 16) | 199);
    EXPECT_EQ(m[4].wParam, 30);  // outside the client area: nothing
    // Clicks beside the buttons leave the focus where the first click put it.
    EXPECT_EQ(FocusTrail(), (Ids{11, 11, 11, 11, 11}));
}

TEST_F(Win16DialogManager, RunningOutOfInputEndsTheDialogWithMinusOne) {
    EXPECT_EQ(Run({Press(Key::Down)}), -1);
    ASSERT_EQ(frontEnd.ClosedViews().size(), 1u);
    const win16::DialogView& last = frontEnd.ClosedViews()[0];
    // Closing without EndDialog still takes the snapshot. Its handles are those of windows that
    // have been destroyed by now, so they serve for comparison but not for calls.
    EXPECT_FALSE(last.ended);
    EXPECT_FALSE(IsWindow(last.dialog));
    EXPECT_FALSE(IsWindow(last.controls.at(0).window));
}

TEST_F(Win16DialogManager, DialogItemCalls) {
    Run({win16::Inspect([](HWND d) {
             char buffer[8];
             // Filled with a non-zero byte, so a string can end where expected only if the call
             // wrote the terminator.
             std::memset(buffer, 'x', sizeof buffer);
             // The size counts the terminator: 4 bytes hold three characters of "&Beta", and a
             // size of 1 leaves room for the terminator alone. The return value leaves the
             // terminator out.
             EXPECT_EQ(GetDlgItemText(d, 11, buffer, 4), 3);
             EXPECT_STREQ(buffer, "&Be");
             EXPECT_EQ(GetDlgItemText(d, 11, buffer, 1), 0);
             EXPECT_STREQ(buffer, "");
             EXPECT_EQ(GetDlgItemText(d, 99, buffer, 8), 0);
             EXPECT_STREQ(buffer, "");
             SetDlgItemText(d, 11, "Changed text");
             EXPECT_EQ(GetDlgItemText(d, 11, buffer, 8), 7);
             EXPECT_STREQ(buffer, "Changed");

             CheckRadioButton(d, 10, 12, 12);
             EXPECT_EQ(IsDlgButtonChecked(d, 12), BST_CHECKED);
             // Checking one button clears the others between the first and last id, so 12 goes off
             // as 11 goes on.
             CheckRadioButton(d, 10, 12, 11);
             EXPECT_EQ(IsDlgButtonChecked(d, 12), BST_UNCHECKED);
             EXPECT_EQ(IsDlgButtonChecked(d, 11), BST_CHECKED);
             CheckRadioButton(d, 10, 12, 13);  // outside the range: all off
             EXPECT_EQ(IsDlgButtonChecked(d, 11), BST_UNCHECKED);
             CheckDlgButton(d, -1, BST_CHECKED);  // a static is no button
             EXPECT_EQ(IsDlgButtonChecked(d, -1), BST_UNCHECKED);

             const HWND go = GetDlgItem(d, 30);
             EXPECT_NE(go, 0);
             EXPECT_EQ(GetDlgCtrlID(go), 30);
             EXPECT_EQ(GetDlgItem(d, 31), 0);
             // The return value tells whether the window was disabled before the call, not whether
             // the call succeeded. That is why enabling the disabled button below gives TRUE.
             EXPECT_EQ(EnableWindow(go, FALSE), FALSE);  // was enabled
             EXPECT_EQ(IsWindowEnabled(go), FALSE);
             EXPECT_EQ(EnableWindow(go, FALSE), TRUE);
             EXPECT_EQ(EnableWindow(go, TRUE), TRUE);
             EXPECT_EQ(IsWindowEnabled(go), TRUE);

             EXPECT_EQ(GetDlgCtrlID(GetFocus()), 10);
             // SetFocus returns the window that had the focus before, here control 10. Enter then
             // presses Go, which gives the result 30 below.
             EXPECT_EQ(GetDlgCtrlID(SetFocus(go)), 10);
             EXPECT_EQ(GetFocus(), go);
         }),
         Press(Key::Enter)});
    EXPECT_EQ(frontEnd.ClosedViews().at(0).result, 30);
    EXPECT_EQ(GetFocus(), 0);  // no dialog running
}

}  // namespace

namespace {

// A template cut short at any byte, or claiming more controls than it
// holds, cannot be created; the whole one can.
TEST(Win16DialogTemplates, TruncatedTemplatesAreRefused) {
    const HRSRC found = FindResource(TestInstance(), MAKEINTRESOURCE(1), RT_DIALOG);
    ASSERT_NE(found, 0);
    const auto* bytes =
        static_cast<const uint8_t*>(LockResource(LoadResource(TestInstance(), found)));
    // Copied into a vector because the resource itself is constant and the cases below need
    // versions that are shortened or changed.
    const std::vector<uint8_t> full(bytes, bytes + SizeofResource(TestInstance(), found));
    win16::ScriptedFrontEnd frontEnd;
    win16::ScopedFrontEnd scope(&frontEnd);
    // Wraps the bytes in a one-resource module and opens it as a dialog: 5 means the template was
    // accepted, -1 that it was refused.
    auto run = [&](const std::vector<uint8_t>& dialog) {
        // Resource header: type 5 (a dialog) and name 1 as ordinals, each after 0xFF, then the
        // memory flags 0x1030. The length that follows is that of the shortened data, so the
        // resource is consistent and just the template inside it is damaged.
        std::vector<uint8_t> image = {0xFF, 5, 0, 0xFF, 1, 0, 0x30, 0x10};
        const uint32_t n = static_cast<uint32_t>(dialog.size());
        image.insert(image.end(), {static_cast<uint8_t>(n), static_cast<uint8_t>(n >> 8), 0, 0});
        image.insert(image.end(), dialog.begin(), dialog.end());
        const Win16ModuleTable table = {
            WIN16_MODULE_MAGIC,         0, 0, "CUT", "", nullptr, nullptr, image.data(),
            image.data() + image.size()};
        const HINSTANCE instance = Win16AttachModule(&table);
        // Makes an accepted template end at once, without any input. It is set back to 0
        // afterwards because the other tests share it.
        endInInit = 5;
        const int16_t result = DialogBox(instance, MAKEINTRESOURCE(1), 0, TestProc);
        endInInit = 0;
        // The table and the image are locals of this lambda, so the module is released before they
        // go out of scope.
        FreeLibrary(instance);
        return result;
    };
    EXPECT_EQ(run(full), 5);
    // Covers each length from 0 to one byte short of the whole.
    for (size_t n = 0; n < full.size(); ++n) {
        EXPECT_EQ(run(std::vector<uint8_t>(full.begin(), full.begin() + static_cast<long>(n))), -1)
            << "cut at " << n;
    }
    std::vector<uint8_t> more = full;
    // Byte 4 is the control count, right after the four bytes of style.
    more[4] = static_cast<uint8_t>(more[4] + 1);  // one control more than there is
    EXPECT_EQ(run(more), -1);
    std::vector<uint8_t> badClass = full;
    // The first control's class byte: after the 13-byte header, the empty
    // menu and class, "Test\0" and the 14 bytes of the control's fields.
    const size_t classAt = 13 + 1 + 1 + 5 + 14;
    // Makes sure the computed offset, 34, really hits the class byte; otherwise the change below
    // could damage another field and still be refused.
    ASSERT_EQ(badClass[classAt], 0x82);  // static
    badClass[classAt] = 0x86;            // no such predefined class
    EXPECT_EQ(run(badClass), -1);
    // The front end is shared by all the runs above, so its one message is the WM_INITDIALOG of
    // the complete template.
    EXPECT_EQ(frontEnd.Messages().size(), 1u) << "only the whole template was initialised";
}

}  // namespace

// The module's options dialog and About box run by the Windows dialog
// manager: a driver thread finds the dialog window, reads its controls,
// types and clicks into it (PostMessage for keys to the focused control,
// SendInput for mouse clicks, which go through real hit-testing), and the
// test checks what the module stored. With ZUZ_SCREENSHOT_DIR set, each
// dialog is photographed from the X display (ImageMagick's import).
#include <gtest/gtest.h>
#include <stdlib.h>

#include <atomic>
#include <cstdio>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "pcdlib/pcd_writer.h"
#include "tests/support/test_host.h"
#include "win16/win16.h"
#include "zuzezavu/zuzezavu.h"

namespace {

enum : int {
    ID_GRAY = 100,
    ID_RGB = 101,
    ID_LAB = 102,
    ID_BASE16TH = 111,
    ID_BASE16 = 115,
    ID_COPYRIGHT = 120,
    ID_TOOLBOX = 130
};
constexpr WCHAR kDialogClass[] = L"#32770";

// Waits, in steps of 10 ms and for at most `limitMs`, until `done` holds.
bool WaitFor(const std::function<bool()>& done, int limitMs = 3000) {
    for (int i = 0; i < limitMs / 10; ++i) {
        if (done())
            return true;
        Sleep(10);
    }
    return done();
}

BOOL CALLBACK FindDialog(HWND window, LPARAM out) {
    WCHAR cls[16] = {};
    GetClassNameW(window, cls, 16);
    if (IsWindowVisible(window) && lstrcmpW(cls, kDialogClass) == 0) {
        *reinterpret_cast<HWND*>(out) = window;
        return FALSE;
    }
    return TRUE;
}

// The first visible dialog window of `thread`.
HWND DialogOf(DWORD thread) {
    HWND found = nullptr;
    EnumThreadWindows(thread, FindDialog, reinterpret_cast<LPARAM>(&found));
    return found;
}

// An export of `module` as the procedure type it has.
template <typename Proc>
Proc ProcOf(HMODULE module, const char* name) {
    return reinterpret_cast<Proc>(reinterpret_cast<void*>(GetProcAddress(module, name)));
}

// ImageMagick photographs the whole X display into DIR/NAME.png.
void Screenshot(const char* name) {
    const char* dir = getenv("ZUZ_SCREENSHOT_DIR");
    if (dir == nullptr || *dir == '\0')
        return;
    const std::string png = std::string(dir) + "/" + name + ".png";
    const std::string done = png + ".done";
    std::string cmd = "/bin/sh -c \"import -window root '" + png + "' && touch '" + done + "'\"";
    STARTUPINFOA startup = {};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process = {};
    ASSERT_TRUE(CreateProcessA(nullptr, cmd.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                               &startup, &process));
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    // Wine maps the Unix root to Z:.
    std::string marker = "Z:" + done;
    for (char& c : marker) c = c == '/' ? '\\' : c;
    EXPECT_TRUE(WaitFor([&] {
        return GetFileAttributesA(marker.c_str()) != INVALID_FILE_ATTRIBUTES;
    })) << "no screenshot "
        << png;
    DeleteFileA(marker.c_str());
    std::printf("screenshot: %s\n", png.c_str());
}

// A left click at the centre of `window`, as the mouse gives it.
void ClickAt(HWND window) {
    RECT r;
    GetWindowRect(window, &r);
    const int x = (r.left + r.right) / 2, y = (r.top + r.bottom) / 2;
    const int w = GetSystemMetrics(SM_CXSCREEN), h = GetSystemMetrics(SM_CYSCREEN);
    INPUT in[3] = {};
    for (INPUT& i : in) {
        i.type = INPUT_MOUSE;
        i.mi.dx = (x * 65536 + w / 2) / w;
        i.mi.dy = (y * 65536 + h / 2) / h;
    }
    in[0].mi.dwFlags = MOUSEEVENTF_MOVE | MOUSEEVENTF_ABSOLUTE;
    in[1].mi.dwFlags = MOUSEEVENTF_LEFTDOWN | MOUSEEVENTF_ABSOLUTE;
    in[2].mi.dwFlags = MOUSEEVENTF_LEFTUP | MOUSEEVENTF_ABSOLUTE;
    EXPECT_EQ(SendInput(3, in, sizeof(INPUT)), 3u);
}

// The control of `dialog`'s thread that has the keyboard focus.
HWND FocusOf(HWND dialog) {
    GUITHREADINFO info = {};
    info.cbSize = sizeof info;
    GetGUIThreadInfo(GetWindowThreadProcessId(dialog, nullptr), &info);
    return info.hwndFocus;
}

// A key pressed and released at the focused control.
void PressKey(HWND dialog, WPARAM key) {
    HWND focus = FocusOf(dialog);
    ASSERT_NE(focus, nullptr);
    PostMessageW(focus, WM_KEYDOWN, key, 1);
    PostMessageW(focus, WM_KEYUP, key, 0xC0000001);
}

// A character typed at the focused control (a mnemonic when the control
// takes none).
void TypeChar(HWND dialog, WCHAR c) {
    HWND focus = FocusOf(dialog);
    ASSERT_NE(focus, nullptr);
    PostMessageW(focus, WM_CHAR, c, 1);
}

std::string ItemText(HWND dialog, int id) {
    char text[128] = {};
    GetDlgItemTextA(dialog, id, text, sizeof text);
    return text;
}

// The checked buttons of the two groups, as ids.
std::vector<int> CheckedButtons(HWND dialog) {
    std::vector<int> checked;
    for (int id : {100, 101, 102, 111, 112, 113, 114, 115}) {
        if (IsDlgButtonChecked(dialog, id) == BST_CHECKED)
            checked.push_back(id);
    }
    return checked;
}

class Dialogs : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // A file that holds BASE*4 at most and names a copyright file.
        std::vector<uint8_t> rgb(384 * 256 * 3);
        for (size_t i = 0; i < rgb.size(); ++i) rgb[i] = static_cast<uint8_t>(i * 7 / 3);
        pcdw::WriterOptions options;
        options.highestLevel = 4;
        options.copyright = "RIGHTS01.TXT";
        pcdw::Encoded encoded;
        std::string error;
        ASSERT_TRUE(pcdw::EncodeRgb(rgb.data(), 384, 256, 384 * 3, options, &encoded, &error) &&
                    pcdw::WriteFile(kFile, encoded.file, &error))
            << error;
    }
    void SetUp() override {
        module = LoadLibraryA("ZUZEZAVU.DLL");
        ASSERT_NE(module, nullptr);
        entry = ProcOf<ZuzEntryPointProc>(module, "ENTRYPOINT1");
        ASSERT_NE(entry, nullptr);
        // A window of the host's, handed to the module as a 16-bit handle:
        // its low word, which the system widens to the full handle (the
        // upper word of a full handle is a generation count).
        owner = CreateWindowExW(0, L"STATIC", L"host", WS_POPUP | WS_VISIBLE, 100, 80, 600, 500,
                                nullptr, nullptr, nullptr, nullptr);
        ASSERT_NE(owner, nullptr);
    }
    void TearDown() override {
        if (driver.joinable())
            driver.join();
        DestroyWindow(owner);
        FreeLibrary(module);
    }
    // Runs `drive` on a thread of its own once this thread shows a dialog.
    void Drive(std::function<void(HWND)> drive) {
        const DWORD self = GetCurrentThreadId();
        driver = std::thread([self, drive] {
            HWND dialog = nullptr;
            EXPECT_TRUE(WaitFor([&] { return (dialog = DialogOf(self)) != nullptr; }, 20000))
                << "no dialog appeared";
            if (dialog != nullptr)
                drive(dialog);
        });
    }
    static constexpr const char* kFile = "dialog_test.pcd";
    HMODULE module = nullptr;
    ZuzEntryPointProc entry = nullptr;
    HWND owner = nullptr;
    std::thread driver;
};

// The dialog sits centred over the owner's window rectangle.
void ExpectCentredOver(HWND dialog, HWND owner) {
    RECT d, o;
    GetWindowRect(dialog, &d);
    GetWindowRect(owner, &o);
    EXPECT_LE(std::abs((d.left + d.right) - (o.left + o.right)), 1);
    EXPECT_LE(std::abs((d.top + d.bottom) - (o.top + o.bottom)), 1);
}

TEST_F(Dialogs, OptionsChosenWithKeysAndClicksAreStored) {
    testhost::TestHost host(entry);
    host.SetPath(kFile);
    host.optionsParent = static_cast<uint16_t>(reinterpret_cast<uintptr_t>(owner));
    struct Seen {
        std::vector<int> initial, afterMnemonic, afterClick, afterDisabledClick, afterSpace;
        int focusAfterArrow = 0;
        std::vector<bool> enabled;
        std::string copyright, caption;
        HWND parent = nullptr;
    } seen;
    Drive([&seen, this](HWND dialog) {
        seen.parent = GetWindow(dialog, GW_OWNER);
        ExpectCentredOver(dialog, owner);
        char caption[64] = {};
        GetWindowTextA(dialog, caption, sizeof caption);
        seen.caption = caption;
        seen.initial = CheckedButtons(dialog);
        for (int id : {111, 112, 113, 114, 115, 121, 122, 123, 124, 125})
            seen.enabled.push_back(IsWindowEnabled(GetDlgItem(dialog, id)) != FALSE);
        seen.copyright = ItemText(dialog, ID_COPYRIGHT);
        Screenshot("options-dialog");

        TypeChar(dialog, L'l');  // &Lab Color
        WaitFor([&] { return IsDlgButtonChecked(dialog, ID_LAB) == BST_CHECKED; });
        seen.afterMnemonic = CheckedButtons(dialog);

        ClickAt(GetDlgItem(dialog, 114));  // BASE*4
        WaitFor([&] { return IsDlgButtonChecked(dialog, 114) == BST_CHECKED; });
        seen.afterClick = CheckedButtons(dialog);

        // A disabled button takes no click; a click on the OK button after
        // it shows when the first has been handled.
        ClickAt(GetDlgItem(dialog, ID_BASE16));
        seen.afterDisabledClick = CheckedButtons(dialog);

        // An arrow moves the focus within the group. Windows then also
        // notifies a click on an unchecked radio button; Wine does not, so
        // Space (a click at the focused button on both) makes the choice.
        PressKey(dialog, VK_UP);
        WaitFor([&] { return GetDlgCtrlID(FocusOf(dialog)) == 113; });
        seen.focusAfterArrow = GetDlgCtrlID(FocusOf(dialog));
        PressKey(dialog, VK_SPACE);
        WaitFor([&] { return IsDlgButtonChecked(dialog, 113) == BST_CHECKED; });
        seen.afterSpace = CheckedButtons(dialog);

        PressKey(dialog, VK_RETURN);  // the default button, OK
    });
    EXPECT_EQ(host.Call(SEL_READ_PREPARE), RESULT_OK);
    driver.join();

    EXPECT_EQ(seen.caption, "PhotoCD Options");
    EXPECT_EQ(seen.parent, owner) << "the 16-bit handle did not widen to the host's window";
    EXPECT_EQ(seen.initial, (std::vector<int>{ID_RGB, 113}));
    EXPECT_EQ(seen.enabled,
              (std::vector<bool>{true, true, true, true, false, true, true, true, true, false}));
    EXPECT_EQ(seen.copyright, "RIGHTS01.TXT");
    EXPECT_EQ(seen.afterMnemonic, (std::vector<int>{ID_LAB, 113}));
    EXPECT_EQ(seen.afterClick, (std::vector<int>{ID_LAB, 114}));
    EXPECT_EQ(seen.afterDisabledClick, (std::vector<int>{ID_LAB, 114}));
    EXPECT_EQ(seen.focusAfterArrow, 113);
    EXPECT_EQ(seen.afterSpace, (std::vector<int>{ID_LAB, 113}));

    ASSERT_NE(host.block.optionsHandle, nullptr);
    const auto* options = static_cast<const ReadOptions*>(*host.block.optionsHandle);
    EXPECT_EQ(options->colorChoice, CHOICE_LAB);
    EXPECT_EQ(options->resolution, 3);
    EXPECT_EQ(host.block.colorMode, MODE_LAB);
    host.Call(SEL_READ_FINISH);
}

TEST_F(Dialogs, EscapeCancelsTheRead) {
    testhost::TestHost host(entry);
    host.SetPath(kFile);
    Drive([](HWND dialog) {
        TypeChar(dialog, L'g');  // a choice that Escape must not keep
        WaitFor([&] { return IsDlgButtonChecked(dialog, ID_GRAY) == BST_CHECKED; });
        PressKey(dialog, VK_ESCAPE);
    });
    EXPECT_EQ(host.Call(SEL_READ_PREPARE), RESULT_CANCEL);
}

TEST_F(Dialogs, AboutBoxShowsItsTextsAndTheLibraryVersionAndClosesOnAClick) {
    testhost::TestHost host(entry);
    host.aboutParent = static_cast<uint16_t>(reinterpret_cast<uintptr_t>(owner));
    std::vector<std::string> texts;
    std::string toolbox;
    Drive([&](HWND dialog) {
        ExpectCentredOver(dialog, owner);
        toolbox = ItemText(dialog, ID_TOOLBOX);
        for (HWND c = GetWindow(dialog, GW_CHILD); c != nullptr; c = GetWindow(c, GW_HWNDNEXT)) {
            char text[128] = {};
            GetWindowTextA(c, text, sizeof text);
            texts.push_back(text);
        }
        Screenshot("about-box");
        ClickAt(GetDlgItem(dialog, ID_TOOLBOX));
    });
    host.Call(SEL_ABOUT);
    driver.join();

    uint8_t version[2] = {};
    using VersionProc = int16_t (*)(uint8_t*);
    HMODULE pcdlib = GetModuleHandleA("PCDLIB.DLL");
    ASSERT_NE(pcdlib, nullptr);
    ProcOf<VersionProc>(pcdlib, "PcdGetVersion")(version);
    const std::string expected = "(Photo CD Toolbox ver. " + std::to_string(version[0]) + "." +
                                 std::to_string(version[1]) + ")";
    EXPECT_EQ(toolbox, expected);
    EXPECT_EQ(texts,
              (std::vector<std::string>{
                  "KODAK PhotoCD file reader", "Copyright 1993-94 Taliscor Corp.", "2.5",
                  "A plug-in image format module that reads", "KODAK Photo CD Images", expected}));
}

}  // namespace

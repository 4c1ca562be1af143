// qvhost.exe with the module's own dialogs, shown by the Windows dialog
// manager in qvhost.exe's process: this program starts qvhost.exe, finds
// the dialog among that process's windows, reads and clicks its controls
// (BM_CLICK, as a click on the button gives it), and checks what qvhost.exe
// then does: the options chosen are the ones saved, Cancel saves nothing,
// the About box shows the library's version and closes on a click.
#include <gtest/gtest.h>
#include <windows.h>

#include <cstdio>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "pcdlib/pcd_writer.h"
#include "ui/dialog_ids.h"

namespace {

constexpr char kFile[] = "qvhost_dialogs.pcd";
constexpr char kDialogClass[] = "#32770";

bool WaitFor(const std::function<bool()>& done, int limitMs) {
    for (int i = 0; i < limitMs / 10; ++i) {
        if (done())
            return true;
        Sleep(10);
    }
    return done();
}

struct Search {
    DWORD process;
    HWND found;
};

BOOL CALLBACK FindDialogOfProcess(HWND window, LPARAM param) {
    auto* search = reinterpret_cast<Search*>(param);
    DWORD owner = 0;
    GetWindowThreadProcessId(window, &owner);
    char cls[16] = {};
    GetClassNameA(window, cls, sizeof cls);
    if (owner == search->process && IsWindowVisible(window) && lstrcmpA(cls, kDialogClass) == 0) {
        search->found = window;
        return FALSE;
    }
    return TRUE;
}

// qvhost.exe started with `arguments`, its dialog found and driven by
// `drive`; the process's exit status.
class QvhostRun {
public:
    explicit QvhostRun(const std::string& arguments) {
        std::string command = "qvhost.exe " + arguments;
        STARTUPINFOA startup = {};
        startup.cb = sizeof startup;
        started_ = CreateProcessA(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr,
                                  nullptr, &startup, &process_) != 0;
    }
    ~QvhostRun() {
        if (!started_)
            return;
        if (WaitForSingleObject(process_.hProcess, 0) == WAIT_TIMEOUT)
            TerminateProcess(process_.hProcess, 99);
        CloseHandle(process_.hThread);
        CloseHandle(process_.hProcess);
    }
    bool Started() const { return started_; }
    HWND Dialog() {
        Search search = {process_.dwProcessId, nullptr};
        WaitFor(
            [&] {
                EnumWindows(FindDialogOfProcess, reinterpret_cast<LPARAM>(&search));
                return search.found != nullptr;
            },
            20000);
        return search.found;
    }
    // The exit status, or -1 when the process is still running after 20 s.
    int ExitStatus() {
        if (WaitForSingleObject(process_.hProcess, 20000) != WAIT_OBJECT_0)
            return -1;
        DWORD status = 0;
        GetExitCodeProcess(process_.hProcess, &status);
        return static_cast<int>(status);
    }

private:
    bool started_ = false;
    PROCESS_INFORMATION process_ = {};
};

std::string WindowText(HWND window) {
    char text[128] = {};
    GetWindowTextA(window, text, sizeof text);
    return text;
}

bool Checked(HWND dialog, int id) {
    return SendMessageA(GetDlgItem(dialog, id), BM_GETCHECK, 0, 0) == BST_CHECKED;
}

void Click(HWND dialog, int id) {
    HWND button = GetDlgItem(dialog, id);
    ASSERT_NE(button, nullptr) << "no control " << id;
    SendMessageA(button, BM_CLICK, 0, 0);
}

// The first line of a PNM file: "P5 384 256" style magic, width, height.
std::string PnmShape(const char* path) {
    std::ifstream in(path, std::ios::binary);
    std::string magic, width, height;
    in >> magic >> width >> height;
    return magic + " " + width + " " + height;
}

class QvhostDialogs : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // A landscape picture stored upright, with BASE*4 at most.
        std::vector<uint8_t> rgb(384 * 256 * 3);
        for (size_t i = 0; i < rgb.size(); ++i) rgb[i] = static_cast<uint8_t>(i * 5 / 3);
        pcdw::WriterOptions options;
        options.highestLevel = 4;
        pcdw::Encoded encoded;
        std::string error;
        ASSERT_TRUE(pcdw::EncodeRgb(rgb.data(), 384, 256, 384 * 3, options, &encoded, &error) &&
                    pcdw::WriteFile(kFile, encoded.file, &error))
            << error;
    }
    void SetUp() override { DeleteFileA("dialogs-out.pnm"); }
};

TEST_F(QvhostDialogs, TheChoiceMadeInTheOptionsDialogIsTheImageSaved) {
    QvhostRun run(std::string("open ") + kFile + " --ask --format pnm -o dialogs-out.pnm -q");
    ASSERT_TRUE(run.Started());
    HWND dialog = run.Dialog();
    ASSERT_NE(dialog, nullptr) << "no options dialog appeared";
    EXPECT_EQ(WindowText(dialog), "PhotoCD Options");
    EXPECT_FALSE(IsWindowEnabled(GetDlgItem(dialog, ID_RES_16BASE))) << "the file has no BASE*16";
    EXPECT_TRUE(IsWindowEnabled(GetDlgItem(dialog, ID_RES_4BASE)));

    Click(dialog, ID_GRAYSCALE);
    Click(dialog, ID_RES_BASE4TH);
    EXPECT_TRUE(Checked(dialog, ID_GRAYSCALE));
    EXPECT_FALSE(Checked(dialog, ID_RGB));
    EXPECT_TRUE(Checked(dialog, ID_RES_BASE4TH));
    EXPECT_FALSE(Checked(dialog, ID_RES_BASE));
    Click(dialog, IDOK);

    EXPECT_EQ(run.ExitStatus(), 0);
    // Gray at BASE/4: 384 x 256 upright.
    EXPECT_EQ(PnmShape("dialogs-out.pnm"), "P5 384 256");
}

TEST_F(QvhostDialogs, CancelInTheOptionsDialogSavesNothing) {
    QvhostRun run(std::string("open ") + kFile + " --ask --format pnm -o dialogs-out.pnm -q");
    ASSERT_TRUE(run.Started());
    HWND dialog = run.Dialog();
    ASSERT_NE(dialog, nullptr) << "no options dialog appeared";
    Click(dialog, IDCANCEL);
    EXPECT_EQ(run.ExitStatus(), 130);
    EXPECT_EQ(GetFileAttributesA("dialogs-out.pnm"), INVALID_FILE_ATTRIBUTES);
}

TEST_F(QvhostDialogs, TheAboutBoxShowsTheLibraryVersionAndClosesOnAClick) {
    QvhostRun run("about");
    ASSERT_TRUE(run.Started());
    HWND dialog = run.Dialog();
    ASSERT_NE(dialog, nullptr) << "no About box appeared";
    char version[64] = {};
    GetDlgItemTextA(dialog, ID_TOOLBOX_VERSION, version, sizeof version);
    EXPECT_STREQ(version, "(Photo CD Toolbox ver. 2.1)");
    PostMessageA(dialog, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(5, 5));
    PostMessageA(dialog, WM_LBUTTONUP, 0, MAKELPARAM(5, 5));
    EXPECT_EQ(run.ExitStatus(), 0);
}

}  // namespace

// The module's dialogs on Windows: the system shows them; the host only
// notes that one opened.
#include <io.h>

#include <atomic>

#include "../dialogs.h"

namespace host {
namespace {

std::atomic<bool> dialogOpened{false};

// Notes the creation of a window of the dialog class.
LRESULT CALLBACK NoteDialogs(int code, WPARAM wParam, LPARAM lParam) {
    if (code == HCBT_CREATEWND) {
        char name[16] = {};
        GetClassNameA(reinterpret_cast<HWND>(wParam), name, sizeof name);
        if (lstrcmpA(name, "#32770") == 0)
            dialogOpened = true;
    }
    return CallNextHookEx(nullptr, code, wParam, lParam);
}

}  // namespace

DialogWatch::DialogWatch()
    : hook_(SetWindowsHookExA(WH_CBT, NoteDialogs, nullptr, GetCurrentThreadId())) {
    dialogOpened = false;
}

DialogWatch::~DialogWatch() {
    if (hook_ != nullptr)
        UnhookWindowsHookEx(hook_);
}

bool DialogWatch::opened() const {
    return dialogOpened;
}

bool IsTerminal(int fd) {
    return _isatty(fd) != 0;
}

Terminal FindTerminal() {
    Terminal t;
    t.usable = true;
    return t;
}

// The dialogs have no parent window: Windows centres them on the screen.
uint16_t MainWindow() {
    return 0;
}

}  // namespace host

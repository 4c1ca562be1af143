// Ctrl-C on Windows: the console's control handler, which the system runs
// on a thread of its own.
#include <windows.h>

#include <atomic>
#include <mutex>

#include "../interrupts.h"
#include "../messages.h"

namespace host {
namespace {

std::atomic<int> interrupts{0};
std::atomic<DWORD> mainThread{0};
std::mutex pendingLock;
std::string pending;

// A dialog of the module ends as by its Cancel button.
BOOL CALLBACK CancelDialog(HWND window, LPARAM) {
    PostMessageA(window, WM_COMMAND, IDCANCEL, 0);
    return TRUE;
}

BOOL WINAPI OnControlEvent(DWORD) {
    if (interrupts.fetch_add(1) == 0) {
        EnumThreadWindows(mainThread, CancelDialog, 0);
        return TRUE;
    }
    {
        const std::lock_guard<std::mutex> lock(pendingLock);
        if (!pending.empty())
            DeleteFileA(pending.c_str());
    }
    ExitProcess(kExitCancelled);
}

}  // namespace

void InstallInterruptHandler() {
    mainThread = GetCurrentThreadId();
    SetConsoleCtrlHandler(OnControlEvent, TRUE);
}

bool Interrupted() {
    return interrupts > 0;
}

void SetPendingTemporary(const std::string& path) {
    const std::lock_guard<std::mutex> lock(pendingLock);
    pending = path;
}

void ClearPendingTemporary() {
    const std::lock_guard<std::mutex> lock(pendingLock);
    pending.clear();
}

}  // namespace host

// Ctrl-C on Windows: the console's control handler, which the system runs
// on a thread of its own.
#include <windows.h>

#include <atomic>
#include <mutex>
#include <string>
#include <vector>

#include "../interrupts.h"
#include "../messages.h"

namespace host {
namespace {

std::atomic<int> interrupts{0};
std::atomic<DWORD> mainThread{0};
std::mutex pendingLock;
std::vector<std::string> pending;
TemporaryListener temporaryListener = nullptr;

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
        for (const std::string& path : pending) DeleteFileA(path.c_str());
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

bool AddPendingTemporary(const std::string& path) {
    {
        const std::lock_guard<std::mutex> lock(pendingLock);
        pending.push_back(path);
    }
    if (temporaryListener != nullptr)
        temporaryListener(path, true);
    return true;
}

void RemovePendingTemporary(const std::string& path) {
    {
        const std::lock_guard<std::mutex> lock(pendingLock);
        std::erase(pending, path);
    }
    if (temporaryListener != nullptr)
        temporaryListener(path, false);
}

void SetTemporaryListener(TemporaryListener listener) {
    temporaryListener = listener;
}

// -j converts in this process on Windows: there are no workers to stop.
void SetWorkerProcesses(const std::vector<pid_t>&) {}

std::string SignalName(int signal) {
    return "signal " + std::to_string(signal);
}

}  // namespace host

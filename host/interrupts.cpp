// Ctrl-C.
#include "interrupts.h"

#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstring>

#include "messages.h"

namespace host {
namespace {

volatile sig_atomic_t interrupted = 0;
// A fixed buffer: the handler may not allocate.
char pendingTemporary[4096];

void OnInterrupt(int) {
    if (interrupted) {
        if (pendingTemporary[0] != '\0')
            unlink(pendingTemporary);
        _exit(kExitCancelled);
    }
    interrupted = 1;
}

}  // namespace

void InstallInterruptHandler() {
    struct sigaction action {};
    action.sa_handler = OnInterrupt;
    sigemptyset(&action.sa_mask);
    action.sa_flags = 0;  // no SA_RESTART: a dialog waiting for a key wakes up
    sigaction(SIGINT, &action, nullptr);
    // Being told to stop or losing the terminal ends the read the same way.
    sigaction(SIGTERM, &action, nullptr);
    sigaction(SIGHUP, &action, nullptr);
    // A closed output pipe makes writes fail instead of ending qvhost in
    // the middle of a read.
    signal(SIGPIPE, SIG_IGN);
}

bool Interrupted() {
    return interrupted != 0;
}

void SetPendingTemporary(const std::string& path) {
    const size_t n = std::min(path.size(), sizeof pendingTemporary - 1);
    pendingTemporary[n] = '\0';
    std::memcpy(pendingTemporary, path.data(), n);
}

void ClearPendingTemporary() {
    SetPendingTemporary("");
}

}  // namespace host

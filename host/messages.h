// messages.h - one message and one exit status for every result code.
#ifndef QVHOST_MESSAGES_H
#define QVHOST_MESSAGES_H

#include <cstdint>
#include <string>

namespace host {

// qvhost's exit statuses.
enum ExitStatus : int {
    kExitOk = 0,
    kExitError = 1,       // a file could not be opened, read or saved
    kExitUsage = 2,       // the command line is wrong
    kExitCancelled = 130  // Ctrl-C, or Cancel in the options dialog
};

// The message for a result code of the module ("" for RESULT_OK); a status
// of the access library that reaches the host is named with its meaning.
std::string ResultMessage(int16_t result);
// The exit status a result code leads to.
int ExitStatusFor(int16_t result);

// The status for several files: cancelled wins, then error, then success.
int CombineStatus(int sofar, int next);

}  // namespace host

#endif

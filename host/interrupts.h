// interrupts.h - Ctrl-C as an abort.
//
// SIGINT (and SIGTERM, SIGHUP) makes the host's abort test answer yes from
// then on, so that the read ends with RESULT_CANCEL and finish is called. A
// second one removes the pending temporary file and leaves at once.
#ifndef QVHOST_INTERRUPTS_H
#define QVHOST_INTERRUPTS_H

#include <string>

namespace host {

void InstallInterruptHandler();

// True once an interrupt arrived.
bool Interrupted();

// The temporary file that a second interrupt removes before leaving.
void SetPendingTemporary(const std::string& path);
void ClearPendingTemporary();

}  // namespace host

#endif

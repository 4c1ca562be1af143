// info_command.h - qvhost info: the facts of Photo CD files, without the
// module (the access library reads the headers).
#ifndef QVHOST_INFO_COMMAND_H
#define QVHOST_INFO_COMMAND_H

#include "cli.h"

namespace host {

// Prints the facts of every file (JSON with --json) on standard output;
// 0 when every file was read, else 1 (each failure is also named on
// standard error).
int RunInfo(const CommandLine& line);

}  // namespace host

#endif

// open_command.h - qvhost open: each file read through the module and
// saved at its destination.
#ifndef QVHOST_OPEN_COMMAND_H
#define QVHOST_OPEN_COMMAND_H

#include "cli.h"
#include "module.h"

namespace host {

// Converts the files of `line` with the loaded module; the exit status.
int RunOpen(const CommandLine& line, const LoadedModule& module);

}  // namespace host

#endif

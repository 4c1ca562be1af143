// about_command.h - qvhost about: the module's About box.
#ifndef QVHOST_ABOUT_COMMAND_H
#define QVHOST_ABOUT_COMMAND_H

#include "module.h"

namespace host {

// Shows the About box on the terminal, or prints it without one; the exit
// status.
int RunAbout(const LoadedModule& module);

}  // namespace host

#endif

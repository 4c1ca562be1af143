// preview_command.h - qvhost preview: the module's thumbnail of a file,
// saved as an image.
#ifndef QVHOST_PREVIEW_COMMAND_H
#define QVHOST_PREVIEW_COMMAND_H

#include "cli.h"
#include "module.h"

namespace host {

// Saves the preview of the one file of `line`; the exit status.
int RunPreview(const CommandLine& line, const LoadedModule& module);

}  // namespace host

#endif

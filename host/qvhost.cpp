// qvhost: opens Kodak Photo CD images through the ZUZEZAVU format module.
//
//   qvhost open FILE.pcd... [-o OUT | -d DIR] [--mode ...] [--resolution ...]
//   qvhost preview FILE.pcd [-o THUMB.png]
//   qvhost info FILE.pcd... [--json]
//   qvhost about
//
// The module is loaded through win16 and driven through ENTRYPOINT1; the
// host services are those of host/services.h; the image is saved through a
// temporary file that is renamed into place only when complete.
#include <new>
#include <string>

#include "about_command.h"
#include "cli.h"
#include "console.h"
#ifndef _WIN32
#include "info_command.h"
#endif
#include "interrupts.h"
#include "large_memory.h"
#include "messages.h"
#include "module.h"
#include "open_command.h"
#include "preview_command.h"
#include "services.h"

#ifndef QVHOST_VERSION
#define QVHOST_VERSION "0"
#endif

namespace {

using namespace host;

bool LoadTheModule(const CommandLine& line, LoadedModule* module) {
    const std::string path = line.modulePath.empty() ? DefaultModulePath() : line.modulePath;
    std::string error;
    if (!LoadModule(path, module, &error)) {
        Complain(error);
        return false;
    }
    return true;
}

int RunCommand(const CommandLine& line, const LoadedModule& module) {
    switch (line.command) {
        case Command::Open:
            return RunOpen(line, module);
        case Command::Preview:
            return RunPreview(line, module);
        case Command::About:
            return RunAbout(module);
        default:
            return kExitError;
    }
}

// The commands that use the module, which is loaded for them alone.
int RunWithTheModule(const CommandLine& line) {
    InstallInterruptHandler();
    KeepFreedMemory();
    ResetServices();
    LoadedModule module;
    if (!LoadTheModule(line, &module))
        return kExitError;
    const int status = RunCommand(line, module);
    UnloadModule(&module);
    return status;
}

}  // namespace

int main(int argc, char** argv) {
    const ParseOutcome parsed = ParseCommandLine(argc, argv);
    if (!parsed.ok) {
        Complain(parsed.error);
        Say(2, "Try 'qvhost --help'.");
        return kExitUsage;
    }
    const CommandLine& line = parsed.line;
    switch (line.command) {
        case Command::Help:
            Say(1, UsageText().substr(0, UsageText().size() - 1));
            return kExitOk;
        case Command::Version:
            Say(1, std::string("qvhost ") + QVHOST_VERSION);
            return kExitOk;
#ifndef _WIN32
        case Command::Info:
            return RunInfo(line);
#endif
        default:
            break;
    }
    try {
        return RunWithTheModule(line);
    } catch (const std::bad_alloc&) {
        Complain("out of memory");
        return kExitError;
    }
}

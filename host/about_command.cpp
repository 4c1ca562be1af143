// qvhost about.
#include "about_command.h"

#include <cstring>

#include "console.h"
#include "dialogs.h"
#include "messages.h"
#include "services.h"
#include "zuzezavu/results.h"

namespace host {

int RunAbout(const LoadedModule& module) {
#ifdef _WIN32
    const DialogWatch watching;
#else
    const Terminal terminal = FindTerminal();
    win16::TerminalFrontEnd terminalFrontEnd(terminal.input, terminal.output);
    PrintingFrontEnd printing;
    WatchingFrontEnd watching(terminal.usable ? static_cast<win16::FrontEnd*>(&terminalFrontEnd)
                                              : &printing);
    win16::ScopedFrontEnd scope(&watching);
#endif

    FormatParamBlock block;
    std::memset(&block, 0, sizeof block);
    InstallServices(&block);
    uint16_t parent = MainWindow();
    block.aboutParentRef = &parent;
    HostHandle pluginData = nullptr;
    int16_t result = RESULT_OK;
    module.entryPoint(SEL_ABOUT, &block, &pluginData, &result);
    if (pluginData != nullptr)
        FreeHandle(pluginData);
    if (!watching.opened()) {
        Complain("the module's About box could not be shown");
        return kExitError;
    }
    return kExitOk;
}

}  // namespace host

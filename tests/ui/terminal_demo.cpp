// Runs the options dialog or the About box on the terminal front end, for
// the terminal test: the fake access library offers an image without
// BASE*4 and BASE*16, in RGB at BASE. Writes what the dialog left to the
// file named by the first argument.
//
//   ui_terminal_demo OUTPUT options|about
#include <cstdio>
#include <cstring>

#include "tests/ui/dialog_fixture.h"

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: ui_terminal_demo OUTPUT options|about\n");
        return 2;
    }
    fakepcd::Reset();
    fakepcd::script().resolutionMask = 0x0E;
    fakepcd::script().colorMode = PCD_RGB;
    fakepcd::script().resolution = PCD_RES_BASE;
    fakepcd::script().version[0] = 12;
    fakepcd::script().version[1] = 34;
    uitest::AttachTestModule();

    testhost::TestHost host;
    const RECT screen{0, 0, 640, 480};
    host.optionsParent = Win16CreateWindow("host", WS_CAPTION, &screen);
    host.aboutParent = host.optionsParent;
    host.block.optionsHandle = host.block.allocHandle(sizeof(ReadOptions));
    host.block.colorMode = uitest::kUntouchedMode;
    PluginState state{};
    state.block = &host.block;
    PcdOpen("demo.pcd", &state.image);

    win16::TerminalFrontEnd terminal(0, 1);
    win16::SetFrontEnd(&terminal);
    std::FILE* out = std::fopen(argv[1], "w");
    if (out == nullptr)
        return 1;
    if (std::strcmp(argv[2], "about") == 0) {
        ShowAboutBox(&host.block);
        std::fprintf(out, "about closed\n");
    } else {
        const bool ok = RunOptionsDialog(&state);
        const ReadOptions* options = HandleMemory<ReadOptions>(host.block.optionsHandle);
        std::fprintf(out, "ok=%d color=%d resolution=%d mode=%d result=%d\n", ok ? 1 : 0,
                     options->colorChoice, options->resolution, host.block.colorMode, state.result);
    }
    std::fclose(out);
    win16::SetFrontEnd(nullptr);
    return 0;
}

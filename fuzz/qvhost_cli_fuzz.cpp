// qvhost_cli_fuzz - libFuzzer target over qvhost's command line: the input
// split at zero bytes is argv[1..]; parsed, and every name given goes
// through the name and value parsers and the output path.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "host/cli.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::vector<std::string> args{"qvhost"};
    std::string arg;
    for (size_t i = 0; i < size; ++i) {
        if (data[i] == 0) {
            args.push_back(arg);
            arg.clear();
        } else {
            arg.push_back(static_cast<char>(data[i]));
        }
    }
    args.push_back(arg);
    std::vector<const char*> argv;
    for (const std::string& a : args) argv.push_back(a.c_str());
    const host::ParseOutcome outcome =
        host::ParseCommandLine(static_cast<int>(argv.size()), argv.data());
    for (const std::string& a : args) {
        host::ParseMode(a);
        host::ParseResolution(a);
        host::ParseBytes(a);
        host::FormatFromName(a);
        if (outcome.ok)
            host::OutputPath(outcome.line, a);
    }
    return 0;
}

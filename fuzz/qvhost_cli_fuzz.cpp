// qvhost_cli_fuzz - libFuzzer target over qvhost's command line: the input
// split at zero bytes is argv[1..]; parsed, and every argument goes through
// the name and value parsers. A line that parses has its outputs named as
// a run names them: the --name template over its inputs, the checks of a
// name against each colour choice, and the output paths.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "host/cli.h"
#include "host/output_names.h"
#include "zuzezavu/host_block.h"

namespace {

void NameOutputs(const host::CommandLine& line) {
    const std::string& tmpl =
        line.nameTemplate.empty() ? std::string(host::kDefaultNameTemplate) : line.nameTemplate;
    const int16_t level = line.resolution.value_or(host::kLargestLevel);
    const std::vector<std::string> names = host::DistinctNames(
        line.files, tmpl, [&](size_t) { return std::string(host::ResolutionWord(level)); });
    for (const std::string& name : names) host::OutputPath(line, name + ".tif");
    for (int16_t choice : {CHOICE_GRAY, CHOICE_RGB, CHOICE_LAB}) host::NameRefusal(line, choice);
}

}  // namespace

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
        host::ChoiceFromName(a);
        if (outcome.ok)
            host::OutputPath(outcome.line, a);
    }
    if (outcome.ok)
        NameOutputs(outcome.line);
    return 0;
}

// qvhost info.
#include "info_command.h"

#include "console.h"
#include "disc_facts.h"
#include "info_format.h"
#include "messages.h"

namespace host {
namespace {

// One file: its facts in the chosen form, or its failure.
bool Describe(const std::string& file, bool json, std::string* out) {
    DiscFacts facts;
    std::string error;
    if (!ReadDiscFacts(file, &facts, &error)) {
        Complain(EscapeControls(file) + ": " + error);
        if (json)
            *out = FailureAsJson(file, error);
        return false;
    }
    *out = json ? FactsAsJson(file, facts) : FactsAsText(file, facts);
    return true;
}

}  // namespace

int RunInfo(const CommandLine& line) {
    int status = kExitOk;
    std::string text = line.json ? "[" : "";
    for (size_t i = 0; i < line.files.size(); ++i) {
        std::string one;
        if (!Describe(line.files[i], line.json, &one))
            status = kExitError;
        if (line.json)
            text += (i > 0 ? ",\n " : "") + one;
        else if (!one.empty())
            text += (text.empty() ? "" : "\n") + one;
    }
    if (line.json)
        text += "]\n";
    WriteText(1, text);
    return status;
}

}  // namespace host

// The message table.
#include "messages.h"

#include "zuzezavu/results.h"

namespace host {
namespace {

struct ResultEntry {
    int16_t code;
    int exitStatus;
    const char* message;
};

constexpr ResultEntry kResults[] = {
    {RESULT_OK, kExitOk, ""},
    {RESULT_CANCEL, kExitCancelled, "cancelled"},
    {ERR_NO_MEMORY, kExitError, "out of memory (the module could not get the memory it needs)"},
    {ERR_BAD_PARAMETERS, kExitError,
     "the read options are incomplete (no colour mode or no resolution was chosen)"},
    {ERR_CANNOT_READ, kExitError,
     "cannot read the Photo CD image: the file is missing, unreadable, not a Photo CD image, "
     "truncated or damaged"},
};

}  // namespace

std::string ResultMessage(int16_t result) {
    for (const ResultEntry& e : kResults)
        if (e.code == result)
            return e.message;
    if (result >= 3000 && result <= 3006)
        return "the Photo CD access library failed with status " + std::to_string(result);
    return "the module failed with result " + std::to_string(result);
}

int ExitStatusFor(int16_t result) {
    for (const ResultEntry& e : kResults)
        if (e.code == result)
            return e.exitStatus;
    return kExitError;
}

int CombineStatus(int sofar, int next) {
    if (sofar == kExitCancelled || next == kExitCancelled)
        return kExitCancelled;
    if (sofar == kExitUsage || next == kExitUsage)
        return kExitUsage;
    if (sofar == kExitError || next == kExitError)
        return kExitError;
    return kExitOk;
}

}  // namespace host

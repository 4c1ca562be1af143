// The message table.
#include "messages.h"

#include "pcdlib/pcdlib_status.h"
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
    // The host checks the file before the read and reads its levels back
    // after a failure; this is what is left.
    {ERR_CANNOT_READ, kExitError,
     "cannot read the Photo CD image (the access library failed to read it)"},
};

// The access library's failures, should one reach the host untranslated.
struct LibraryStatus {
    int code;
    int kind;
    const char* text;
};

#define QVHOST_LIBRARY_STATUS(name, code, kind, text) {code, kind, text},
constexpr LibraryStatus kLibraryStatuses[] = {PCD_STATUS_LIST(QVHOST_LIBRARY_STATUS)};
#undef QVHOST_LIBRARY_STATUS

const LibraryStatus* LibraryFailure(int16_t result) {
    for (const LibraryStatus& s : kLibraryStatuses)
        if (s.code == result && s.kind != PCD_KIND_OK)
            return &s;
    return nullptr;
}

}  // namespace

std::string ResultMessage(int16_t result) {
    for (const ResultEntry& e : kResults)
        if (e.code == result)
            return e.message;
    if (const LibraryStatus* status = LibraryFailure(result))
        return "the Photo CD access library failed with status " + std::to_string(result) + " (" +
               status->text + ")";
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

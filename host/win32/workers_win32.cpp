// -j on Windows: the module's host services are one process's, and Windows
// has no fork, so the files are converted one after another here.
#include "../interrupts.h"
#include "../messages.h"
#include "../workers.h"

namespace host {

int ConvertInWorkers(size_t first, size_t end, int, const std::function<int(size_t index)>& convert,
                     int* converted) {
    int status = kExitOk;
    for (size_t i = first; i < end; ++i) {
        if (Interrupted())
            return CombineStatus(status, kExitCancelled);
        const int fileStatus = convert(i);
        status = CombineStatus(status, fileStatus);
        if (fileStatus == kExitOk)
            ++*converted;
        if (fileStatus == kExitCancelled)
            break;
    }
    return status;
}

}  // namespace host

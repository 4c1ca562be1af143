// -j on Windows: the module's host services are one process's, and Windows
// has no fork, so the files are converted one after another here.
#include "../interrupts.h"
#include "../messages.h"
#include "../workers.h"

namespace host {

int ConvertInWorkers(size_t first, size_t end, int, const WorkerTasks& tasks) {
    int status = kExitOk;
    for (size_t i = first; i < end; ++i) {
        if (Interrupted())
            return CombineStatus(status, kExitCancelled);
        const int fileStatus = tasks.convert(i);
        status = CombineStatus(status, fileStatus);
        tasks.done(i, fileStatus);
        if (fileStatus == kExitCancelled)
            break;
    }
    return status;
}

}  // namespace host

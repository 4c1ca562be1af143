// Translation of the access library's statuses into result codes.
#include "plugin/results.h"

int16_t TranslateLibraryStatus(int16_t status) {
    if (status >= PCD_STATUS_FIRST_ERROR && status <= PCD_STATUS_LAST_ERROR) {
        return status == PCD_ERR_ABORTED ? RESULT_CANCEL : ERR_CANNOT_READ;
    }
    return status;
}

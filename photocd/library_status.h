/* library_status.h - the access library's statuses as the module's result
 * codes. */
#ifndef ZUZ_PHOTOCD_LIBRARY_STATUS_H
#define ZUZ_PHOTOCD_LIBRARY_STATUS_H

#include <stdint.h>

/* A status as a result code, by its kind in the library's status list: a
 * failure -> ERR_CANNOT_READ, a stop by the abort procedure ->
 * RESULT_CANCEL, success (0) and anything not in the list unchanged. */
int16_t TranslateLibraryStatus(int16_t status);

#endif

/* results.h - the module's view of the access library's statuses. */
#ifndef ZUZ_PLUGIN_RESULTS_H
#define ZUZ_PLUGIN_RESULTS_H

#include <stdint.h>

#include "zuzezavu/results.h"

/* The access library's failure range; its last code means "stopped by the
 * abort procedure". */
enum : int16_t { PCD_STATUS_FIRST_ERROR = 3000, PCD_STATUS_ABORTED = 3006 };

/* An access-library status as a result code: 3006 -> RESULT_CANCEL,
 * 3000..3005 -> ERR_CANNOT_READ, anything else unchanged (0 stays success). */
int16_t TranslateLibraryStatus(int16_t status);

#endif

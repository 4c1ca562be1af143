/* results.h - the module's view of the access library's statuses. */
#ifndef ZUZ_PLUGIN_RESULTS_H
#define ZUZ_PLUGIN_RESULTS_H

#include <stdint.h>

#include "pcdlib/pcdlib_status.h"
#include "zuzezavu/results.h"

/* An access-library status as a result code: 3006 -> RESULT_CANCEL,
 * 3000..3005 -> ERR_CANNOT_READ, anything else unchanged (0 stays success). */
int16_t TranslateLibraryStatus(int16_t status);

#endif

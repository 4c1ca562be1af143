/* results.h - selectors, result codes and the access library's statuses. */
#ifndef ZUZ_PLUGIN_RESULTS_H
#define ZUZ_PLUGIN_RESULTS_H

#include <stdint.h>

/* Selectors of ENTRYPOINT1. */
enum : int16_t {
    SEL_ABOUT = 0,
    SEL_READ_PREPARE = 1,
    SEL_READ_START = 2,
    SEL_READ_CONTINUE = 3,
    SEL_READ_FINISH = 4,
    SEL_LAST = 16 /* 5 to 16 are known but unsupported */
};

/* Result codes left in the host's result word. */
enum : int16_t {
    RESULT_OK = 0,
    RESULT_CANCEL = 1,
    ERR_NO_MEMORY = -108,
    ERR_BAD_PARAMETERS = -30500,
    ERR_CANNOT_READ = -30501
};

/* The access library's failure range; its last code means "stopped by the
 * abort procedure". */
enum : int16_t { PCD_STATUS_FIRST_ERROR = 3000, PCD_STATUS_ABORTED = 3006 };

/* An access-library status as a result code: 3006 -> RESULT_CANCEL,
 * 3000..3005 -> ERR_CANNOT_READ, anything else unchanged (0 stays success). */
int16_t TranslateLibraryStatus(int16_t status);

#endif

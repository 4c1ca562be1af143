/* results.h - the selectors and result codes, as the module's areas include
 * them. The translation of the access library's statuses is photocd's
 * (photocd/library_status.h). */
#ifndef ZUZ_PLUGIN_RESULTS_H
#define ZUZ_PLUGIN_RESULTS_H

#include "zuzezavu/results.h"

#endif

/* ver.h - the version resource's names under their 16-bit header's name,
 * for resource scripts shared with the 16-bit build. */
#include <winver.h>

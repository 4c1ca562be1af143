/* pcdlib.h - the Photo CD access library operations the module imports.
 * The module reads images only through these; it never parses the file. */
#ifndef ZUZ_PHOTOCD_PCDLIB_H
#define ZUZ_PHOTOCD_PCDLIB_H

#include <pcdlib/pcdlib.h>

#endif

/* pcdlib_status.h - the access library's statuses: one list that makes the
 * enum of pcdlib.h, the meaning texts and the translation tables of its
 * callers (the module, the host). C and C++.
 *
 * PCD_STATUS_LIST(X) calls X(name, code, kind, text) for each status:
 *   kind  PCD_KIND_OK (success), PCD_KIND_FAILED (the read failed) or
 *         PCD_KIND_STOPPED (the caller's abort procedure asked to stop)
 *   text  what the status means, for a person
 */
#ifndef PCDLIB_PCDLIB_STATUS_H
#define PCDLIB_PCDLIB_STATUS_H

enum { PCD_KIND_OK = 0, PCD_KIND_FAILED = 1, PCD_KIND_STOPPED = 2 };

/* PCD_ERR_OPEN: the file cannot be opened or read at all: no such file, a
 *   directory or other non-regular file, no permission, an empty name.
 * PCD_ERR_FORMAT: not a Photo CD image file: no "PCD_IPI" at offset 0x800
 *   (also any file shorter than that).
 * PCD_ERR_ARGUMENT: a refused argument: a handle that is not open, a null
 *   out argument, a resolution or colour code out of range or a resolution
 *   the file does not hold, a step below 1, a rectangle that is empty or not
 *   inside the bounds, a name longer than 255 characters, a preview handle
 *   the library did not make.
 * PCD_ERR_TRUNCATED: the file ends before the data it announces (at open:
 *   not even BASE/16 complete; in a read: a coded level whose rows or tables
 *   run past the end of the file).
 * PCD_ERR_CORRUPT: corrupt coded data: a Huffman table with a code longer
 *   than 16 bits or overlapping codes, a bit pattern in a row that is no
 *   code, a row header with an unknown plane, a coded stream that ends with
 *   rows never given. A level that failed so answers the same on later
 *   reads.
 * PCD_ERR_MEMORY: out of memory (also: no free image or preview slot).
 * PCD_ERR_ABORTED: the abort procedure asked to stop. */
#define PCD_STATUS_LIST(X)                                                            \
    X(PCD_OK, 0, PCD_KIND_OK, "success")                                              \
    X(PCD_ERR_OPEN, 3000, PCD_KIND_FAILED, "the file cannot be opened or read")       \
    X(PCD_ERR_FORMAT, 3001, PCD_KIND_FAILED, "not a Photo CD image")                  \
    X(PCD_ERR_ARGUMENT, 3002, PCD_KIND_FAILED, "a refused argument")                  \
    X(PCD_ERR_TRUNCATED, 3003, PCD_KIND_FAILED, "the file is truncated")              \
    X(PCD_ERR_CORRUPT, 3004, PCD_KIND_FAILED, "the coded image data are damaged")     \
    X(PCD_ERR_MEMORY, 3005, PCD_KIND_FAILED, "out of memory or too many images open") \
    X(PCD_ERR_ABORTED, 3006, PCD_KIND_STOPPED, "stopped by the abort procedure")

#define PCD_STATUS_ENUM_ENTRY(name, code, kind, text) name = code,
enum { PCD_STATUS_LIST(PCD_STATUS_ENUM_ENTRY) };
#undef PCD_STATUS_ENUM_ENTRY

/* The first and last failure codes. */
enum { PCD_STATUS_FIRST_ERROR = PCD_ERR_OPEN, PCD_STATUS_LAST_ERROR = PCD_ERR_ABORTED };

#endif

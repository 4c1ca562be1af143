// internal.h - entry points of the library for its own tests, fuzzer and
// benchmark (not exported from libPCDLIB).
#ifndef PCDLIB_SRC_INTERNAL_H
#define PCDLIB_SRC_INTERNAL_H

#include <cstddef>
#include <cstdint>

#include "memory.h"
#include "pcdlib/pcdlib.h"

namespace pcd {

// PcdOpen over a caller-owned memory block that must outlive the image.
int16_t OpenMemoryImage(const uint8_t* data, size_t bytes, PcdImage* image);

}  // namespace pcd

#endif

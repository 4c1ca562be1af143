// icc_build.h - the ICC profiles of icc_profile.h made with Little CMS:
// by the build (icc_generate.cpp writes their bytes into qvhost) and by
// the tests, which check the bytes qvhost holds against them.
#ifndef QVHOST_ICC_BUILD_H
#define QVHOST_ICC_BUILD_H

#include <cstdint>
#include <vector>

#include "icc_profile.h"

namespace host {

// The serialized profile for gray or RGB pixels; empty for Lab, or when
// Little CMS fails.
std::vector<uint8_t> BuildProfile(PixelKind kind);

}  // namespace host

#endif

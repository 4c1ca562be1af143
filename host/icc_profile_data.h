// icc_profile_data.h - the profiles' bytes, in the source file that
// icc_generate.cpp writes at build time.
#ifndef QVHOST_ICC_PROFILE_DATA_H
#define QVHOST_ICC_PROFILE_DATA_H

#include <cstddef>
#include <cstdint>

namespace host {

extern const uint8_t kGrayProfileBytes[];
extern const size_t kGrayProfileSize;
extern const uint8_t kRgbProfileBytes[];
extern const size_t kRgbProfileSize;

}  // namespace host

#endif

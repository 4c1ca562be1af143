// Every sector boundary of a file (a slow test: the default build runs it).
#include <gtest/gtest.h>

#include "tests/pcdlib/hostile_helpers.h"

namespace {

using namespace pcdtest;

TEST(PcdlibHostileSlow, TruncatedAtEverySectorBoundary) {
    const int64_t total = static_cast<int64_t>(Small().file.size()) / kSector;
    for (int64_t k = 0; k <= total; ++k) {
        SCOPED_TRACE(k);
        CheckTruncated(k);
    }
}

}  // namespace

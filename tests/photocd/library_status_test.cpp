// TranslateLibraryStatus: the access library's failures and its stop as
// result codes, every other figure unchanged.
#include "photocd/library_status.h"

#include <gtest/gtest.h>

#include <cstdint>

#include "zuzezavu/results.h"

namespace {

struct StatusCase {
    int16_t status;
    int16_t result;
};

TEST(LibraryStatus, TranslatesOnlyTheLibrarysFailureRange) {
    const StatusCase cases[] = {
        {0, RESULT_OK},
        {2999, 2999},
        {3000, ERR_CANNOT_READ},
        {3001, ERR_CANNOT_READ},
        {3005, ERR_CANNOT_READ},
        {3006, RESULT_CANCEL},
        {3007, 3007},
        {-3000, -3000},
        {INT16_MAX, INT16_MAX},
        {INT16_MIN, INT16_MIN},
        {1, 1},
    };
    for (const StatusCase& c : cases) {
        EXPECT_EQ(TranslateLibraryStatus(c.status), c.result) << c.status;
    }
}

}  // namespace

// One message and one exit status per result code.
#include "host/messages.h"

#include <gtest/gtest.h>

#include "plugin/results.h"

namespace {

struct Case {
    int16_t result;
    int status;
    const char* messagePart;
};

class Messages : public ::testing::TestWithParam<Case> {};

TEST_P(Messages, MapEachResult) {
    const Case& c = GetParam();
    EXPECT_EQ(host::ExitStatusFor(c.result), c.status);
    EXPECT_NE(host::ResultMessage(c.result).find(c.messagePart), std::string::npos)
        << host::ResultMessage(c.result);
}

INSTANTIATE_TEST_SUITE_P(
    Table, Messages,
    ::testing::Values(Case{RESULT_OK, host::kExitOk, ""},
                      Case{RESULT_CANCEL, host::kExitCancelled, "cancelled"},
                      Case{ERR_NO_MEMORY, host::kExitError, "out of memory"},
                      Case{ERR_BAD_PARAMETERS, host::kExitError, "no colour mode or no resolution"},
                      Case{ERR_CANNOT_READ, host::kExitError, "cannot read the Photo CD image"},
                      Case{3003, host::kExitError, "access library failed with status 3003"},
                      Case{-42, host::kExitError, "result -42"}));

TEST(Messages, EveryFailureHasItsOwnText) {
    const int16_t codes[] = {RESULT_CANCEL, ERR_NO_MEMORY, ERR_BAD_PARAMETERS, ERR_CANNOT_READ};
    for (int16_t a : codes)
        for (int16_t b : codes)
            if (a != b) {
                EXPECT_NE(host::ResultMessage(a), host::ResultMessage(b));
            }
    EXPECT_EQ(host::ResultMessage(RESULT_OK), "");
}

TEST(Messages, SeveralFilesCancelledWinsThenUsageThenError) {
    using host::CombineStatus;
    EXPECT_EQ(CombineStatus(host::kExitOk, host::kExitOk), host::kExitOk);
    EXPECT_EQ(CombineStatus(host::kExitOk, host::kExitError), host::kExitError);
    EXPECT_EQ(CombineStatus(host::kExitError, host::kExitOk), host::kExitError);
    EXPECT_EQ(CombineStatus(host::kExitError, host::kExitUsage), host::kExitUsage);
    EXPECT_EQ(CombineStatus(host::kExitCancelled, host::kExitError), host::kExitCancelled);
    EXPECT_EQ(CombineStatus(host::kExitError, host::kExitCancelled), host::kExitCancelled);
}

}  // namespace

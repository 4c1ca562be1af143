// One message and one exit status per result code.
#include "host/messages.h"

#include <gtest/gtest.h>

#include "pcdlib/pcdlib_status.h"
#include "zuzezavu/results.h"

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
                      Case{PCD_ERR_FORMAT, host::kExitError, "3001 (not a Photo CD image)"},
                      Case{2999, host::kExitError, "the module failed with result 2999"},
                      Case{3007, host::kExitError, "the module failed with result 3007"},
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

// Should a status of the access library reach the host untranslated, its
// message names the status and says what it means.
TEST(Messages, EveryLibraryFailureIsNamedWithItsMeaning) {
    struct Status {
        int16_t code;
        int kind;
        const char* text;
    };
#define LIBRARY_STATUS(name, code, kind, text) {code, kind, text},
    const Status statuses[] = {PCD_STATUS_LIST(LIBRARY_STATUS)};
#undef LIBRARY_STATUS
    int failures = 0;
    for (const Status& s : statuses) {
        if (s.kind == PCD_KIND_OK)
            continue;
        ++failures;
        const std::string want =
            "access library failed with status " + std::to_string(s.code) + " (" + s.text + ")";
        EXPECT_NE(host::ResultMessage(s.code).find(want), std::string::npos)
            << host::ResultMessage(s.code);
        EXPECT_EQ(host::ExitStatusFor(s.code), host::kExitError) << s.code;
    }
    EXPECT_EQ(failures, 7) << "3000 to 3006";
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

// A fixture with a fresh folder under /tmp, removed after each test.
#ifndef QVHOST_TESTS_FOLDER_TEST_H
#define QVHOST_TESTS_FOLDER_TEST_H

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdlib>
#include <string>

namespace hosttest {

class FolderTest : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/qvhost-test-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        root = pattern;
    }
    void TearDown() override { std::system(("rm -rf '" + root + "'").c_str()); }
    std::string root;
};

}  // namespace hosttest

#endif

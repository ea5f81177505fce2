// The main of every test executable. Natively each test process gets a
// Windows directory of its own (WINDIR), so that suites can run in parallel;
// under Wine the prefix's Windows directory is used and the suites run one
// at a time.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "support/test_files.h"

int main(int argc, char** argv) {
#if !defined(_WIN32)
    std::string windir = test::NewTempFolder();
    setenv("WINDIR", windir.c_str(), 1);
#endif
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}

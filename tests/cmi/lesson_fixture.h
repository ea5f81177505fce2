// The fixture of the lesson-function tests: a fresh load of the library for
// each test (both path caches empty), a folder of the test's own for the
// output files, and PARAM.CMI removed afterwards.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "cmi/locator.h"
#include "support/test_files.h"
#include "windows_api.h"

namespace test {

class LessonFixture : public ::testing::Test {
  protected:
    std::string folder = NewTempFolder();
    std::string output = JoinPath(folder, "output.cmi");

    void SetUp() override { ForgetHandshake(); }
    void TearDown() override { RemoveFile(ParamFilePath()); }

    // PARAM.CMI naming the output file, then the given lines.
    void WriteParam(const std::string& rest = "") {
        ASSERT_TRUE(WriteFileBytes(ParamFilePath(), "[Core]\r\nOutput_file=" + output + "\r\n" + rest));
    }
    // A key of the output file as the platform reads it, "<none>" when absent.
    std::string OutputValue(const char* section, const char* key) const {
        char buffer[1024] = {0};
        GetPrivateProfileStringA(section, key, "<none>", buffer, sizeof buffer, output.c_str());
        return buffer;
    }
};

}  // namespace test

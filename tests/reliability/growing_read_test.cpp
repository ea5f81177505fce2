// The layer's profile calls on a file that another program appends to
// while it is read: the file has no one content to take, so a read gives
// the caller's default and a write fails and leaves the file as the other
// program left it, by the rule of the runtime's whole-file read. The
// append comes just before the first read (the file already longer than
// its size) or before the second (the read that should meet the end).
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "native/windows_native.h"
#include "support/test_files.h"

extern "C" {
void WINAPI LessonFaultArm(int kind, long nth);
void WINAPI LessonFaultArmGrowingRead(long nth);
long WINAPI LessonFaultInjected(void);
}

namespace {

TEST(GrowingRead, ProfileCallsTurnAwayAFileThatGrowsWhileItIsRead) {
    std::string folder = test::NewTempFolder();
    std::string path = test::JoinPath(folder, "growing.ini");
    const std::string content = "[core]\r\nlesson_status=passed\r\n" + std::string(10000, 'x') + "\r\n";
    for (long read : {1L, 2L}) {
        SCOPED_TRACE(read);
        ASSERT_TRUE(test::WriteFileBytes(path, content));
        char value[64] = "";
        LessonFaultArmGrowingRead(read);
        DWORD got = GetPrivateProfileStringA("core", "lesson_status", "none", value, sizeof value, path.c_str());
        EXPECT_EQ(LessonFaultInjected(), 1);
        LessonFaultArm(-1, 0);
        EXPECT_EQ(std::string(value, got), "none");

        ASSERT_TRUE(test::WriteFileBytes(path, content));
        LessonFaultArmGrowingRead(read);
        BOOL wrote = WritePrivateProfileStringA("core", "lesson_status", "failed", path.c_str());
        EXPECT_EQ(LessonFaultInjected(), 1);
        LessonFaultArm(-1, 0);
        EXPECT_FALSE(wrote);
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SHARING_VIOLATION));
        EXPECT_TRUE(test::ReadFileBytes(path) == content + "appended\r\n");
    }
    // Unarmed, the same calls read and write the file.
    char value[64] = "";
    GetPrivateProfileStringA("core", "lesson_status", "none", value, sizeof value, path.c_str());
    EXPECT_STREQ(value, "passed");
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
}

}  // namespace

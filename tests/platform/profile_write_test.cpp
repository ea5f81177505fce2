// WritePrivateProfileStringA: which bytes a write changes. Windows changes
// only the line it writes, adds or deletes and keeps every other byte; the
// native layer does the same, and the whole-file comparisons below hold
// there. Wine rewrites the whole file in a normalised form (blank lines
// dropped, CR LF everywhere), so on the Windows build the values are
// compared instead.
#include <gtest/gtest.h>

#include <string.h>

#include <chrono>
#include <filesystem>
#include <string>

#if !defined(_WIN32)
#include <sys/stat.h>
#include <unistd.h>
#endif

#include "support/handles.h"
#include "support/test_files.h"
#include "windows_api.h"

namespace {

struct WriteCase {
    const char* what;
    const char* before;  // nullptr: the file does not exist
    const char* section;
    const char* key;
    const char* value;
    const char* after;  // the whole file natively
    // What reads back after the write on both builds.
    const char* readSection;
    const char* readKey;
    const char* readValue;
};

const WriteCase kWriteCases[] = {
    {"missing file is created", nullptr, "S", "k", "v", "[S]\r\nk=v\r\n", "S", "k", "v"},
    {"empty file", "", "S", "k", "v", "[S]\r\nk=v\r\n", "S", "k", "v"},
    {"new section at the end, no blank line before it", "[A]\r\na=1\r\n", "N", "k", "v", "[A]\r\na=1\r\n[N]\r\nk=v\r\n",
     "A", "a", "1"},
    {"new section after a last line without break", "[A]\r\na=1", "N", "k", "v", "[A]\r\na=1\r\n[N]\r\nk=v\r\n", "N",
     "k", "v"},
    {"new key after the section's last line, before blank lines", "[A]\r\na=1\r\n\r\n[B]\r\nb=2\r\n", "a", "new", "v",
     "[A]\r\na=1\r\nnew=v\r\n\r\n[B]\r\nb=2\r\n", "A", "new", "v"},
    {"new key into a last line without break", "[A]\r\na=1", "A", "b", "2", "[A]\r\na=1\r\nb=2\r\n", "A", "a", "1"},
    {"new key into an empty section", "[A]\r\n[B]\r\n", "A", "k", "v", "[A]\r\nk=v\r\n[B]\r\n", "A", "k", "v"},
    {"value changed, other lines kept byte for byte", "; head\n[A]\r\n  a = 1  \r\nx=2\n\n[B]\nb=2", "A", "A",
     "changed", "; head\n[A]\r\na=changed\r\nx=2\n\n[B]\nb=2", "B", "b", "2"},
    {"section and key matched ignoring case", "[Core]\r\nScore=1\r\n", "CORE", "score", "2", "[Core]\r\nScore=2\r\n",
     "core", "SCORE", "2"},
    {"first of duplicate sections written", "[s]\r\na=1\r\n[S]\r\nb=2\r\n", "s", "b", "3",
     "[s]\r\na=1\r\nb=3\r\n[S]\r\nb=2\r\n", "s", "b", "3"},
    {"leading blanks of the value dropped, trailing kept", nullptr, "S", "k", " \t lead trail  ",
     "[S]\r\nk=lead trail  \r\n", "S", "k", "lead trail"},
    {"quotes written as given", nullptr, "S", "k", "\"quoted\"", "[S]\r\nk=\"quoted\"\r\n", "S", "k", "quoted"},
    {"line break inside a value written raw", nullptr, "S", "k", "l1\r\nl2", "[S]\r\nk=l1\r\nl2\r\n", "S", "k", "l1"},
    {"empty value", "[S]\r\nk=1\r\n", "S", "k", "", "[S]\r\nk=\r\n", "S", "k", ""},
    {"NULL value deletes the key", "[A]\r\na=1\r\nb=2\n[B]\r\n", "A", "a", nullptr, "[A]\r\nb=2\n[B]\r\n", "A", "a",
     "<none>"},
    {"NULL key deletes the section", "[A]\r\na=1\r\n[B]\r\nb=2\r\n\r\n[C]\r\nc=3\r\n", "b", nullptr, nullptr,
     "[A]\r\na=1\r\n[C]\r\nc=3\r\n", "B", "b", "<none>"},
    {"deleting a missing key changes nothing", "[A]\n\na=1\n", "A", "zz", nullptr, "[A]\n\na=1\n", "A", "a", "1"},
};

TEST(ProfileWrite, ChangesOnlyTheLineWritten) {
    for (const WriteCase& c : kWriteCases) {
        SCOPED_TRACE(c.what);
        std::string folder = test::NewTempFolder();
        std::string path = test::JoinPath(folder, "out.ini");
        if (c.before) ASSERT_TRUE(test::WriteFileBytes(path, c.before));
        EXPECT_TRUE(WritePrivateProfileStringA(c.section, c.key, c.value, path.c_str()));
        if (test::IsNativeBuild()) EXPECT_EQ(test::ReadFileBytes(path), c.after);
        EXPECT_EQ(test::ReadValue(path, c.readSection, c.readKey, "<none>"), c.readValue);
        EXPECT_EQ(test::ListFolder(folder), "out.ini") << "no temporary file is left behind";
    }
}

TEST(ProfileWrite, DeletingFromAMissingFileCreatesNothing) {
    std::string folder = test::NewTempFolder();
    std::string path = test::JoinPath(folder, "none.ini");
    EXPECT_TRUE(WritePrivateProfileStringA("S", "k", nullptr, path.c_str()));
    EXPECT_TRUE(WritePrivateProfileStringA("S", nullptr, nullptr, path.c_str()));
    EXPECT_EQ(test::ListFolder(folder), "");
}

TEST(ProfileWrite, FailuresWriteNothing) {
    std::string folder = test::NewTempFolder();
    EXPECT_FALSE(WritePrivateProfileStringA("S", "k", "v", ""));
    SetLastError(0);
    EXPECT_FALSE(
        WritePrivateProfileStringA("S", "k", "v", test::JoinPath(test::JoinPath(folder, "nodir"), "x.ini").c_str()));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PATH_NOT_FOUND));
    EXPECT_FALSE(WritePrivateProfileStringA("S", "k", "v", folder.c_str())) << "a folder is not a profile";
    EXPECT_EQ(test::ListFolder(folder), "");
}

// Wine as root writes a read-only file anyway; Windows refuses.
TEST(ProfileWrite, ReadOnlyFileIsLeftAlone) {
    if (!test::IsNativeBuild()) GTEST_SKIP() << "Wine running as root ignores the read-only attribute here";
    namespace fs = std::filesystem;
    std::string folder = test::NewTempFolder();
    std::string path = test::JoinPath(folder, "ro.ini");
    ASSERT_TRUE(test::WriteFileBytes(path, "[S]\r\nk=1\r\n"));
    fs::permissions(path, fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                    fs::perm_options::remove);
    SetLastError(0);
    EXPECT_FALSE(WritePrivateProfileStringA("S", "k", "2", path.c_str()));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
    EXPECT_EQ(test::ReadFileBytes(path), "[S]\r\nk=1\r\n");
    EXPECT_EQ(test::ListFolder(folder), "ro.ini");
    fs::permissions(path, fs::perms::owner_write, fs::perm_options::add);
}

TEST(ProfileWrite, ReplacementKeepsThePermissionsOfTheFile) {
    if (!test::IsNativeBuild()) GTEST_SKIP() << "POSIX permissions";
    namespace fs = std::filesystem;
    std::string path = test::JoinPath(test::NewTempFolder(), "mode.ini");
    ASSERT_TRUE(test::WriteFileBytes(path, "[S]\r\nk=1\r\n"));
    fs::permissions(path, fs::perms::owner_read | fs::perms::owner_write, fs::perm_options::replace);
    EXPECT_TRUE(WritePrivateProfileStringA("S", "k", "2", path.c_str()));
    EXPECT_EQ(fs::status(path).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
    // A file the write creates gets what any new file gets.
    std::string created = test::JoinPath(test::NewTempFolder(), "new.ini");
    std::string reference = test::JoinPath(test::NewTempFolder(), "reference");
    ASSERT_TRUE(test::WriteFileBytes(reference, ""));
    EXPECT_TRUE(WritePrivateProfileStringA("S", "k", "1", created.c_str()));
    EXPECT_EQ(fs::status(created).permissions() & fs::perms::all, fs::status(reference).permissions() & fs::perms::all);
}

// Where the folder takes no new file, the temporary file cannot be made
// beside the target, and the write fails: the file is never rewritten in
// place, where a crash would leave it torn. Root may write to any folder,
// so this holds for other users only.
TEST(ProfileWrite, UnwritableFolderLeavesTheFileAsItWas) {
#if defined(_WIN32)
    GTEST_SKIP() << "POSIX permissions";
#else
    if (geteuid() == 0) GTEST_SKIP() << "root writes to any folder";
    namespace fs = std::filesystem;
    std::string folder = test::NewTempFolder();
    std::string path = test::JoinPath(folder, "p.ini");
    ASSERT_TRUE(test::WriteFileBytes(path, "[S]\nk=1\n[T]\r\nt=2"));
    fs::permissions(folder, fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                    fs::perm_options::remove);
    EXPECT_FALSE(WritePrivateProfileStringA("S", "k", "changed", path.c_str()));
    fs::permissions(folder, fs::perms::owner_write, fs::perm_options::add);
    EXPECT_EQ(test::ReadFileBytes(path), "[S]\nk=1\n[T]\r\nt=2");
    EXPECT_EQ(test::ListFolder(folder), "p.ini");
#endif
}

// Wine damages values of 32767 characters or more; Windows and the native
// layer write 65534 characters whole.
TEST(ProfileWrite, LongValuesWriteAndReadWhole) {
    size_t length = test::IsNativeBuild() ? 65534 : 32000;
    std::string value(length, 'v');
    value[length - 1] = 'z';
    std::string path = test::JoinPath(test::NewTempFolder(), "long.ini");
    ASSERT_TRUE(test::WriteFileBytes(path, "[S]\r\nk=old\r\n[T]\r\nt=1\r\n"));
    EXPECT_TRUE(WritePrivateProfileStringA("S", "k", value.c_str(), path.c_str()));
    EXPECT_EQ(test::ReadValue(path, "S", "k", "<none>"), value);
    EXPECT_EQ(test::ReadValue(path, "T", "t", "<none>"), "1");
}

// The temporary file of a write has a short name of its own in the folder,
// so a file whose name is long is still replaced by a new file (a new
// inode), never rewritten in place.
TEST(ProfileWrite, ALongFileNameIsReplacedThroughATemporaryFile) {
#if defined(_WIN32)
    GTEST_SKIP() << "the native layer's write";
#else
    std::string folder = test::NewTempFolder();
    std::string name = std::string(246, 'p') + ".ini";
    std::string path = test::JoinPath(folder, name);
    ASSERT_TRUE(test::WriteFileBytes(path, "[S]\r\nk=1\r\n"));
    struct stat before, after;
    ASSERT_EQ(stat(path.c_str(), &before), 0);
    EXPECT_TRUE(WritePrivateProfileStringA("S", "k", "2", path.c_str()));
    ASSERT_EQ(stat(path.c_str(), &after), 0);
    EXPECT_NE(before.st_ino, after.st_ino) << "the file was rewritten in place";
    EXPECT_EQ(test::ReadFileBytes(path), "[S]\r\nk=2\r\n");
    EXPECT_EQ(test::ListFolder(folder), name);
#endif
}

// The layer's write replaces files as the libraries' writer does (the same
// code): what a killed write left beside the target, a file of the
// writer's temporary form last written more than 3 s before that nobody
// holds, is removed by the process's first write there; a younger one and
// a name of another form (also the older writers' "~VN7.000") stay. No lock file appears: the call takes no lock
// of the target, as Windows takes none.
TEST(ProfileWrite, NativeWriteRemovesLeftoversAsTheLibrariesWriterDoes) {
#if defined(_WIN32)
    GTEST_SKIP() << "the native layer's write";
#else
    namespace fs = std::filesystem;
    std::string folder = test::NewTempFolder();
    const std::string kOld[] = {test::TemporaryName("p.ini", 0), "~VN7.000", "~pp1a-1.tmp"};
    for (const std::string& name : kOld) {
        std::string at = test::JoinPath(folder, name);
        ASSERT_TRUE(test::WriteFileBytes(at, "[S]\r\nk=old\r\n"));
        fs::last_write_time(at, fs::last_write_time(at) - std::chrono::hours(1));
    }
    std::string young = test::TemporaryName("p.ini", 1);
    ASSERT_TRUE(test::WriteFileBytes(test::JoinPath(folder, young), "young"));
    std::string path = test::JoinPath(folder, "p.ini");
    ASSERT_TRUE(test::WriteFileBytes(path, "[S]\r\nk=1\r\n"));
    EXPECT_TRUE(WritePrivateProfileStringA("S", "k", "2", path.c_str()));
    EXPECT_EQ(test::ReadFileBytes(path), "[S]\r\nk=2\r\n");
    EXPECT_EQ(test::ListFolder(folder), "p.ini " + young + " ~VN7.000 ~pp1a-1.tmp");
#endif
}

TEST(ProfileWrite, BareNameMeansTheWindowsDirectory) {
    std::string path = test::JoinPath(test::WindowsDirectory(), "PLATFORMWRITE.INI");
    test::RemoveFile(path);
    EXPECT_TRUE(WritePrivateProfileStringA("S", "k", "v", "PLATFORMWRITE.INI"));
    EXPECT_EQ(test::ReadValue(path, "S", "k", "<none>"), "v");
    test::RemoveFile(path);
}

}  // namespace

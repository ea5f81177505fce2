// The writer in a folder that others can write: links planted at the
// target's name, at the interactions file's name and at the temporaries'
// names are never followed, and a replace keeps the target's rights. The
// links are made from the Unix side (under Wine through /bin/sh, which Wine
// starts as a Unix program), as another user of the folder would make them.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "runtime.h"
#include "runtime_files.h"
#include "support/handles.h"
#include "support/test_files.h"

namespace {

// The Unix path of a test path: under Wine from Wine's own mapping.
std::string UnixPath(const std::string& path) {
#if defined(_WIN32)
    typedef char*(__cdecl * UnixName)(const wchar_t*);
    static UnixName unixName = reinterpret_cast<UnixName>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleA("KERNEL32.DLL"), "wine_get_unix_file_name")));
    if (!unixName) return "";
    std::wstring wide(path.begin(), path.end());
    char* name = unixName(wide.c_str());
    if (!name) return "";
    std::string result = name;
    HeapFree(GetProcessHeap(), 0, name);
    return result;
#else
    return path;
#endif
}

// Runs a shell command on the Unix side; true when it exits with 0. Wine
// starts a Unix program but gives no handle that can be waited for, so the
// command leaves its exit code in a file of its own, looked for at most 30 s.
bool Unix(const std::string& command) {
#if defined(_WIN32)
    std::string marker = test::JoinPath(test::NewTempFolder(), "exit");
    std::string unixMarker = UnixPath(marker);
    if (unixMarker.empty()) return false;
    std::string line = "/bin/sh -c \"" + command + "; echo $? > '" + unixMarker + ".part' && mv '" + unixMarker +
                       ".part' '" + unixMarker + "'\"";
    STARTUPINFOA start = {};
    start.cb = sizeof start;
    PROCESS_INFORMATION process = {};
    if (!CreateProcessA(nullptr, &line[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &start, &process))
        return false;
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    for (int waited = 0; waited < 3000 && !test::FileExists(marker); ++waited) Sleep(10);
    std::string code = test::ReadFileBytes(marker);
    test::RemoveFile(marker);
    return code == "0\n";
#else
    return std::system(command.c_str()) == 0;
#endif
}

// The mode and owner of a file as the Unix side sees it, "-" when missing.
std::string UnixFacts(const std::string& path) {
    std::string facts = test::JoinPath(test::NewTempFolder(), "facts");
    std::string unixPath = UnixPath(path);
    if (!Unix("stat -c '%a %u:%g %F' '" + unixPath + "' > '" + UnixPath(facts) + "' 2>/dev/null || echo - > '" +
              UnixPath(facts) + "'"))
        return "?";
    std::string text = test::ReadFileBytes(facts);
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
    return text;
}

class HostileFolder : public ::testing::Test {
  protected:
    void SetUp() override {
        folder = test::NewTempFolder();
        elsewhere = test::NewTempFolder();
        ASSERT_FALSE(UnixPath(folder).empty());
    }
    void TearDown() override {
        std::error_code error;
        std::filesystem::remove_all(folder, error);
        std::filesystem::remove_all(elsewhere, error);
    }
    // A link at `name` in the folder to `to` (a Unix path).
    void Link(const std::string& name, const std::string& to) {
        ASSERT_TRUE(Unix("ln -s '" + UnixPath(to) + "' '" + UnixPath(test::JoinPath(folder, name)) + "'"));
    }
    std::string folder, elsewhere;
};

// A target that is a link is not written, neither through the link nor by
// a copy of what it leads to put in its place: the write fails and says
// why, the linked file and the link stay as they were.
TEST_F(HostileFolder, ATargetThatIsALinkIsNotWrittenAndWhatItLeadsToStays) {
    std::string secret = test::JoinPath(elsewhere, "private.ini");
    ASSERT_TRUE(test::WriteFileBytes(secret, "[Core]\r\nScore=secret\r\n"));
    ASSERT_TRUE(Unix("chmod 600 '" + UnixPath(secret) + "'"));
    Link("L.OUT", secret);
    std::string target = test::JoinPath(folder, "L.OUT");
    struct Write {
        const char* what;
        bool (*call)(const std::string& path);
    };
    const Write writes[] = {
        {"set a key", [](const std::string& path) { return ProfileSetKey(path.c_str(), "Core", "Score", "9"); }},
        {"replace a section",
         [](const std::string& path) { return ProfileReplaceSection(path.c_str(), "Core", "Score=9", 7); }},
        {"replace the file", [](const std::string& path) { return FileReplaceContent(path.c_str(), "x", 1); }},
    };
    for (const Write& write : writes) {
        SetLastError(0);
        EXPECT_FALSE(write.call(target)) << write.what;
        EXPECT_EQ(std::string(WriteFailureCause(GetLastError())), "it is a link, which is not written through")
            << write.what;
        EXPECT_EQ(test::ReadFileBytes(secret), "[Core]\r\nScore=secret\r\n") << write.what;
        EXPECT_EQ(UnixFacts(secret).substr(0, 4), "600 ") << write.what;
        EXPECT_NE(UnixFacts(target).find("symbolic link"), std::string::npos) << write.what;
    }
}

// The writer's own last file, moved away after its writes and linked to
// from its name, is refused as any link: the Windows build's read of the
// file this process last put there skips the look at the name, and must
// not take the link for that file.
TEST_F(HostileFolder, ALinkToTheWritersOwnLastFileIsRefusedAsAnyLink) {
    std::string target = test::JoinPath(folder, "L.OUT");
    ASSERT_TRUE(ProfileSetKey(target.c_str(), "Core", "Score", "1"));
    ASSERT_TRUE(ProfileSetKey(target.c_str(), "Core", "Score", "2"));
    std::string moved = test::JoinPath(elsewhere, "L.OUT");
    std::string before = test::ReadFileBytes(target);
    ASSERT_NE(before.find("Score=2"), std::string::npos);
    ASSERT_TRUE(Unix("mv '" + UnixPath(target) + "' '" + UnixPath(moved) + "'"));
    Link("L.OUT", moved);
    SetLastError(0);
    EXPECT_FALSE(ProfileSetKey(target.c_str(), "Core", "Score", "3"));
    EXPECT_EQ(std::string(WriteFailureCause(GetLastError())), "it is a link, which is not written through");
    EXPECT_EQ(test::ReadFileBytes(moved), before);
    EXPECT_NE(UnixFacts(target).find("symbolic link"), std::string::npos);
}

// The interactions file's records go to the file at its name alone: a link
// there, to a file or to nowhere, is refused, and the file it leads to is
// neither appended to nor made.
TEST_F(HostileFolder, RecordsAreNeitherAppendedNorMadeThroughALink) {
    std::string other = test::JoinPath(elsewhere, "other.csv");
    ASSERT_TRUE(test::WriteFileBytes(other, "\"theirs\"\r\n"));
    Link("I.CSV", other);
    std::string missing = test::JoinPath(elsewhere, "missing.csv");
    Link("J.CSV", missing);
    for (const char* name : {"I.CSV", "J.CSV"}) {
        bool created = true;
        SetLastError(0);
        HANDLE file = RecordFileOpen(test::JoinPath(folder, name).c_str(), &created);
        EXPECT_EQ(file, INVALID_HANDLE_VALUE) << name;
        if (file != INVALID_HANDLE_VALUE) {
            RecordFileAppend(file, test::JoinPath(folder, name).c_str(), "\"ours\"\r\n", 8);
            CloseHandle(file);
        }
        EXPECT_EQ(std::string(WriteFailureCause(GetLastError())), "it is a link, which is not written through") << name;
    }
    EXPECT_EQ(test::ReadFileBytes(other), "\"theirs\"\r\n");
    EXPECT_FALSE(test::FileExists(missing));
    // A plain file at the name is opened, and a missing one made, as before.
    bool created = false;
    HANDLE made = RecordFileOpen(test::JoinPath(folder, "K.CSV").c_str(), &created);
    ASSERT_NE(made, INVALID_HANDLE_VALUE);
    EXPECT_TRUE(created);
    CloseHandle(made);
    HANDLE opened = RecordFileOpen(test::JoinPath(folder, "K.CSV").c_str(), &created);
    ASSERT_NE(opened, INVALID_HANDLE_VALUE);
    EXPECT_FALSE(created);
    CloseHandle(opened);
}

// A link at one of the target's temporary names is never taken for what a
// killed write left: neither it nor the old file it leads to is removed
// (Wine's DeleteFileA of such a link removes the file it leads to), and
// the write itself goes through another name.
TEST_F(HostileFolder, ALinkAtATemporaryNameIsNoLeftoverAndWhatItLeadsToStays) {
    std::string victim = test::JoinPath(elsewhere, "victim");
    ASSERT_TRUE(test::WriteFileBytes(victim, "keep me"));
    std::filesystem::last_write_time(victim, std::filesystem::last_write_time(victim) - std::chrono::hours(1));
    Link(test::TemporaryName("out.ini", 0), victim);
    Link(test::TemporaryName("out.ini", 1), test::JoinPath(elsewhere, "nowhere"));
    std::string target = test::JoinPath(folder, "out.ini");
    ASSERT_TRUE(ProfileSetKey(target.c_str(), "Core", "Score", "1"));
    EXPECT_EQ(test::ReadValue(target, "Core", "Score"), "1");
    EXPECT_EQ(test::ReadFileBytes(victim), "keep me");
    EXPECT_FALSE(test::FileExists(test::JoinPath(elsewhere, "nowhere")));
    EXPECT_NE(UnixFacts(target).find("regular"), std::string::npos);
}

// A replace keeps the target's permissions, owner and group (natively; the
// process runs as root here or changes nothing it may not), and a new file
// gets what a new file of the process gets. Under Wine a file's Unix mode
// cannot be set through the Windows API, so this is the native build's.
TEST_F(HostileFolder, AReplaceKeepsTheTargetsRightsAndANewFileGetsTheProcesssOwn) {
#if defined(_WIN32)
    GTEST_SKIP() << "Wine gives a replaced file the mode of a new file";
#else
    bool root = geteuid() == 0;
    struct Case {
        const char* mode;
        const char* owner;  // chowned to, when root
    };
    const Case cases[] = {{"600", "4321:4321"}, {"640", "4321:4322"}, {"664", "0:4323"}, {"644", "0:0"}};
    for (const Case& c : cases) {
        std::string target = test::JoinPath(folder, std::string("m") + c.mode + ".ini");
        ASSERT_TRUE(test::WriteFileBytes(target, "[Core]\r\nScore=1\r\n"));
        ASSERT_TRUE(Unix(std::string("chmod ") + c.mode + " '" + target + "'"));
        if (root) ASSERT_TRUE(Unix(std::string("chown ") + c.owner + " '" + target + "'"));
        std::string before = UnixFacts(target);
        ASSERT_TRUE(ProfileSetKey(target.c_str(), "Core", "Score", "2")) << c.mode;
        EXPECT_EQ(test::ReadValue(target, "Core", "Score"), "2");
        EXPECT_EQ(UnixFacts(target), before) << c.mode;
        std::string body = "Score=3";
        ASSERT_TRUE(ProfileReplaceSection(target.c_str(), "Core", body.data(), body.size())) << c.mode;
        EXPECT_EQ(UnixFacts(target), before) << c.mode;
        // The interactions file's widening rewrite replaces it so.
        ASSERT_TRUE(FileReplaceContent(target.c_str(), "\"a\",\"b\"\r\n", 9)) << c.mode;
        EXPECT_EQ(UnixFacts(target), before) << c.mode;
    }
    mode_t mask = umask(022);
    umask(mask);
    std::string fresh = test::JoinPath(folder, "new.ini");
    ASSERT_TRUE(ProfileSetKey(fresh.c_str(), "Core", "Score", "1"));
    char expected[8];
    snprintf(expected, sizeof expected, "%o ", 0666 & ~mask);
    EXPECT_EQ(UnixFacts(fresh).substr(0, 4), expected);
    EXPECT_EQ(UnixFacts(fresh).substr(4, std::to_string(geteuid()).size()), std::to_string(geteuid()));
#endif
}

// Under Wine a replace never widens who may read the file: a target that
// grants others nothing (mode 0600, 0640, 0660 set from the Unix side)
// comes out with no bits for others. Wine maps the owner's entry to the
// user and group bits together, less its mask (022 here): 0600 and 0640
// become 0640, 0660 loses the group's write (0640). A target others may
// read comes out 0644, as before.
// Natively the test above checks that the mode is kept exactly.
TEST_F(HostileFolder, AReplaceUnderWineNeverWidensWhoMayReadTheFile) {
    if (test::IsNativeBuild()) GTEST_SKIP() << "natively the mode is kept as it is";
    struct Case {
        const char* mode;
        const char* after;  // the mode Wine gives the new file
    };
    const Case cases[] = {{"600", "640"}, {"640", "640"}, {"660", "640"}, {"644", "644"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        std::string target = test::JoinPath(folder, std::string("w") + c.mode + ".ini");
        ASSERT_TRUE(test::WriteFileBytes(target, "[Core]\r\nScore=1\r\n"));
        ASSERT_TRUE(Unix(std::string("chmod ") + c.mode + " '" + UnixPath(target) + "'"));
        ASSERT_TRUE(ProfileSetKey(target.c_str(), "Core", "Score", "2"));
        EXPECT_EQ(test::ReadValue(target, "Core", "Score"), "2");
        std::string facts = UnixFacts(target);
        EXPECT_EQ(facts.substr(0, facts.find(' ')), c.after) << facts;
        // The interactions file's widening rewrite replaces it so too.
        ASSERT_TRUE(FileReplaceContent(target.c_str(), "\"a\",\"b\"\r\n", 9));
        facts = UnixFacts(target);
        EXPECT_EQ(facts.substr(0, facts.find(' ')), c.after) << facts;
    }
}

// The layer's own opens make nothing through a link to nowhere: a new file
// (CREATE_NEW) and an open that creates a missing file (OPEN_ALWAYS, as the
// lock files are opened) refuse the name, and nothing appears where the
// link leads.
TEST_F(HostileFolder, NoOpenCreatesAFileThroughALinkToNowhere) {
    std::string missing = test::JoinPath(elsewhere, "made");
    Link("dangling", missing);
    std::string at = test::JoinPath(folder, "dangling");
    for (DWORD disposition : {static_cast<DWORD>(CREATE_NEW), static_cast<DWORD>(OPEN_ALWAYS)}) {
        HANDLE file = CreateFileA(at.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, disposition,
                                  FILE_ATTRIBUTE_NORMAL, nullptr);
        if (test::IsNativeBuild() || disposition == CREATE_NEW) EXPECT_EQ(file, INVALID_HANDLE_VALUE) << disposition;
        if (file != INVALID_HANDLE_VALUE) CloseHandle(file);
        if (test::IsNativeBuild() || disposition == CREATE_NEW) EXPECT_FALSE(test::FileExists(missing)) << disposition;
        test::RemoveFile(missing);
    }
}

}  // namespace

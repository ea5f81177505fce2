// The profile writer of both builds: which bytes "set this key" and
// "replace this section" change, that a file is replaced whole or not at
// all (every failing call of a write, on long paths too), that a taken
// temporary name is never deleted, that the target's lock is waited for a
// bounded time and shared with a caller's hold, that a read-only file
// stays, and that the platform's GetPrivateProfileStringA sees every write
// at once.
#include <gtest/gtest.h>

#include <chrono>
#include <atomic>
#include <filesystem>
#include <set>
#include <thread>
#include <string>
#include <vector>

#if !defined(_WIN32)
#include <signal.h>
#endif

#include "runtime.h"
#include "platform/runtime/profile_parser.h"
#include "runtime_files.h"
#include "target_lock.h"
#include "file_call_fault.h"
#include "support/child_process.h"
#include "support/handles.h"
#include "support/test_files.h"

namespace {

using test::ReadValue;

FILETIME LastWriteTime(const std::string& path) {
    FILETIME time = {0, 0};
    HANDLE file = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return time;
    GetFileTime(file, nullptr, nullptr, &time);
    CloseHandle(file);
    return time;
}

int CompareFileTimes(const FILETIME& a, const FILETIME& b) {
    unsigned long long x = static_cast<unsigned long long>(a.dwHighDateTime) << 32 | a.dwLowDateTime;
    unsigned long long y = static_cast<unsigned long long>(b.dwHighDateTime) << 32 | b.dwLowDateTime;
    return x < y ? -1 : x > y ? 1 : 0;
}

class ProfileWriter : public ::testing::Test {
  protected:
    std::string folder = test::NewTempFolder();
    std::string path = test::JoinPath(folder, "out.ini");

    std::string SetKey(const std::string& before, const char* section, const char* key, const char* value) {
        test::RemoveFile(path);
        if (!before.empty()) EXPECT_TRUE(test::WriteFileBytes(path, before));
        EXPECT_TRUE(ProfileSetKey(path.c_str(), section, key, value));
        return test::ReadFileBytes(path);
    }
    std::string Replace(const std::string& before, const char* section, const std::string& body) {
        test::RemoveFile(path);
        if (!before.empty()) EXPECT_TRUE(test::WriteFileBytes(path, before));
        EXPECT_TRUE(ProfileReplaceSection(path.c_str(), section, body.data(), body.size()));
        return test::ReadFileBytes(path);
    }
};

TEST_F(ProfileWriter, SetKeyChangesOneLineOrAddsTheKeyOrTheSection) {
    struct Case {
        const char* name;
        const char* before;
        const char* section;
        const char* key;
        const char* value;
        const char* after;
    };
    const Case cases[] = {
        {"first match, spelling of the file kept", "[core]\r\n  SCORE = 1 \r\nscore=2\r\n", "Core", "score", "90",
         "[core]\r\nSCORE=90\r\nscore=2\r\n"},
        {"blank lines and spacing elsewhere stay", "[A]\r\n\r\nx =  1\r\n\r\n[Core]\nScore=1\n\n[B]\r\n", "Core",
         "Score", "  2", "[A]\r\n\r\nx =  1\r\n\r\n[Core]\nScore=2\n\n[B]\r\n"},
        {"new key behind the section's last non-blank line", "[Core]\r\na=1\r\n\r\n[B]\r\nb=2", "Core", "Time", "5",
         "[Core]\r\na=1\r\nTime=5\r\n\r\n[B]\r\nb=2"},
        {"last line without a line break", "[Core]\r\na=1", "Core", "b", "2", "[Core]\r\na=1\r\nb=2\r\n"},
        {"new section at the end", "[A]\r\na=1\r\n", "Core", "Score", "3", "[A]\r\na=1\r\n[Core]\r\nScore=3\r\n"},
        {"new section after a last line without break", "[A]\r\na=1", "Core", "Score", "3",
         "[A]\r\na=1\r\n[Core]\r\nScore=3\r\n"},
        {"new file", "", "Core", "Score", "3", "[Core]\r\nScore=3\r\n"},
        // A line whose first non-blank character is "[" is a header: the key
        // below it is not in [Core], and the new key goes above it.
        {"indented header ends the section", "[Core]\r\na=1\r\n  [X]\r\nScore=1\r\n", "Core", "Score", "2",
         "[Core]\r\na=1\r\nScore=2\r\n  [X]\r\nScore=1\r\n"},
        {"unclosed header ends the section", "[Core]\r\na=1\r\n[x\r\nScore=1\r\n", "Core", "Score", "2",
         "[Core]\r\na=1\r\nScore=2\r\n[x\r\nScore=1\r\n"},
        {"indented header is found", "  [ Core ]\r\nScore=1\r\n", "core", "score", "2", "  [ Core ]\r\nScore=2\r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(SetKey(c.before, c.section, c.key, c.value), c.after);
        EXPECT_EQ(test::ListFolder(folder), "out.ini out.ini.lck");
    }
}

TEST_F(ProfileWriter, ReplaceSectionReplacesTheWholeBodyUpToTheNextHeaderLine) {
    struct Case {
        const char* name;
        const char* before;
        const char* body;
        const char* after;
    };
    const Case cases[] = {
        {"between two sections", "[Core]\r\na=1\r\n[Core_Lesson]\r\nold\r\n\r\nmore\r\n[B]\r\nb=2\r\n", "new\r\nx",
         "[Core]\r\na=1\r\n[Core_Lesson]\r\nnew\r\nx\r\n[B]\r\nb=2\r\n"},
        {"last section", "[Core]\r\na=1\r\n[core_lesson]\r\nold\r\n", "new", "[Core]\r\na=1\r\n[Core_Lesson]\r\nnew"},
        {"up to an indented header", "[Core_Lesson]\r\nold\r\n  [X]\r\nx=1", "new",
         "[Core_Lesson]\r\nnew\r\n  [X]\r\nx=1"},
        {"up to an unclosed header", "[Core_Lesson]\r\nold\n[x\nx=1", "new", "[Core_Lesson]\r\nnew\n[x\nx=1"},
        {"empty body", "[Core_Lesson]\r\n[B]\r\n", "new", "[Core_Lesson]\r\nnew\r\n[B]\r\n"},
        {"missing section", "[Core]\r\na=1\r\n", "new", "[Core]\r\na=1\r\n\r\n[Core_Lesson]\r\nnew"},
        {"new file", "", "new", "[Core_Lesson]\r\nnew"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Replace(c.before, "Core_Lesson", c.body), c.after);
        EXPECT_EQ(test::ListFolder(folder), "out.ini out.ini.lck");
    }
}

// The new content goes out gathered in blocks of up to 64 KiB, long pieces
// from where they lie: files around and well past that size, with the edit
// at either end of a block, come out byte for byte.
// An edit of a section by what it holds: the edit is handed the old
// file's text and the section found in it, and its pieces become the body;
// an edit that refuses leaves the file as it was.
struct Appending {
    std::string seenBody;
    bool seenExists = false;
    bool refuse = false;
};

bool AppendLine(const profile::Text& text, bool exists, const profile::Section& found, profile::Piece* pieces,
                size_t* count, void* context) {
    Appending* edit = static_cast<Appending*>(context);
    size_t end = profile::ReplacedSectionEnd(text, found);
    edit->seenBody = found.found ? std::string(text.bytes + found.bodyStart, end - found.bodyStart) : "";
    edit->seenExists = exists;
    *count = 0;
    if (!edit->seenBody.empty()) {
        pieces[(*count)++] = profile::Piece{text.bytes + found.bodyStart, end - found.bodyStart};
        pieces[(*count)++] = profile::Piece{"\r\n", 2};
    }
    pieces[(*count)++] = profile::Piece{"new=1", 5};
    return !edit->refuse;
}

TEST_F(ProfileWriter, EditSectionBuildsTheBodyFromTheOldOneOrLeavesTheFile) {
    struct Case {
        const char* before;  // null: no file
        bool refuse;
        const char* body;   // what the edit is handed
        const char* after;  // null: as before
    } cases[] = {
        {"[A]\r\nx=1\r\n[S]\r\nold=1\r\n[B]\r\ny=2\r\n", false, "old=1",
         "[A]\r\nx=1\r\n[S]\r\nold=1\r\nnew=1\r\n[B]\r\ny=2\r\n"},
        // A missing section is appended after a CR LF, as ProfileReplaceSection appends it.
        {"[A]\r\nx=1\r\n", false, "", "[A]\r\nx=1\r\n\r\n[S]\r\nnew=1"},
        {nullptr, false, "", "[S]\r\nnew=1"},
        // At the end of the file the body holds its last line break.
        {"[S]\r\nold=1\r\n", true, "old=1\r\n", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.before ? c.before : "(no file)");
        test::RemoveFile(path);
        if (c.before) ASSERT_TRUE(test::WriteFileBytes(path, c.before));
        Appending edit;
        edit.refuse = c.refuse;
        EXPECT_EQ(ProfileEditSection(path.c_str(), "S", AppendLine, &edit), !c.refuse);
        EXPECT_EQ(edit.seenBody, c.body);
        EXPECT_EQ(edit.seenExists, c.before != nullptr);
        if (c.after) EXPECT_EQ(test::ReadFileBytes(path), c.after);
        else EXPECT_EQ(test::ReadFileBytes(path), c.before);
    }
}

TEST_F(ProfileWriter, LargeFilesComeOutWholeAroundTheWriteBlockSize) {
    const size_t block = 64 * 1024;
    auto filler = [](size_t bytes) {
        std::string lines;
        for (int n = 0; lines.size() < bytes; ++n) lines += "k" + std::to_string(n) + "=some value of a key\r\n";
        lines.resize(bytes - 2);
        return lines + "\r\n";
    };
    for (size_t before : {size_t{100}, block - 20, block - 9, block, block + 1, 3 * block + 5}) {
        SCOPED_TRACE(before);
        // The key sits right behind `before` bytes, then a long tail.
        std::string head = "[Big]\r\n" + filler(before);
        std::string tail = "[Rest]\r\n" + filler(block + 7);
        std::string file = head + "Score=1\r\n" + tail;
        EXPECT_EQ(SetKey(file, "Big", "Score", "22"), head + "Score=22\r\n" + tail);
        // A body as long as the rest replaces a section; the line break that
        // ended the old body stays before the next header.
        std::string body = filler(before + 3);
        EXPECT_EQ(Replace(head + tail, "Rest", body), head + "[Rest]\r\n" + body);
        EXPECT_EQ(Replace(file, "Big", body), "[Big]\r\n" + body + "\r\n" + tail);
        EXPECT_EQ(test::ListFolder(folder), "out.ini out.ini.lck");
    }
}

TEST_F(ProfileWriter, FailuresLeaveTheOldFileAndNoOtherFile) {
    // A folder where the file should be, a missing folder, no path.
    std::string missing = test::JoinPath(test::JoinPath(folder, "none"), "x.ini");
    EXPECT_FALSE(ProfileSetKey(folder.c_str(), "S", "k", "v"));
    EXPECT_FALSE(ProfileSetKey(missing.c_str(), "S", "k", "v"));
    EXPECT_FALSE(ProfileSetKey("", "S", "k", "v"));
    EXPECT_FALSE(ProfileReplaceSection(folder.c_str(), "S", "b", 1));
    EXPECT_FALSE(ProfileReplaceSection(missing.c_str(), "S", "b", 1));
    EXPECT_FALSE(FileReplaceContent(folder.c_str(), "a", 1));
    EXPECT_EQ(test::ListFolder(folder), "");
}

// Windows refuses to replace a read-only file; Wine running as root would
// replace it, and the writer refuses it itself.
TEST_F(ProfileWriter, ReadOnlyFileStaysUnchanged) {
    namespace fs = std::filesystem;
    const std::string before = "[Core]\r\nScore=1\r\n";
    ASSERT_TRUE(test::WriteFileBytes(path, before));
    fs::permissions(path, fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                    fs::perm_options::remove);
    ASSERT_NE(GetFileAttributesA(path.c_str()) & FILE_ATTRIBUTE_READONLY, 0u);
    EXPECT_FALSE(ProfileSetKey(path.c_str(), "Core", "Score", "2"));
    EXPECT_FALSE(ProfileReplaceSection(path.c_str(), "Core", "x", 1));
    EXPECT_FALSE(FileReplaceContent(path.c_str(), "x", 1));
    EXPECT_EQ(test::ReadFileBytes(path), before);
    EXPECT_NE(GetFileAttributesA(path.c_str()) & FILE_ATTRIBUTE_READONLY, 0u) << "the file lost its read-only flag";
    EXPECT_EQ(test::ListFolder(folder), "out.ini out.ini.lck");
    fs::permissions(path, fs::perms::owner_write, fs::perm_options::add);
}

// Windows (and Wine) cache profiles by name and tell a changed file by its
// last-write time; two writes within one tick of the file system's clock
// must still both be seen.
TEST_F(ProfileWriter, AReadRightAfterEachWriteSeesTheNewValue) {
    ASSERT_TRUE(test::WriteFileBytes(path, "[Core]\r\nScore=start\r\n"));
    EXPECT_EQ(ReadValue(path, "Core", "Score"), "start");
    int stale = 0;
    for (int i = 0; i < 300; ++i) {
        std::string value = std::to_string(i);
        if (i % 2) {
            ASSERT_TRUE(ProfileSetKey(path.c_str(), "Core", "Score", value.c_str()));
        } else {
            std::string body = "Score=" + value;
            ASSERT_TRUE(ProfileReplaceSection(path.c_str(), "Core", body.data(), body.size()));
        }
        if (ReadValue(path, "Core", "Score") != value) ++stale;
    }
    EXPECT_EQ(stale, 0) << "reads that saw an older value";

    // Whatever the clocks say, each write gives the file a later last-write
    // time than the file had: here the old file's time lies a day ahead.
    FILETIME ahead = LastWriteTime(path);
    unsigned long long day = 24ull * 3600 * 10000000;
    unsigned long long later =
        (static_cast<unsigned long long>(ahead.dwHighDateTime) << 32 | ahead.dwLowDateTime) + day;
    ahead = {static_cast<DWORD>(later), static_cast<DWORD>(later >> 32)};
    {
        HANDLE file = CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                                  FILE_ATTRIBUTE_NORMAL, nullptr);
        ASSERT_NE(file, INVALID_HANDLE_VALUE);
        ASSERT_TRUE(SetFileTime(file, nullptr, nullptr, &ahead));
        CloseHandle(file);
    }
    for (int i = 0; i < 3; ++i) {
        ASSERT_TRUE(ProfileSetKey(path.c_str(), "Core", "Score", "again"));
        FILETIME now = LastWriteTime(path);
        EXPECT_GT(CompareFileTimes(now, ahead), 0) << "write " << i;
        ahead = now;
    }
}

TEST_F(ProfileWriter, BareNamesAreFilesOfTheWindowsDirectory) {
    struct Case {
        const char* name;
        bool bare;
    };
    const Case cases[] = {{"LESSON.OUT", true},
                          {"C:LESSON.OUT", false},
                          {"out\\LESSON.OUT", false},
                          {"out/LESSON.OUT", false},
                          {"C:\\x\\LESSON.OUT", false}};
    std::string windows = test::WindowsDirectory();
    for (const Case& c : cases) {
        HGLOBAL block = ProfileFilePath(c.name);
        ASSERT_NE(block, nullptr);
        std::string path = static_cast<const char*>(GlobalLock(block));
        GlobalUnlock(block);
        GlobalFree(block);
        EXPECT_EQ(path, c.bare ? windows + (windows.back() == '\\' ? "" : "\\") + c.name : std::string(c.name));
    }
    EXPECT_EQ(ProfileFilePath(""), nullptr);
}

// The folder's listing without its lock files, which stay empty.
std::string FilesBesideLocks(const std::string& folder) {
    std::string listing = test::ListFolder(folder), kept;
    size_t at = 0;
    while (at < listing.size()) {
        size_t end = listing.find(' ', at);
        if (end == std::string::npos) end = listing.size();
        std::string name = listing.substr(at, end - at);
        at = end + 1;
        if (name.size() > 4 && name.compare(name.size() - 4, 4, ".lck") == 0) {
            EXPECT_EQ(test::ReadFileBytes(test::JoinPath(folder, name)), "") << name;
            continue;
        }
        kept += (kept.empty() ? "" : " ") + name;
    }
    return kept;
}

// The test seam: the n-th call of one kind fails.
int armedKind = -1;
long armedAt = 0, seenCalls = 0, failedCalls = 0;
std::vector<std::string>* renameListing = nullptr;
std::string renameFolder;

bool FailNth(FileCall call) {
    if (call == kFileCallRename && renameListing) renameListing->push_back(test::ListFolder(renameFolder));
    if (call != armedKind) return false;
    if (++seenCalls != armedAt) return false;
    ++failedCalls;
    return true;
}

struct SeamGuard {
    SeamGuard() { FileCallFault = FailNth; }
    ~SeamGuard() {
        FileCallFault = nullptr;
        armedKind = -1;
        renameListing = nullptr;
    }
};

// The long names: 250 characters natively; under Wine a path just short of
// MAX_PATH, the limit of its ANSI calls.
std::string LongPath(const std::string& folder) {
    if (test::IsNativeBuild()) return test::JoinPath(folder, std::string(246, 'L') + ".OUT");
    size_t room = MAX_PATH - 1 - folder.size() - 1;
    return test::JoinPath(folder, std::string(room - 4, 'L') + ".OUT");
}

TEST_F(ProfileWriter, EveryFailingCallLeavesTheOldFileOrTheNewOneAndNoOtherFile) {
    SeamGuard seam;
    const std::string before = "[Core]\r\nScore=1\r\n\r\n[Core_Lesson]\r\nold body\r\n[Other]\r\nx=1\r\n";
    const std::string body = "new body\r\n\r\nline 2";
    for (const std::string& target : {path, LongPath(folder)}) {
        SCOPED_TRACE(target.size());
        std::string name = std::filesystem::path(target).filename().string();
        // The files after each write, without faults; each write starts from
        // the file the one before it left.
        std::vector<std::string> after;
        ASSERT_TRUE(test::WriteFileBytes(target, before));
        ASSERT_TRUE(ProfileSetKey(target.c_str(), "Core", "Score", "2"));
        after.push_back(test::ReadFileBytes(target));
        ASSERT_TRUE(ProfileReplaceSection(target.c_str(), "Core_Lesson", body.data(), body.size()));
        after.push_back(test::ReadFileBytes(target));
        ASSERT_TRUE(FileReplaceContent(target.c_str(), "whole", 5));
        after.push_back("whole");
        int faults = 0;
        for (int kind = 0; kind < kFileCallKinds; ++kind) {
            for (long nth = 1;; ++nth) {
                long reached = 0;
                for (int write = 0; write < 3; ++write) {
                    const std::string& start = write == 0 ? before : after[write - 1];
                    ASSERT_TRUE(test::WriteFileBytes(target, start));
                    armedKind = kind;
                    armedAt = nth;
                    seenCalls = failedCalls = 0;
                    bool stored = write == 0 ? ProfileSetKey(target.c_str(), "Core", "Score", "2")
                                  : write == 1
                                      ? ProfileReplaceSection(target.c_str(), "Core_Lesson", body.data(), body.size())
                                      : FileReplaceContent(target.c_str(), "whole", 5);
                    armedKind = -1;
                    std::string now = test::ReadFileBytes(target);
                    // The target lock's calls come first (the open of the
                    // lock file, the lock); one that fails never drops the
                    // write, which goes on without the lock. The temporary's
                    // lock after them is the writer's own.
                    bool dropped = failedCalls != 0 && !(kind == kFileCallLock && nth <= 2);
                    EXPECT_EQ(stored, !dropped) << "kind " << kind << " call " << nth;
                    EXPECT_EQ(now, dropped ? start : after[write])
                        << "kind " << kind << " call " << nth << " write " << write;
                    EXPECT_EQ(FilesBesideLocks(folder), name) << "kind " << kind << " call " << nth;
                    faults += static_cast<int>(failedCalls);
                    if (seenCalls > reached) reached = seenCalls;
                }
                if (reached < nth) break;  // no write reached the armed call
            }
        }
        EXPECT_GT(faults, 3 * kFileCallKinds - 3) << "faults injected";
        printf("target of %zu characters: %d faults injected, every one survived with the old file whole\n",
               target.size(), faults);
        test::RemoveFile(target);
    }
}

// A name that is taken is never deleted, whatever holds it: a file that is
// not ours stays as it was and the write takes the next slot; a write that
// finds every slot taken fails, says why and keeps the old file. Names of
// the older form (the writer's process id and a count) stay too.
TEST_F(ProfileWriter, TakenTemporaryNamesAreLeftAloneAndTheNextNameIsTaken) {
    ASSERT_TRUE(ProfileSetKey(path.c_str(), "Core", "Learn", "1"));
    const std::string foreign = "a file that is not the writer's";
    std::vector<std::string> olderNames = {"~VN11219.T0", "~VN11219.T1", "~VN7.000"};
    for (const std::string& older : olderNames)
        ASSERT_TRUE(test::WriteFileBytes(test::JoinPath(folder, older), foreign));

    std::string first = test::TemporaryName("out.ini", 0);
    EXPECT_LE(first.size(), 15u) << first;
    ASSERT_TRUE(test::WriteFileBytes(test::JoinPath(folder, first), foreign));
    ASSERT_TRUE(ProfileSetKey(path.c_str(), "Core", "Score", "2"));
    EXPECT_EQ(ReadValue(path, "Core", "Score"), "2");
    EXPECT_EQ(test::ReadFileBytes(test::JoinPath(folder, first)), foreign);
    for (const std::string& older : olderNames) EXPECT_EQ(test::ReadFileBytes(test::JoinPath(folder, older)), foreign);
    test::RemoveFile(test::JoinPath(folder, first));

    // Folders at every slot.
    std::vector<std::string> folders;
    for (unsigned slot = 0; slot < 256; ++slot) {
        folders.push_back(test::JoinPath(folder, test::TemporaryName("out.ini", slot)));
        ASSERT_TRUE(CreateDirectoryA(folders.back().c_str(), nullptr)) << folders.back();
    }
    std::string before = test::ReadFileBytes(path);
    SetLastError(0);
    EXPECT_FALSE(ProfileSetKey(path.c_str(), "Core", "Score", "3"));
    EXPECT_EQ(std::string(WriteFailureCause(GetLastError())), "no temporary file could be made beside it");
    EXPECT_EQ(test::ReadFileBytes(path), before);
    for (const std::string& made : folders) {
        EXPECT_NE(GetFileAttributesA(made.c_str()) & FILE_ATTRIBUTE_DIRECTORY, 0u) << made;
        RemoveDirectoryA(made.c_str());
    }
    // The slots are free again.
    EXPECT_TRUE(ProfileSetKey(path.c_str(), "Core", "Score", "4"));
    EXPECT_EQ(ReadValue(path, "Core", "Score"), "4");
    for (const std::string& older : olderNames) test::RemoveFile(test::JoinPath(folder, older));
}

// The lock: a writer that finds it taken waits for it at most the bound,
// then writes without it (the new file moved in whole); a writer given the
// hold of the same target works under it at once, and the lock file stays
// empty.
TEST_F(ProfileWriter, ATakenLockIsWaitedForAtMostItsBoundAndAHoldIsSharedWithTheWriter) {
    const DWORD kWait = 300;
    ASSERT_TRUE(test::WriteFileBytes(path, "[Core]\r\nScore=1\r\n"));
    {
        TargetLock hold(path.c_str());
        ASSERT_TRUE(hold.Held());
        EXPECT_EQ(hold.Unheld(), nullptr);
        EXPECT_TRUE(hold.Covers(path.c_str()));
        EXPECT_FALSE(hold.Covers((path + "x").c_str()));
        // Under the hold, through it.
        EXPECT_TRUE(ProfileSetKey(path.c_str(), "Core", "Score", "2", &hold));
        std::string body = "x=1";
        EXPECT_TRUE(ProfileReplaceSection(path.c_str(), "Other", body.data(), body.size(), &hold));
        EXPECT_TRUE(FileReplaceContent((path + ".2").c_str(), "y", 1, &hold)) << "a hold of another target";

        // Without it: another handle of the lock file, which conflicts
        // within one process as between two. The write waits the bound,
        // then goes on.
        {
            auto start = std::chrono::steady_clock::now();
            TargetLock second(path.c_str(), kWait);
            double waited = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            EXPECT_FALSE(second.Held());
            EXPECT_TRUE(second.Granted());
            ASSERT_NE(second.Unheld(), nullptr);
            EXPECT_EQ(std::string(second.Unheld()), "another program held its lock for the whole wait");
            EXPECT_TRUE(second.Covers(path.c_str())) << "a writer handed the grant asks for no lock again";
            EXPECT_GE(waited, 0.25);
            EXPECT_LT(waited, 3.0);
        }
        EXPECT_TRUE(ProfileSetKey(path.c_str(), "Core", "Score", "3"));
    }
    EXPECT_EQ(test::ReadFileBytes(path), "[Core]\r\nScore=3\r\n\r\n[Other]\r\nx=1");
    EXPECT_TRUE(ProfileSetKey(path.c_str(), "Core", "Score", "4")) << "the lock went with its hold";
    TargetLock after(path.c_str());
    EXPECT_TRUE(after.Held()) << "the lock went with its hold";
    EXPECT_EQ(test::ReadFileBytes(path + ".lck"), "");
    EXPECT_EQ(test::ListFolder(folder), "out.ini out.ini.2 out.ini.2.lck out.ini.lck");
}

// What killed writes left at the target's temporary names is removed by a
// process's first write of it, and nothing else: not a file that its writer
// holds locked, not one too young to be sure of, not a folder, not a
// read-only file, not a name of another form or of another target.
TEST_F(ProfileWriter, TheFirstWriteOfAProcessRemovesLeftoversProvenUnusedAndNothingElse) {
    struct Entry {
        std::string name;
        bool old;     // last written an hour ago
        bool locked;  // held as a writer at work holds its temporary
        bool folder;
        bool removed;
        bool readOnly = false;
    };
    auto slot = [](unsigned n) { return test::TemporaryName("fresh.ini", n); };
    // Slot 0 is cleared and taken by the write, which then looks at the
    // target's other temporary names, beyond a free one (6) too.
    const Entry entries[] = {
        {slot(0), true, false, false, true},
        {slot(1), true, true, false, false},
        {slot(2), false, false, false, false},
        {slot(3), true, false, true, false},
        {slot(4), true, false, false, false, true},
        {slot(5), true, false, false, true},
        {slot(7), true, false, false, true},
        {"~VN11219.T0", true, false, false, false},
        {slot(5) + ".bak", true, false, false, false},
        {"~VN7.000", true, false, false, false},
        {test::TemporaryName("other.ini", 5), true, false, false, false},
    };
    std::vector<HANDLE> held;
    for (const Entry& entry : entries) {
        std::string at = test::JoinPath(folder, entry.name);
        if (entry.folder) {
            ASSERT_TRUE(CreateDirectoryA(at.c_str(), nullptr));
        } else {
            ASSERT_TRUE(test::WriteFileBytes(at, "[Core]\r\nScore=9\r\n"));
        }
        if (entry.old) {
            // (The Windows build's library cannot set a folder's time; a
            // folder stays for what it is anyway.)
            std::filesystem::path where(at);
            std::error_code error;
            std::filesystem::last_write_time(where, std::filesystem::last_write_time(where) - std::chrono::hours(1),
                                             error);
            EXPECT_TRUE(!error || entry.folder) << entry.name;
        }
        if (entry.readOnly)
            std::filesystem::permissions(at,
                                         std::filesystem::perms::owner_write | std::filesystem::perms::group_write |
                                             std::filesystem::perms::others_write,
                                         std::filesystem::perm_options::remove);
        if (entry.locked) {
            HANDLE file = CreateFileA(at.c_str(), GENERIC_READ | GENERIC_WRITE,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                      FILE_ATTRIBUTE_NORMAL, nullptr);
            ASSERT_NE(file, INVALID_HANDLE_VALUE);
            OVERLAPPED range{};
            range.OffsetHigh = kTemporaryLockOffsetHigh;
            ASSERT_TRUE(LockFileEx(file, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &range));
            held.push_back(file);
        }
    }
    std::string fresh = test::JoinPath(folder, "fresh.ini");
    ASSERT_TRUE(ProfileSetKey(fresh.c_str(), "Core", "Score", "1"));
    for (const Entry& entry : entries)
        EXPECT_EQ(GetFileAttributesA(test::JoinPath(folder, entry.name).c_str()) != INVALID_FILE_ATTRIBUTES,
                  !entry.removed)
            << entry.name;
    for (HANDLE file : held) CloseHandle(file);
    // Once per process and target: the next write of it takes the free
    // slot 0 and looks no further, so slot 1, no longer held, stays.
    ASSERT_TRUE(ProfileSetKey(fresh.c_str(), "Core", "Score", "2"));
    EXPECT_TRUE(test::FileExists(test::JoinPath(folder, slot(1))));
    EXPECT_EQ(ReadValue(fresh, "Core", "Score"), "2");
    for (const Entry& entry : entries) {
        std::string at = test::JoinPath(folder, entry.name);
        if (entry.folder) RemoveDirectoryA(at.c_str());
        if (entry.readOnly)
            std::filesystem::permissions(at, std::filesystem::perms::owner_write, std::filesystem::perm_options::add);
    }
}

// Two students' output files in one folder whose temporary names once
// collided, written at the same moment by two threads: each file only ever
// holds its own student's data, and every write of both is kept.
TEST_F(ProfileWriter, TwoTargetsInOneFolderNeverTakeEachOthersContent) {
    const std::string names[2] = {"S00914.OUT", "S01039.OUT"};
    std::string paths[2];
    for (int t = 0; t < 2; ++t) paths[t] = test::JoinPath(folder, names[t]);
    const int kWrites = 60;
    std::atomic<bool> done{false};
    std::atomic<int> failed{0};
    auto writer = [&](int t) {
        for (int i = 0; i < kWrites; ++i) {
            std::string body = "student=" + names[t] + "\r\nstep=" + std::to_string(i) + "\r\n" +
                               std::string(4096 + 97 * t, static_cast<char>('a' + t));
            bool stored = i % 2 ? ProfileReplaceSection(paths[t].c_str(), "Core_Lesson", body.data(), body.size())
                                : ProfileSetKey(paths[t].c_str(), "Core", ("Key" + std::to_string(i)).c_str(), "1");
            if (!stored) ++failed;
        }
    };
    std::set<std::string> foreign;
    long reads = 0;
    std::thread reader([&] {
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (!done && std::chrono::steady_clock::now() < deadline) {
            for (int t = 0; t < 2; ++t) {
                std::string text = test::ReadFileBytes(paths[t]);
                ++reads;
                if (text.find(names[1 - t]) != std::string::npos) foreign.insert(names[t] + " held " + names[1 - t]);
            }
        }
    });
    std::thread first(writer, 0), second(writer, 1);
    first.join();
    second.join();
    done = true;
    reader.join();
    EXPECT_EQ(failed.load(), 0);
    EXPECT_TRUE(foreign.empty()) << *foreign.begin();
    for (int t = 0; t < 2; ++t) {
        std::string text = test::ReadFileBytes(paths[t]);
        for (int i = 0; i < kWrites; i += 2)
            EXPECT_NE(text.find("Key" + std::to_string(i) + "=1\r\n"), std::string::npos) << names[t] << " key " << i;
        EXPECT_NE(text.find("step=" + std::to_string(kWrites - 1) + "\r\n"), std::string::npos) << names[t];
    }
    EXPECT_EQ(test::ListFolder(folder), "S00914.OUT S00914.OUT.lck S01039.OUT S01039.OUT.lck");
    printf("%ld reads of the two files, none held the other's data\n", reads);
}

}  // namespace

namespace {

// A writer parked in the seam at its first write of the temporary: it has
// read the target and planned its edit, as a lesson stopped there has.
std::atomic<bool> parkNextWrite{false}, parked{false}, released{false};

bool ParkAtWrite(FileCall call) {
    if (call != kFileCallWrite || !parkNextWrite.exchange(false)) return false;
    parked = true;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!released && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    return false;
}

struct ParkGuard {
    ParkGuard() {
        parkNextWrite = parked = released = false;
        FileCallFault = ParkAtWrite;
    }
    ~ParkGuard() {
        released = true;
        FileCallFault = nullptr;
    }
};

}  // namespace

// A writer that holds the lock and is stopped after its read, while another
// writer goes on without the lock after the bound, does not move its stale
// plan over the other's write when it resumes: it sees the target changed,
// reads again and writes anew, so both writes are in the file, and no
// temporary is left. Before the check the resumed holder's file won and the
// other write was lost.
TEST_F(ProfileWriter, AHolderResumedAfterAnotherWroteWithoutTheLockReadsAgainAndKeepsBothWrites) {
    struct Case {
        const char* name;
        std::string before;  // empty: no file yet
        bool section;        // the holder replaces a section instead of setting a key
    };
    const Case cases[] = {
        {"existing file, key", "[Core]\r\nScore=1\r\n", false},
        {"missing file, key", "", false},
        {"existing file, section", "[Core]\r\nScore=1\r\n[Core_Lesson]\r\nold\r\n", true},
    };
    const DWORD kWait = 200;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::RemoveFile(path);
        if (!c.before.empty()) ASSERT_TRUE(test::WriteFileBytes(path, c.before));
        ParkGuard park;
        parkNextWrite = true;
        bool holderWrote = false;
        std::thread holder([&] {
            const char body[] = "holder body";
            holderWrote = c.section ? ProfileReplaceSection(path.c_str(), "Core_Lesson", body, sizeof body - 1)
                                    : ProfileSetKey(path.c_str(), "Core", "Score", "90");
        });
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!parked && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        EXPECT_TRUE(parked) << "the holder never reached its write";
        // The lock is held by the parked writer: this one waits the bound
        // and goes on without it.
        {
            TargetLock lock(path.c_str(), kWait);
            EXPECT_TRUE(ProfileSetKey(path.c_str(), "Core", "Lesson_Status", "passed", &lock));
        }
        released = true;
        holder.join();
        EXPECT_TRUE(holderWrote);
        std::string after = test::ReadFileBytes(path);
        EXPECT_NE(after.find("Lesson_Status=passed\r\n"), std::string::npos) << after;
        if (c.section) EXPECT_NE(after.find("[Core_Lesson]\r\nholder body"), std::string::npos) << after;
        else EXPECT_NE(after.find("Score=90\r\n"), std::string::npos) << after;
        EXPECT_EQ(test::ListFolder(folder).find("~VN"), std::string::npos) << test::ListFolder(folder);
    }
}

namespace {

const char kStoppedHolderVariable[] = "PROFILE_WRITER_STOPPED_HOLDER";
std::string stoppedAt, resumeAt;  // the child's files: "it has read", "go on"

// The child's seam: at its first write of the temporary (the file read and
// the edit planned) it says so with a file and waits for the other's.
bool SayReadAndWait(FileCall call) {
    if (call != kFileCallWrite || stoppedAt.empty()) return false;
    test::WriteFileBytes(stoppedAt, "read");
    stoppedAt.clear();
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!test::FileExists(resumeAt) && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    return false;
}

}  // namespace

// The child of the test below: path|stopped|resume.
TEST(ProfileWriterStoppedHolderChild, Writes) {
    const char* value = getenv(kStoppedHolderVariable);
    if (!value) GTEST_SKIP() << "run by the test below as its child";
    std::string fields = value;
    size_t first = fields.find('|'), second = fields.find('|', first + 1);
    ASSERT_NE(second, std::string::npos);
    std::string target = fields.substr(0, first);
    stoppedAt = fields.substr(first + 1, second - first - 1);
    resumeAt = fields.substr(second + 1);
    FileCallFault = SayReadAndWait;
    EXPECT_TRUE(ProfileSetKey(target.c_str(), "Core", "Score", "90"));
    FileCallFault = nullptr;
}

// The same with two processes: the holder, stopped for real (SIGSTOP
// natively, its thread suspended on Windows) after its read, while the
// other writes without the lock after a short bound, and then continued.
TEST_F(ProfileWriter, AStoppedProcessThatHeldTheLockKeepsTheWriteMadeMeanwhileWhenContinued) {
    if (getenv(kStoppedHolderVariable)) GTEST_SKIP();
    ASSERT_TRUE(test::WriteFileBytes(path, "[Core]\r\nScore=1\r\n"));
    std::string stopped = test::JoinPath(folder, "stopped"), resume = test::JoinPath(folder, "resume");
    test::Child holder = test::StartChild("ProfileWriterStoppedHolderChild.*", kStoppedHolderVariable,
                                          path + "|" + stopped + "|" + resume);
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!test::FileExists(stopped) && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_TRUE(test::FileExists(stopped)) << "the holder never read the file";
#if defined(_WIN32)
    ASSERT_NE(SuspendThread(holder.process.hThread), static_cast<DWORD>(-1));
#else
    ASSERT_EQ(kill(holder.pid, SIGSTOP), 0);
#endif
    {
        TargetLock lock(path.c_str(), 200);
        EXPECT_TRUE(ProfileSetKey(path.c_str(), "Core", "Lesson_Status", "passed", &lock));
    }
    ASSERT_TRUE(test::WriteFileBytes(resume, "go"));
#if defined(_WIN32)
    ASSERT_NE(ResumeThread(holder.process.hThread), static_cast<DWORD>(-1));
#else
    ASSERT_EQ(kill(holder.pid, SIGCONT), 0);
#endif
    EXPECT_TRUE(test::WaitChild(holder, 60000)) << "the holder failed or hung";
    std::string after = test::ReadFileBytes(path);
    EXPECT_NE(after.find("Lesson_Status=passed\r\n"), std::string::npos) << after;
    EXPECT_NE(after.find("Score=90\r\n"), std::string::npos) << after;
    test::RemoveFile(stopped);
    test::RemoveFile(resume);
}

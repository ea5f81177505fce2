// The target lock of both builds in a folder that others share: the lock
// file it makes is its owner's alone, a reader's shared lock holds a write
// up for the bound at most and never drops it, and whatever else stands at
// the lock file's name (a read-only file, a folder, a file with content, a
// link) is left as it is, is not locked through, and never drops a write.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>

#include "runtime.h"
#include "runtime_files.h"
#include "target_lock.h"
#include "support/handles.h"
#include "support/test_files.h"

#if !defined(_WIN32)
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace {

// Marks the file read-only, or writable again.
bool SetReadOnly(const std::string& file, bool readOnly) {
#if defined(_WIN32)
    return SetFileAttributesA(file.c_str(), readOnly ? FILE_ATTRIBUTE_READONLY : FILE_ATTRIBUTE_NORMAL) != FALSE;
#else
    return chmod(file.c_str(), readOnly ? 0444 : 0644) == 0;
#endif
}

const char kUnusable[] = "its lock file cannot be used (a folder, a link, read-only, not empty, or not to be made)";

class TargetLockFile : public ::testing::Test {
  protected:
    std::string folder = test::NewTempFolder();
    std::string path = test::JoinPath(folder, "L.OUT");
    std::string lockPath = path + kLockFileSuffix;
    // A folder beside the shared one, where a planted link points.
    std::string elsewhere = test::NewTempFolder();

    void TearDown() override {
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
        std::filesystem::remove_all(elsewhere, ignored);
    }
};

#if defined(_WIN32)
// True when the file's access list lets everyone read it, as Wine shows
// the rights of a file whose mode lets others read.
bool EveryoneMayRead(const std::string& file) {
    DWORD needed = 0;
    GetFileSecurityA(file.c_str(), DACL_SECURITY_INFORMATION, nullptr, 0, &needed);
    std::string room(needed ? needed : 1, '\0');
    if (!GetFileSecurityA(file.c_str(), DACL_SECURITY_INFORMATION, &room[0], needed, &needed)) return true;
    BOOL present = FALSE, defaulted = FALSE;
    PACL acl = nullptr;
    if (!GetSecurityDescriptorDacl(&room[0], &present, &acl, &defaulted)) return true;
    if (!present || !acl) return true;  // no list: everyone may do anything
    SID_IDENTIFIER_AUTHORITY worldAuthority = SECURITY_WORLD_SID_AUTHORITY;
    PSID world = nullptr;
    AllocateAndInitializeSid(&worldAuthority, 1, SECURITY_WORLD_RID, 0, 0, 0, 0, 0, 0, 0, &world);
    bool may = false;
    for (DWORD i = 0; i < acl->AceCount; ++i) {
        void* entry = nullptr;
        if (!GetAce(acl, i, &entry)) continue;
        ACCESS_ALLOWED_ACE* allowed = static_cast<ACCESS_ALLOWED_ACE*>(entry);
        if (allowed->Header.AceType != ACCESS_ALLOWED_ACE_TYPE) continue;
        if (EqualSid(&allowed->SidStart, world) && (allowed->Mask & FILE_READ_DATA)) may = true;
    }
    FreeSid(world);
    return may;
}
#endif

// The lock file that the first write makes may be opened by its owner
// alone: a user who may only read the target cannot open it, so cannot
// lock it. The target itself keeps the rights of a new file.
TEST_F(TargetLockFile, TheLockFileMadeIsItsOwnersAlone) {
    ASSERT_TRUE(ProfileSetKey(path.c_str(), "Core", "Score", "1"));
    ASSERT_TRUE(test::FileExists(lockPath));
    EXPECT_EQ(test::ReadFileBytes(lockPath), "");
#if defined(_WIN32)
    EXPECT_FALSE(EveryoneMayRead(lockPath)) << "everyone may read the lock file";
#else
    struct stat status;
    ASSERT_EQ(lstat(lockPath.c_str(), &status), 0);
    EXPECT_TRUE(S_ISREG(status.st_mode));
    EXPECT_EQ(status.st_mode & 077, 0u) << std::oct << (status.st_mode & 0777);
    EXPECT_EQ(status.st_mode & 0600, 0600u) << std::oct << (status.st_mode & 0777);
    if (geteuid() == 0) {
        // Another user, who may read the target, may not open the lock file.
        pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            if (setgid(65534) != 0 || setuid(65534) != 0) _exit(3);
            int target = open(path.c_str(), O_RDONLY);
            int lock = open(lockPath.c_str(), O_RDONLY);
            _exit(target < 0 ? 4 : lock >= 0 ? 5 : errno == EACCES ? 0 : 6);
        }
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), 0) << "3: no other user, 4: target unreadable, 5: lock file opened";
    }
#endif
}

// A reader who may open the lock file and holds a shared lock on it (as
// Python's fcntl.lockf or a Windows reader's LockFileEx takes one) holds a
// write up for the bound at most: then the write goes on, whole.
TEST_F(TargetLockFile, AReadersSharedLockHoldsAWriteUpForTheBoundAtMostAndNeverDropsIt) {
    ASSERT_TRUE(ProfileSetKey(path.c_str(), "Core", "Score", "1"));
#if defined(_WIN32)
    HANDLE reader = CreateFileA(lockPath.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(reader, INVALID_HANDLE_VALUE);
    OVERLAPPED at = {};
    ASSERT_TRUE(LockFileEx(reader, LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &at));
#else
    int reader = open(lockPath.c_str(), O_RDONLY);
    ASSERT_GE(reader, 0);
    struct flock shared = {};
    shared.l_type = F_RDLCK;
    shared.l_whence = SEEK_SET;
    ASSERT_EQ(fcntl(reader, F_SETLK, &shared), 0);
#endif
    auto start = std::chrono::steady_clock::now();
    bool written = false;
    {
        TargetLock lock(path.c_str(), 300);
        written = ProfileSetKey(path.c_str(), "Core", "Score", "2", &lock);
    }
    double waited = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
#if defined(_WIN32)
    CloseHandle(reader);
#else
    close(reader);
#endif
    EXPECT_TRUE(written);
    EXPECT_EQ(test::ReadFileBytes(path), "[Core]\r\nScore=2\r\n");
    EXPECT_GE(waited, 0.25);
    EXPECT_LT(waited, 3.0);
}

// Whatever stands at the lock file's name and is not an empty plain file
// that may be written is left as it is and not used: the lock is not had,
// the write goes on without it at once, nothing appears elsewhere, and the
// next write after it is gone makes a fresh lock file again.
TEST_F(TargetLockFile, WhatIsNoLockFileOfItsOwnIsLeftAloneAndNeverDropsAWrite) {
    enum Kind { kReadOnly, kFolder, kContent, kDanglingLink, kLinkElsewhere };
    struct Case {
        const char* name;
        Kind kind;
    } cases[] = {
        {"read-only empty file", kReadOnly},
        {"folder", kFolder},
        {"file with content", kContent},
        {"link to nowhere", kDanglingLink},
        {"link to an empty file elsewhere", kLinkElsewhere},
    };
    int score = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string missing = test::JoinPath(elsewhere, "missing");
        std::string other = test::JoinPath(elsewhere, "other");
        ASSERT_TRUE(test::WriteFileBytes(other, ""));
        switch (c.kind) {
        case kReadOnly:
            ASSERT_TRUE(test::WriteFileBytes(lockPath, ""));
            ASSERT_TRUE(SetReadOnly(lockPath, true));
            break;
        case kFolder: ASSERT_TRUE(CreateDirectoryA(lockPath.c_str(), nullptr)); break;
        case kContent: ASSERT_TRUE(test::WriteFileBytes(lockPath, "not a lock file")); break;
        case kDanglingLink:
        case kLinkElsewhere:
#if defined(_WIN32)
            // A Windows program under Wine cannot make a link.
            continue;
#else
            ASSERT_EQ(symlink((c.kind == kDanglingLink ? missing : other).c_str(), lockPath.c_str()), 0);
            break;
#endif
        }
        const std::string elsewhereBefore = test::ListFolder(elsewhere);
        {
            auto start = std::chrono::steady_clock::now();
            // The bound is far above what the check allows, so that a wait
            // for it shows on a loaded machine too.
            TargetLock lock(path.c_str(), 60000);
            double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            EXPECT_FALSE(lock.Held());
            EXPECT_TRUE(lock.Granted());
            ASSERT_NE(lock.Unheld(), nullptr);
            EXPECT_EQ(std::string(lock.Unheld()), kUnusable);
            EXPECT_LT(took, 20.0) << "an unusable lock file is not waited for";
        }
        ++score;
        ASSERT_TRUE(ProfileSetKey(path.c_str(), "Core", "Score", std::to_string(score).c_str()));
        EXPECT_EQ(test::ReadValue(path, "Core", "Score"), std::to_string(score));
        EXPECT_EQ(test::ListFolder(elsewhere), elsewhereBefore) << "made elsewhere";
        EXPECT_EQ(test::ReadFileBytes(other), "");
        // What stood at the name stands there as it was.
        DWORD attributes = GetFileAttributesA(lockPath.c_str());
        switch (c.kind) {
        case kReadOnly:
            EXPECT_NE(attributes & FILE_ATTRIBUTE_READONLY, 0u);
            EXPECT_EQ(test::ReadFileBytes(lockPath), "");
            SetReadOnly(lockPath, false);
            test::RemoveFile(lockPath);
            break;
        case kFolder:
            EXPECT_NE(attributes & FILE_ATTRIBUTE_DIRECTORY, 0u);
            RemoveDirectoryA(lockPath.c_str());
            break;
        case kContent:
            EXPECT_EQ(test::ReadFileBytes(lockPath), "not a lock file");
            test::RemoveFile(lockPath);
            break;
        case kDanglingLink:
        case kLinkElsewhere: {
#if !defined(_WIN32)
            struct stat status;
            ASSERT_EQ(lstat(lockPath.c_str(), &status), 0);
            EXPECT_TRUE(S_ISLNK(status.st_mode));
            unlink(lockPath.c_str());
#endif
            break;
        }
        }
        {
            TargetLock fresh(path.c_str());
            EXPECT_TRUE(fresh.Held()) << "a fresh lock file after the planted thing is gone";
        }
        test::RemoveFile(lockPath);
    }
}

// Links that tests/runtime/lock_links.sh planted at lock files' names (for
// the Windows build, which cannot make links under Wine; skipped without
// the script): the write goes through, and the script checks that nothing
// appeared or changed where the links point. A link to nowhere and a link
// to a file with content are not used; Wine shows no link as such, so a
// link to an empty file is used there (opened and locked, never written).
TEST(TargetLockLinks, PlantedLinksAreNotFollowedAndNeverDropAWrite) {
    const char* planted = getenv("LESSON_LOCK_LINK_FOLDER");
    if (!planted) GTEST_SKIP() << "run by tests/runtime/lock_links.sh";
    std::string share = test::JoinPath(planted, "share");
    struct Case {
        const char* target;
        bool used;  // whether the lock file through the link is used
    } cases[] = {
        {"DANGLING.OUT", false},
        {"EMPTY.OUT", !test::IsNativeBuild()},
        {"PRIVATE.OUT", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.target);
        std::string target = test::JoinPath(share, c.target);
        {
            TargetLock lock(target.c_str());
            EXPECT_EQ(lock.Held(), c.used);
            EXPECT_TRUE(lock.Granted());
            if (!c.used) {
                ASSERT_NE(lock.Unheld(), nullptr);
                EXPECT_EQ(std::string(lock.Unheld()), kUnusable);
            }
        }
        ASSERT_TRUE(ProfileSetKey(target.c_str(), "Core", "Score", "7"));
        EXPECT_EQ(test::ReadFileBytes(target), "[Core]\r\nScore=7\r\n");
    }
}

}  // namespace

// Whole-file calls (OpenFile and the _l functions, the CreateFileA family)
// and the folders the libraries find their files in.
#include <gtest/gtest.h>

#include <stdlib.h>
#include <string.h>

#include <filesystem>
#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "support/handles.h"
#include "support/test_files.h"
#include "windows_api.h"

namespace {

namespace fs = std::filesystem;

// Reads from the current position to the end. The buffer is smaller than the texts of the tests,
// so the position must advance properly between calls: 12 bytes come as 7, then 5, then 0. An
// error ends the loop like the end of the file does, and what was read so far is returned.
std::string ReadWhole(HFILE file) {
    std::string content;
    char buffer[7];
    for (;;) {
        UINT got = _lread(file, buffer, sizeof buffer);
        if (got == 0 || got == static_cast<UINT>(HFILE_ERROR)) return content;
        content.append(buffer, got);
    }
}

TEST(OpenFile, CreateTruncatesAndReadGivesTheBytesThenZero) {
    std::string path = test::JoinPath(test::NewTempFolder(), "data.txt");
    ASSERT_TRUE(test::WriteFileBytes(path, "old content that is longer"));
    OFSTRUCT info;
    HFILE file = OpenFile(path.c_str(), &info, OF_CREATE);
    ASSERT_NE(file, HFILE_ERROR);
    // Seeking to the end returns the file's length, so 0 shows that nothing of the old content is
    // left before the first write.
    EXPECT_EQ(_llseek(file, 0, 2), 0) << "OF_CREATE truncates";
    EXPECT_EQ(_lwrite(file, "hello\r\nworld", 12), 12u);
    EXPECT_EQ(_lclose(file), 0);

    file = OpenFile(path.c_str(), &info, OF_READ);
    ASSERT_NE(file, HFILE_ERROR);
    EXPECT_EQ(ReadWhole(file), "hello\r\nworld");
    char byte;
    // At the end of the file the answer is 0 bytes and not HFILE_ERROR, which callers need to tell
    // the end from a failure.
    EXPECT_EQ(_lread(file, &byte, 1), 0u);
    EXPECT_EQ(_lwrite(file, "x", 1), static_cast<UINT>(HFILE_ERROR)) << "a file opened to read refuses writes";
    EXPECT_EQ(_lclose(file), 0);
    EXPECT_EQ(_lclose(file), HFILE_ERROR);
}

TEST(OpenFile, SeekOriginsAndWriteModes) {
    std::string path = test::JoinPath(test::NewTempFolder(), "seek.txt");
    ASSERT_TRUE(test::WriteFileBytes(path, "0123456789"));
    OFSTRUCT info;
    HFILE file = OpenFile(path.c_str(), &info, OF_READ);
    // The cases share one handle and must keep their order, since each read moves the position by
    // one. Origin 0 is the start, 1 the current position, 2 the end. After reading '3' the
    // position is 4, so 2 from there gives 6; after reading '6' it is 7, so -1 gives 6 again; -2
    // from the end of ten bytes gives 8.
    struct Case {
        LONG offset;
        int origin;
        LONG position;
        char next;
    } cases[] = {{3, 0, 3, '3'}, {2, 1, 6, '6'}, {-1, 1, 6, '6'}, {-2, 2, 8, '8'}, {0, 0, 0, '0'}};
    for (const Case& c : cases) {
        EXPECT_EQ(_llseek(file, c.offset, c.origin), c.position) << c.offset << " from " << c.origin;
        char byte = 0;
        EXPECT_EQ(_lread(file, &byte, 1), 1u);
        EXPECT_EQ(byte, c.next);
    }
    // The last case left the position at 1, so this would lead before the start of the file and is
    // refused.
    EXPECT_EQ(_llseek(file, -100, 1), HFILE_ERROR);
    _lclose(file);

    // OF_WRITE overwrites from the start without truncating; OF_READWRITE reads.
    file = OpenFile(path.c_str(), &info, OF_WRITE);
    ASSERT_NE(file, HFILE_ERROR);
    EXPECT_EQ(_lwrite(file, "ab", 2), 2u);
    _lclose(file);
    file = OpenFile(path.c_str(), &info, OF_READWRITE);
    EXPECT_EQ(ReadWhole(file), "ab23456789");
    // Writing nothing cuts the file at the current position.
    EXPECT_EQ(_llseek(file, 4, 0), 4);
    EXPECT_EQ(_lwrite(file, "", 0), 0u);
    // The end now lies at 4, where ten bytes stood before, so the empty write has cut off
    // "456789".
    EXPECT_EQ(_llseek(file, 0, 2), 4);
    _lclose(file);
    EXPECT_EQ(test::ReadFileBytes(path), "ab23");
}

TEST(OpenFile, FailuresGiveHfileError) {
    std::string folder = test::NewTempFolder();
    OFSTRUCT info;
    // Cleared so that the code checked below can only come from this call.
    SetLastError(0);
    EXPECT_EQ(OpenFile(test::JoinPath(folder, "missing.txt").c_str(), &info, OF_READ), HFILE_ERROR);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
    // OpenFile reports its error twice, in the structure and as the last error, and both must
    // agree.
    EXPECT_EQ(info.nErrCode, ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(OpenFile(folder.c_str(), &info, OF_READ), HFILE_ERROR) << "a folder is not a file";
    // OF_CREATE makes a file but not the folders on the way to it.
    EXPECT_EQ(OpenFile(test::JoinPath(folder, "no\\such\\dir.txt").c_str(), &info, OF_CREATE), HFILE_ERROR);
    // Windows refuses paths that do not fit the structure's 128 characters.
    std::string longPath = test::JoinPath(folder, std::string(140, 'n') + ".txt");
    // The file really exists, so the refusal below is due to the length of its path and not to a
    // missing file. The name alone has 144 characters.
    ASSERT_TRUE(test::WriteFileBytes(longPath, "x"));
    EXPECT_EQ(OpenFile(longPath.c_str(), &info, OF_READ), HFILE_ERROR);
}

// CreateFileA's dispositions on an existing and a missing file.
TEST(Win32Files, Dispositions) {
    // The error column is also used for opens that succeed: CREATE_ALWAYS and OPEN_ALWAYS give a
    // valid handle and still set ERROR_ALREADY_EXISTS when the file was there. Callers use that to
    // tell a found file from a new one.
    struct Case {
        const char* what;
        DWORD disposition;
        bool exists;
        bool opens;
        DWORD error;
        const char* contentAfter;  // nullptr: no file
    } cases[] = {
        {"CREATE_NEW on existing", CREATE_NEW, true, false, ERROR_FILE_EXISTS, "old"},
        {"CREATE_NEW on missing", CREATE_NEW, false, true, NO_ERROR, ""},
        {"CREATE_ALWAYS on existing", CREATE_ALWAYS, true, true, ERROR_ALREADY_EXISTS, ""},
        {"CREATE_ALWAYS on missing", CREATE_ALWAYS, false, true, NO_ERROR, ""},
        {"OPEN_EXISTING on existing", OPEN_EXISTING, true, true, NO_ERROR, "old"},
        {"OPEN_EXISTING on missing", OPEN_EXISTING, false, false, ERROR_FILE_NOT_FOUND, nullptr},
        {"OPEN_ALWAYS on existing", OPEN_ALWAYS, true, true, ERROR_ALREADY_EXISTS, "old"},
        {"OPEN_ALWAYS on missing", OPEN_ALWAYS, false, true, NO_ERROR, ""},
        {"TRUNCATE_EXISTING on existing", TRUNCATE_EXISTING, true, true, NO_ERROR, ""},
        {"TRUNCATE_EXISTING on missing", TRUNCATE_EXISTING, false, false, ERROR_FILE_NOT_FOUND, nullptr},
    };
    std::string folder = test::NewTempFolder();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string path = test::JoinPath(folder, "file.txt");
        // The cases share one path, so the file of the case before is removed first and then made
        // again where the case wants one.
        test::RemoveFile(path);
        if (c.exists) ASSERT_TRUE(test::WriteFileBytes(path, "old"));
        // A value that no case expects, so an error that the call fails to set is noticed.
        SetLastError(12345);
        HANDLE file = CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, c.disposition,
                                  FILE_ATTRIBUTE_NORMAL, nullptr);
        EXPECT_EQ(file != INVALID_HANDLE_VALUE, c.opens);
        // For an open that succeeds without a special code the last error is not looked at, so
        // this table promises nothing about it.
        if (c.error != NO_ERROR || !c.opens) EXPECT_EQ(GetLastError(), c.error);
        // The handle shares nothing, so it must be closed before the content is read through
        // another open.
        if (file != INVALID_HANDLE_VALUE) EXPECT_TRUE(CloseHandle(file));
        EXPECT_EQ(test::FileExists(path), c.contentAfter != nullptr);
        if (c.contentAfter) EXPECT_EQ(test::ReadFileBytes(path), c.contentAfter);
    }
}

TEST(Win32Files, ReadWriteSeekSizeAppend) {
    std::string path = test::JoinPath(test::NewTempFolder(), "rw.bin");
    HANDLE file = CreateFileA(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS, 0, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    DWORD done = 0;
    EXPECT_TRUE(WriteFile(file, "abcdef", 6, &done, nullptr));
    EXPECT_EQ(done, 6u);
    char buffer[16];
    EXPECT_FALSE(ReadFile(file, buffer, 3, &done, nullptr)) << "a handle opened to write only refuses reads";
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
    EXPECT_EQ(GetFileSize(file, nullptr), 6u);
    // Moving by 0 from the current position changes nothing and returns the position, here 6 after
    // six bytes written.
    EXPECT_EQ(SetFilePointer(file, 0, nullptr, FILE_CURRENT), 6u);
    // 6 - 10 is -4. A position before the start is refused with an error of its own.
    EXPECT_EQ(SetFilePointer(file, -10, nullptr, FILE_CURRENT), INVALID_SET_FILE_POINTER);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NEGATIVE_SEEK));
    // Goes back into the middle: the two bytes replace "cd" and the rest stays, which gives
    // "abXYef".
    EXPECT_EQ(SetFilePointer(file, 2, nullptr, FILE_BEGIN), 2u);
    EXPECT_TRUE(WriteFile(file, "XY", 2, &done, nullptr));
    EXPECT_TRUE(FlushFileBuffers(file));
    EXPECT_TRUE(CloseHandle(file));
    EXPECT_EQ(test::ReadFileBytes(path), "abXYef");

    // With the right to append alone, a write goes to the end although the handle was just opened
    // and no seek was made.
    file = CreateFileA(path.c_str(), FILE_APPEND_DATA, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    EXPECT_TRUE(WriteFile(file, "++", 2, &done, nullptr));
    CloseHandle(file);
    EXPECT_EQ(test::ReadFileBytes(path), "abXYef++");

    file = CreateFileA(path.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    // The buffer has room for 16 bytes and the file has 8. A short read is a success, and the
    // count tells how much of the buffer is valid.
    EXPECT_TRUE(ReadFile(file, buffer, sizeof buffer, &done, nullptr));
    EXPECT_EQ(std::string(buffer, done), "abXYef++");
    EXPECT_TRUE(ReadFile(file, buffer, sizeof buffer, &done, nullptr));
    EXPECT_EQ(done, 0u) << "reading at the end succeeds with nothing";
    EXPECT_TRUE(CloseHandle(file));
    // A handle ends with its first close, and the second is refused with an error.
    EXPECT_FALSE(CloseHandle(file));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
}

// Joins two 32-bit halves into one number that can be compared. The high half is widened before
// the shift, since shifting a 32-bit value by 32 is undefined. The file index below comes in the
// same two halves and uses it too.
unsigned long long Units(const FILETIME& time) {
    return static_cast<unsigned long long>(time.dwHighDateTime) << 32 | time.dwLowDateTime;
}

// One query of an open file gives what GetFileAttributesA, GetFileSize and
// GetFileTime give one by one, and tells two handles of one file from
// handles of two files.
TEST(Win32Files, InformationByHandleAgreesWithTheSingleQueries) {
    namespace fs = std::filesystem;
    std::string folder = test::NewTempFolder();
    std::string path = test::JoinPath(folder, "info.txt"), other = test::JoinPath(folder, "other.txt");
    ASSERT_TRUE(test::WriteFileBytes(path, "twelve bytes"));
    ASSERT_TRUE(test::WriteFileBytes(other, "x"));
    // The order matters: the write permission is taken away in the second round and given back
    // only after the loop.
    for (bool readOnly : {false, true}) {
        SCOPED_TRACE(readOnly ? "read-only" : "writable");
        if (readOnly)
            fs::permissions(path, fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                            fs::perm_options::remove);
        // The first two handles name one file and are open together, which works because both ask
        // for reading and share reading.
        HANDLE file = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
        HANDLE again = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
        HANDLE another = CreateFileA(other.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
        ASSERT_NE(file, INVALID_HANDLE_VALUE);
        ASSERT_NE(again, INVALID_HANDLE_VALUE);
        ASSERT_NE(another, INVALID_HANDLE_VALUE);
        BY_HANDLE_FILE_INFORMATION info, twin, stranger;
        ASSERT_TRUE(GetFileInformationByHandle(file, &info));
        ASSERT_TRUE(GetFileInformationByHandle(again, &twin));
        ASSERT_TRUE(GetFileInformationByHandle(another, &stranger));
        EXPECT_EQ(info.dwFileAttributes, GetFileAttributesA(path.c_str()));
        // Masked to one bit, so that other attributes a system may set do not disturb the
        // comparison.
        EXPECT_EQ(info.dwFileAttributes & FILE_ATTRIBUTE_READONLY, readOnly ? FILE_ATTRIBUTE_READONLY : 0u);
        EXPECT_EQ(info.nFileSizeLow, 12u);
        EXPECT_EQ(info.nFileSizeHigh, 0u);
        FILETIME written;
        ASSERT_TRUE(GetFileTime(file, nullptr, nullptr, &written));
        EXPECT_EQ(Units(info.ftLastWriteTime), Units(written));
        EXPECT_EQ(info.nNumberOfLinks, 1u);
        EXPECT_EQ(info.dwVolumeSerialNumber, twin.dwVolumeSerialNumber);
        // Volume number and file index together identify a file. Two handles of one file must
        // agree in both, and the other file must differ in its index.
        EXPECT_EQ(Units({info.nFileIndexLow, info.nFileIndexHigh}), Units({twin.nFileIndexLow, twin.nFileIndexHigh}));
        EXPECT_NE(Units({info.nFileIndexLow, info.nFileIndexHigh}),
                  Units({stranger.nFileIndexLow, stranger.nFileIndexHigh}));
        for (HANDLE h : {file, again, another}) CloseHandle(h);
    }
    // The file is opened for writing next, which a read-only file would refuse.
    fs::permissions(path, fs::perms::owner_write, fs::perm_options::add);

    // A time that was set is the time the query gives.
    HANDLE file = CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    // A FILETIME starts with its low half, so this is 0x01D0000012345670. The comparison is exact,
    // so a layer that rounds the time to seconds would fail here.
    FILETIME set = {0x12345670u, 0x01D00000u};
    ASSERT_TRUE(SetFileTime(file, nullptr, nullptr, &set));
    BY_HANDLE_FILE_INFORMATION info;
    ASSERT_TRUE(GetFileInformationByHandle(file, &info));
    EXPECT_EQ(Units(info.ftLastWriteTime), Units(set));
    EXPECT_TRUE(CloseHandle(file));
    SetLastError(0);
    EXPECT_FALSE(GetFileInformationByHandle(file, &info));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
}

// The file ends where the handle stands: cut there, or grown with zero
// bytes; a handle that may only read cannot move the end (Wine refuses with
// ERROR_INVALID_PARAMETER where Windows gives ERROR_ACCESS_DENIED). Whether
// an append-only handle may is left open: Wine lets it, Windows asks for
// the right to write anywhere, so callers cut through a writing handle.
TEST(Win32Files, SetEndOfFileCutsOrGrowsAtThePosition) {
    std::string path = test::JoinPath(test::NewTempFolder(), "end.bin");
    ASSERT_TRUE(test::WriteFileBytes(path, "abcdefgh"));
    HANDLE file = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    EXPECT_EQ(SetFilePointer(file, 3, nullptr, FILE_BEGIN), 3u);
    EXPECT_TRUE(SetEndOfFile(file));
    EXPECT_EQ(GetFileSize(file, nullptr), 3u);
    // Moving past the end does not change the size by itself; SetEndOfFile then makes the file 5
    // bytes long and fills the gap from 3 with zeros.
    EXPECT_EQ(SetFilePointer(file, 5, nullptr, FILE_BEGIN), 5u);
    EXPECT_TRUE(SetEndOfFile(file));
    EXPECT_TRUE(CloseHandle(file));
    // The length is given because the text holds NUL bytes and would otherwise end after "abc".
    EXPECT_EQ(test::ReadFileBytes(path), std::string("abc\0\0", 5));

    file = CreateFileA(path.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    // Position 1 lies inside the file, so a cut that was wrongly allowed would show in the size
    // checked at the end.
    EXPECT_EQ(SetFilePointer(file, 1, nullptr, FILE_BEGIN), 1u);
    EXPECT_FALSE(SetEndOfFile(file));
    EXPECT_TRUE(CloseHandle(file));
    EXPECT_EQ(test::ReadFileBytes(path).size(), 5u);
}

TEST(Win32Files, HandlesOfOtherKindsAreRefused) {
    // A global memory handle is a real handle of another kind. The file calls must recognise that
    // and fail without touching the block, which is why its size is asked for afterwards.
    HGLOBAL memory = GlobalAlloc(GHND, 16);
    char buffer[4];
    DWORD done = 0;
    EXPECT_FALSE(ReadFile(reinterpret_cast<HANDLE>(memory), buffer, sizeof buffer, &done, nullptr));
    EXPECT_FALSE(CloseHandle(reinterpret_cast<HANDLE>(memory)));
    EXPECT_EQ(GlobalSize(memory), 16u) << "the memory block survives";
    GlobalFree(memory);
}

TEST(Win32Files, MissingFolderMissingFileAndFolderAsFile) {
    std::string folder = test::NewTempFolder();
    // Tells three failures apart: the last name is missing, a folder on the way is missing, or the
    // name is a folder. Dispositions that may create a file are tried as well, since they must
    // neither make the missing folder nor open a folder as a file.
    struct Case {
        const char* what;
        std::string path;
        DWORD disposition;
        DWORD error;
        DWORD access;
    } cases[] = {
        {"missing file", test::JoinPath(folder, "missing.txt"), OPEN_EXISTING, ERROR_FILE_NOT_FOUND, GENERIC_READ},
        {"missing folder", test::JoinPath(test::JoinPath(folder, "nodir"), "x.txt"), OPEN_EXISTING,
         ERROR_PATH_NOT_FOUND, GENERIC_READ},
        {"create in missing folder", test::JoinPath(test::JoinPath(folder, "nodir"), "x.txt"), CREATE_ALWAYS,
         ERROR_PATH_NOT_FOUND, GENERIC_READ},
        {"open or create in missing folder", test::JoinPath(test::JoinPath(folder, "nodir"), "x.txt"), OPEN_ALWAYS,
         ERROR_PATH_NOT_FOUND, GENERIC_READ | FILE_APPEND_DATA},
        {"folder", folder, OPEN_EXISTING, ERROR_ACCESS_DENIED, GENERIC_READ},
        {"folder, to write", folder, OPEN_EXISTING, ERROR_ACCESS_DENIED, GENERIC_WRITE},
        {"folder, open or create to read", folder, OPEN_ALWAYS, ERROR_ACCESS_DENIED, GENERIC_READ},
        {"folder, open or create to append", folder, OPEN_ALWAYS, ERROR_ACCESS_DENIED, GENERIC_READ | FILE_APPEND_DATA},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SetLastError(0);
        EXPECT_EQ(CreateFileA(c.path.c_str(), c.access, 0, nullptr, c.disposition, 0, nullptr), INVALID_HANDLE_VALUE);
        EXPECT_EQ(GetLastError(), c.error);
    }
    // An empty listing shows that the refused calls left nothing behind, also those that were
    // allowed to create.
    EXPECT_EQ(test::ListFolder(folder), "");
}

TEST(Files, AttributesDeleteMoveAndFolders) {
    std::string folder = test::NewTempFolder();
    std::string file = test::JoinPath(folder, "a.txt");
    std::string other = test::JoinPath(folder, "b.txt");
    std::string sub = test::JoinPath(folder, "sub");
    ASSERT_TRUE(test::WriteFileBytes(file, "a"));
    ASSERT_TRUE(test::WriteFileBytes(other, "b"));

    // Just the two bits of interest are tested, so an archive or similar attribute does not
    // matter.
    EXPECT_EQ(GetFileAttributesA(file.c_str()) & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_READONLY), 0u);
    EXPECT_NE(GetFileAttributesA(folder.c_str()) & FILE_ATTRIBUTE_DIRECTORY, 0u);
    EXPECT_EQ(GetFileAttributesA(test::JoinPath(folder, "none").c_str()), INVALID_FILE_ATTRIBUTES);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));

    // Without the replace flag a taken name is refused and both files stay, so the next call can
    // move the same file again.
    EXPECT_FALSE(MoveFileExA(other.c_str(), file.c_str(), 0));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ALREADY_EXISTS));
    EXPECT_TRUE(MoveFileExA(other.c_str(), file.c_str(), MOVEFILE_REPLACE_EXISTING));
    EXPECT_EQ(test::ReadFileBytes(file), "b");
    EXPECT_FALSE(test::FileExists(other));

    std::string gone = test::JoinPath(folder, "gone.txt");
    ASSERT_TRUE(test::WriteFileBytes(gone, "g"));
    EXPECT_TRUE(DeleteFileA(gone.c_str()));
    EXPECT_FALSE(DeleteFileA(gone.c_str()));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));

    EXPECT_TRUE(CreateDirectoryA(sub.c_str(), nullptr));
    EXPECT_FALSE(CreateDirectoryA(sub.c_str(), nullptr));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ALREADY_EXISTS));
    std::string inner = test::JoinPath(sub, "inner.txt");
    ASSERT_TRUE(test::WriteFileBytes(inner, "i"));
    // Calls that must fail, run on the state built above: b.txt has been moved away, a.txt holds
    // "b", and the folder holds inner.txt. Where two things are wrong at once, the table fixes
    // which is told: a missing source comes before a taken target.
    struct Case {
        const char* what;
        std::function<BOOL()> call;
        DWORD error;
    } cases[] = {
        {"folder not empty", [&] { return RemoveDirectoryA(sub.c_str()); }, ERROR_DIR_NOT_EMPTY},
        {"file removed as a folder", [&] { return RemoveDirectoryA(inner.c_str()); }, ERROR_DIRECTORY},
        {"folder deleted as a file", [&] { return DeleteFileA(sub.c_str()); }, ERROR_ACCESS_DENIED},
        {"moving a missing file", [&] { return MoveFileExA(other.c_str(), file.c_str(), MOVEFILE_REPLACE_EXISTING); },
         ERROR_FILE_NOT_FOUND},
        {"moving a missing file onto a taken name", [&] { return MoveFileExA(other.c_str(), file.c_str(), 0); },
         ERROR_FILE_NOT_FOUND},
        {"moving a file over a folder",
         [&] { return MoveFileExA(file.c_str(), sub.c_str(), MOVEFILE_REPLACE_EXISTING); }, ERROR_ACCESS_DENIED},
        {"a new file where a folder is",
         [&] {
             HANDLE made = CreateFileA(sub.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr);
             // If the call wrongly succeeds, its handle is closed, so that the later clean-up of
             // the folder is not disturbed as well.
             if (made != INVALID_HANDLE_VALUE) CloseHandle(made);
             return made != INVALID_HANDLE_VALUE;
         },
         ERROR_FILE_EXISTS},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SetLastError(0);
        EXPECT_FALSE(c.call());
        EXPECT_EQ(GetLastError(), c.error);
    }
    EXPECT_EQ(test::ReadFileBytes(file), "b") << "the file the failed moves named";
    EXPECT_TRUE(DeleteFileA(file.c_str()));
    // The inner file goes first, because a folder with something in it cannot be removed.
    EXPECT_TRUE(DeleteFileA(inner.c_str()));
    EXPECT_TRUE(RemoveDirectoryA(sub.c_str()));
    EXPECT_EQ(test::ListFolder(folder), "");
}

// The read-only attribute refuses deletion on both builds. Natively it also
// refuses every write, as Windows does, even for a process running as root;
// Wine running as root opens such a file for writing and lets MoveFileExA
// replace it, so those refusals are checked natively only.
TEST(Files, ReadOnlyFileRefusesWritesAndDeletion) {
    std::string folder = test::NewTempFolder();
    std::string path = test::JoinPath(folder, "ro.txt");
    std::string source = test::JoinPath(folder, "src.txt");
    ASSERT_TRUE(test::WriteFileBytes(path, "keep"));
    ASSERT_TRUE(test::WriteFileBytes(source, "new"));
    // Write permission is taken from owner, group and others alike, which is what makes the file
    // read-only to GetFileAttributesA below.
    fs::permissions(path, fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                    fs::perm_options::remove);

    EXPECT_NE(GetFileAttributesA(path.c_str()) & FILE_ATTRIBUTE_READONLY, 0u);
    SetLastError(0);
    EXPECT_FALSE(DeleteFileA(path.c_str()));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
    OFSTRUCT info;
    HFILE file = OpenFile(path.c_str(), &info, OF_READ);
    EXPECT_NE(file, HFILE_ERROR) << "reading still works";
    _lclose(file);
    SetLastError(0);
    // Two rules are broken here, a taken name and a read-only file. CREATE_NEW reports the name,
    // also where writing would be refused.
    EXPECT_EQ(CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_EXISTS)) << "a taken name is told first";
    if (test::IsNativeBuild()) {
        SetLastError(0);
        // The root user that the tests run as could write it: the layer
        // refuses every open for writing itself, as Windows does.
        for (DWORD disposition : {OPEN_EXISTING, OPEN_ALWAYS, TRUNCATE_EXISTING, CREATE_ALWAYS}) {
            // The second access does not name GENERIC_WRITE, so this also proves that the right to
            // append counts as writing. The braces give both values one type, which the list
            // needs.
            for (DWORD access : {DWORD{GENERIC_WRITE}, DWORD{GENERIC_READ | FILE_APPEND_DATA}}) {
                // TRUNCATE_EXISTING requires GENERIC_WRITE, so with another access it would fail
                // for that reason and tell nothing about the attribute.
                if (disposition == TRUNCATE_EXISTING && access != GENERIC_WRITE) continue;
                SCOPED_TRACE(testing::Message() << "disposition " << disposition << ", access " << access);
                SetLastError(0);
                EXPECT_EQ(CreateFileA(path.c_str(), access, 0, nullptr, disposition, 0, nullptr), INVALID_HANDLE_VALUE);
                EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
            }
        }
        EXPECT_EQ(OpenFile(path.c_str(), &info, OF_CREATE), HFILE_ERROR);
        EXPECT_FALSE(MoveFileExA(source.c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING));
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
        // Some of the refused calls would have emptied or replaced the file, so the refusal must
        // come before its content is touched.
        EXPECT_EQ(test::ReadFileBytes(path), "keep");
    }
    // Makes the file deletable again, since a read-only file refuses deletion.
    fs::permissions(path, fs::perms::owner_write, fs::perm_options::add);
}

// Byte-range locks as the writer's lock takes them: two handles of one
// file conflict, also within one process; the lock goes with an unlock or
// with the handle's close; shared locks let each other be; a lock may lie
// past the end of the file.
TEST(Win32Files, LockFileExConflictsBetweenHandlesAndGoesWithTheClose) {
    std::string path = test::JoinPath(test::NewTempFolder(), "lock");
    // Both handles want to read and write, so each must share that with the other or the second
    // open would fail. OPEN_ALWAYS makes the file for the first and finds it for the second.
    auto open = [&] {
        return CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE,
                           FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_ALWAYS,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    };
    HANDLE first = open(), second = open();
    ASSERT_NE(first, INVALID_HANDLE_VALUE);
    ASSERT_NE(second, INVALID_HANDLE_VALUE);
    // Locks one byte at the offset whose upper half is given and whose lower half is 0. Without
    // LOCKFILE_FAIL_IMMEDIATELY a conflicting lock would wait for the other handle, which this
    // same thread holds, and the test would hang.
    auto lock = [](HANDLE file, DWORD flags, DWORD high) {
        OVERLAPPED at{};
        at.OffsetHigh = high;
        return LockFileEx(file, flags | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &at) != FALSE;
    };
    // The range must be the same byte that was locked; offset and length are therefore built as in
    // the lock.
    auto unlock = [](HANDLE file, DWORD high) {
        OVERLAPPED at{};
        at.OffsetHigh = high;
        return UnlockFileEx(file, 0, 1, 0, &at) != FALSE;
    };
    const DWORD exclusive = LOCKFILE_EXCLUSIVE_LOCK;
    EXPECT_TRUE(lock(first, exclusive, 0));
    SetLastError(0);
    EXPECT_FALSE(lock(second, exclusive, 0));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_LOCK_VIOLATION));
    // Flags of 0 ask for a shared lock, which an exclusive lock on the same byte also keeps out.
    EXPECT_FALSE(lock(second, 0, 0)) << "a shared lock of an exclusively locked byte";
    EXPECT_TRUE(lock(second, exclusive, 0x7FFFFFFF)) << "another byte, far past the end";
    EXPECT_TRUE(unlock(first, 0));
    // The same request failed before the unlock, so the unlock is what made the difference.
    EXPECT_TRUE(lock(second, exclusive, 0));
    EXPECT_TRUE(unlock(second, 0));
    EXPECT_TRUE(lock(first, 0, 0));
    EXPECT_TRUE(lock(second, 0, 0)) << "two shared locks";
    EXPECT_TRUE(unlock(first, 0));
    EXPECT_TRUE(unlock(second, 0));
    // Locked again and left locked on purpose, so that the close that follows has a lock to
    // release.
    EXPECT_TRUE(lock(first, exclusive, 0));
    EXPECT_TRUE(CloseHandle(first));
    EXPECT_TRUE(lock(second, exclusive, 0)) << "the close let the lock go";
    EXPECT_TRUE(CloseHandle(second));
    EXPECT_EQ(test::ReadFileBytes(path), "") << "locks write nothing";
}

// Folder listings by pattern, as the writer lists its leftovers.
TEST(Files, FindFirstFileListsTheNamesThatMatchAPattern) {
    std::string folder = test::NewTempFolder();
    // Each file holds its own name as content, so its size is known from the name: "a.txt" has 5
    // bytes.
    for (const char* name : {"a.txt", "B.TXT", "~VN1.001", "~VN1.001x", "other"})
        ASSERT_TRUE(test::WriteFileBytes(test::JoinPath(folder, name), name));
    ASSERT_TRUE(CreateDirectoryA(test::JoinPath(folder, "sub").c_str(), nullptr));
    // Returns the matching names sorted and joined by blanks, with 0 in error, or "" and the error
    // code when the search does not start.
    auto list = [&](const char* pattern, DWORD* error) {
        std::vector<std::string> names;
        WIN32_FIND_DATAA found;
        SetLastError(0);
        HANDLE search = FindFirstFileA(test::JoinPath(folder, pattern).c_str(), &found);
        *error = search == INVALID_HANDLE_VALUE ? GetLastError() : 0;
        if (search == INVALID_HANDLE_VALUE) return std::string();
        // FindFirstFileA has already filled in the first match, so a name is taken before the next
        // one is asked for. The limit of 100 ends a search that would go on for ever.
        for (int n = 0; n < 100; ++n) {
            std::string name = found.cFileName;
            if (name == "sub") EXPECT_NE(found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY, 0u);
            if (name == "a.txt") {
                EXPECT_EQ(found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY, 0u);
                EXPECT_EQ(found.nFileSizeLow, 5u);
            }
            names.push_back(name);
            if (!FindNextFileA(search, &found)) break;
        }
        // Tells the normal end of a search from a failure. It is checked before FindClose, which
        // might change the last error.
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NO_MORE_FILES));
        EXPECT_TRUE(FindClose(search));
        // The order in which a folder lists its names depends on the file system. Sorting goes by
        // character code, so capitals come before small letters and '~' comes last.
        std::sort(names.begin(), names.end());
        std::string joined;
        for (const std::string& name : names) joined += (joined.empty() ? "" : " ") + name;
        return joined;
    };
    struct Case {
        const char* pattern;
        const char* names;
        DWORD error;
    };
    // The cases fix the rules: letter case is ignored, '?' takes one character, and a pattern must
    // cover the whole name, so "~vn1.001" leaves out "~VN1.001x". "*" also gives the entries "."
    // and "..". No match and a missing folder are different errors.
    const Case cases[] = {
        {"*", ". .. B.TXT a.txt other sub ~VN1.001 ~VN1.001x", 0},
        {"*.txt", "B.TXT a.txt", 0},
        {"?.TXT", "B.TXT a.txt", 0},
        {"~VN*", "~VN1.001 ~VN1.001x", 0},
        {"~vn1.001", "~VN1.001", 0},
        {"none*", "", ERROR_FILE_NOT_FOUND},
        {"missing\\*", "", ERROR_PATH_NOT_FOUND},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pattern);
        DWORD error = 0;
        EXPECT_EQ(list(c.pattern, &error), c.names);
        EXPECT_EQ(error, c.error);
    }
    RemoveDirectoryA(test::JoinPath(folder, "sub").c_str());
}

TEST(WindowsDirectory, LengthOrNeededSizeAsWindowsGivesIt) {
    char buffer[1024];
    UINT length = GetWindowsDirectoryA(buffer, sizeof buffer);
    ASSERT_GT(length, 0u);
    // A result as large as the buffer or larger would be the size needed and not a length, and the
    // buffer would then hold no path.
    ASSERT_LT(length, sizeof buffer);
    EXPECT_EQ(strlen(buffer), length);

    char small[1024];
    memset(small, '#', sizeof small);
    // The result has two meanings: the length without the NUL when the path fits, the size with
    // the NUL when it does not. For a path of 11 characters a buffer of 11 gives 12, and a buffer
    // of 12 gives 11.
    EXPECT_EQ(GetWindowsDirectoryA(small, length), length + 1) << "no room for the NUL: the size needed";
    EXPECT_EQ(small[0], '#') << "and the buffer is left untouched";
    EXPECT_EQ(GetWindowsDirectoryA(small, length + 1), length);
    EXPECT_STREQ(small, buffer);
}

#if !defined(_WIN32)
// Natively the Windows directory is WINDIR, or the current directory.
TEST(WindowsDirectory, ComesFromWindirOrTheCurrentDirectory) {
    // Copied at once, because the pointer from getenv need not stay valid once the variable is
    // changed.
    std::string saved = getenv("WINDIR") ? getenv("WINDIR") : "";
    char buffer[4096];
    setenv("WINDIR", "/some/where", 1);
    EXPECT_EQ(GetWindowsDirectoryA(buffer, sizeof buffer), 11u);
    EXPECT_STREQ(buffer, "/some/where");
    // An empty WINDIR and one that is not set must lead to the same folder.
    for (bool empty : {true, false}) {
        if (empty) setenv("WINDIR", "", 1);
        else unsetenv("WINDIR");
        UINT length = GetWindowsDirectoryA(buffer, sizeof buffer);
        EXPECT_EQ(std::string(buffer, length), fs::current_path().string());
    }
    // A variable that was not set comes back empty, which the loop above has shown to mean the
    // same to the layer.
    setenv("WINDIR", saved.c_str(), 1);
}
#endif

TEST(TempPath, EndsWithASeparator) {
    char buffer[1024];
    // This call takes the size before the buffer, the other way round from GetWindowsDirectoryA.
    DWORD length = GetTempPathA(sizeof buffer, buffer);
    ASSERT_GT(length, 0u);
    ASSERT_LT(length, sizeof buffer);
    // The length does not count the NUL, so the last character is at length - 1. The two checks
    // above keep that index inside the buffer.
    char last = buffer[length - 1];
    EXPECT_TRUE(last == '/' || last == '\\') << buffer;
}

}  // namespace

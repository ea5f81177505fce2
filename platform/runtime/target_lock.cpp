// The lock of a target file: an exclusive LockFileEx lock on a lock file
// beside the target, polled for a bounded time. The same code on both
// builds; natively LockFileEx is an open-file-description lock of the layer,
// which the system drops when the handle closes or the process ends, as
// Windows drops its own.
#include "platform/runtime/file_guard.h"
#include "platform/runtime/file_replace.h"
#include "platform/runtime/writer_seam.h"
#include "runtime.h"

using runtime::kShareAll;

namespace {

const size_t kSuffixLength = sizeof kLockFileSuffix - 1;
// "~VN" and eight hex digits: the lock name of a target whose own name
// leaves no room for the suffix.
const size_t kShortNameLength = 11;
// The longest file name that the file systems in use take.
const size_t kLongestFileName = 255;
// Windows' ANSI file calls take paths shorter than this.
const size_t kLongestPath = 260;

// A pause between two tries: short, as a write holds the lock for about a
// millisecond. The count of tries bounds the loop also where the clock
// stands still.
const DWORD kPauseMilliseconds = 1;
const DWORD kMostTries = kLockWaitMilliseconds / kPauseMilliseconds + 1;

size_t FolderLength(const char* path, size_t length) {
    size_t folder = 0;
    for (size_t i = 0; i < length; ++i)
        if (runtime::IsPathSeparator(path[i]) || (i == 1 && path[1] == ':')) folder = i + 1;
    return folder;
}


// The lock file's name of the target at path, into out (room for
// LockNameRoom(path) bytes).
size_t LockNameRoom(size_t length) { return length + kSuffixLength + kShortNameLength + 1; }

void LockName(char* out, const char* path, size_t length) {
    size_t folder = FolderLength(path, length);
    if (length - folder + kSuffixLength <= kLongestFileName && length + kSuffixLength < kLongestPath) {
        MemoryCopy(out, path, length);
        MemoryCopy(out + length, kLockFileSuffix, kSuffixLength + 1);
        return;
    }
    DWORD hash = 2166136261u;  // FNV-1a of the path, case ignored as Windows ignores it
    for (size_t i = 0; i < length; ++i) hash = (hash ^ static_cast<unsigned char>(AsciiUpper(path[i]))) * 16777619u;
    MemoryCopy(out, path, folder);
    char* name = out + folder;
    name[0] = '~';
    name[1] = 'V';
    name[2] = 'N';
    for (int i = 0; i < 8; ++i) name[3 + i] = HexDigit(hash >> (28 - 4 * i));
    MemoryCopy(name + kShortNameLength, kLockFileSuffix, kSuffixLength + 1);
}

// Opens the lock file, making it where it is missing. A target that is a
// folder gets none (the write fails on it anyway), so that no lock file
// appears beside a folder.
HANDLE OpenLockFile(const char* name, const char* target) {
    if (WriterCallFails(kFileCallLock)) return INVALID_HANDLE_VALUE;
    HANDLE file = CreateFileA(name, GENERIC_READ | GENERIC_WRITE, kShareAll, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file != INVALID_HANDLE_VALUE || GetLastError() != ERROR_FILE_NOT_FOUND) return file;
    DWORD attributes = GetFileAttributesA(target);
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY)) {
        SetLastError(ERROR_ACCESS_DENIED);
        return INVALID_HANDLE_VALUE;
    }
    return CreateFileA(name, GENERIC_READ | GENERIC_WRITE, kShareAll, nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL,
                       nullptr);
}

}  // namespace

TargetLock::TargetLock(const char* path) : file_(INVALID_HANDLE_VALUE), name_(nullptr), nameText_(nullptr), held_(false) {
    if (!path || !*path) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return;
    }
    size_t length = TextLength(path);
    if (LockNameRoom(length) <= sizeof inline_) {
        nameText_ = inline_;
    } else {
        name_ = GlobalAlloc(GMEM_MOVEABLE, LockNameRoom(length));
        nameText_ = name_ ? static_cast<char*>(GlobalLock(name_)) : nullptr;
    }
    if (!nameText_) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return;
    }
    LockName(nameText_, path, length);
    file_ = OpenLockFile(nameText_, path);
    if (file_ == INVALID_HANDLE_VALUE) return;
    // Byte 0 of the empty file: a lock past the end of a file is allowed on
    // both builds, and nobody reads the lock file.
    DWORD start = GetTickCount();
    for (DWORD tries = 0; tries < kMostTries; ++tries) {
        OVERLAPPED at;
        MemoryFill(&at, 0, sizeof at);
        if (WriterCallFails(kFileCallLock)) return;
        if (LockFileEx(file_, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &at)) {
            held_ = true;
            return;
        }
        DWORD error = GetLastError();
        if (error != ERROR_LOCK_VIOLATION && error != ERROR_SHARING_VIOLATION) return;
        if (GetTickCount() - start >= kLockWaitMilliseconds) break;
        Sleep(kPauseMilliseconds);
    }
    SetLastError(ERROR_LOCK_VIOLATION);
}

TargetLock::~TargetLock() {
    DWORD error = GetLastError();
    // Closing the handle drops the lock; the unlock first says so plainly.
    if (held_) {
        OVERLAPPED at;
        MemoryFill(&at, 0, sizeof at);
        UnlockFileEx(file_, 0, 1, 0, &at);
    }
    if (file_ != INVALID_HANDLE_VALUE) CloseHandle(file_);
    if (name_) {
        GlobalUnlock(name_);
        GlobalFree(name_);
    }
    // What the caller reports comes from the write, not from the release.
    SetLastError(error);
}

bool TargetLock::Covers(const char* path) const {
    if (!held_ || !path || !*path) return false;
    size_t length = TextLength(path);
    char room[MAX_PATH + 16];
    HGLOBAL block = LockNameRoom(length) <= sizeof room ? nullptr : GlobalAlloc(GMEM_MOVEABLE, LockNameRoom(length));
    char* name = LockNameRoom(length) <= sizeof room ? room : block ? static_cast<char*>(GlobalLock(block)) : nullptr;
    bool same = false;
    if (name) {
        LockName(name, path, length);
        // Spelled the same: natively names differing in case are two files.
        const char* a = name;
        const char* b = nameText_;
        while (*a && *a == *b) ++a, ++b;
        same = *a == *b;
    }
    if (block) GlobalUnlock(block);
    if (block) GlobalFree(block);
    return same;
}

const char* WriteFailureCause(DWORD error) {
    switch (error) {
    case ERROR_LOCK_VIOLATION: return "another writer kept the file locked for the whole wait of 5 s";
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS: return "no temporary file could be made beside it";
    case ERROR_SHARING_VIOLATION: return "another program kept it open and would not let it be replaced";
    case ERROR_ACCESS_DENIED: return "access denied";
    case ERROR_DISK_FULL: return "the disk is full";
    case ERROR_NOT_ENOUGH_MEMORY: return "out of memory";
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND: return "its folder is missing";
    case ERROR_FILENAME_EXCED_RANGE: return "its name is too long";
    case ERROR_CANT_RESOLVE_FILENAME: return "it is a link, which is not written through";
    default: return "the system refused a step";
    }
}

// The lock of a target file: an exclusive LockFileEx lock on a lock file
// beside the target, polled for a bounded time. The same code on both
// builds; natively LockFileEx is an open-file-description lock of the layer,
// which the system drops when the handle closes or the process ends, as
// Windows drops its own. The lock file is made fresh for its owner alone,
// an existing one is used only when it is an empty plain file, and a lock
// that cannot be had never drops a write (target_lock.h).
#include "platform/runtime/file_facts.h"
#include "handle_guards.h"
#include "platform/runtime/file_sharing.h"
#include "platform/runtime/file_replace.h"
#include "platform/runtime/owner_only.h"
#include "platform/runtime/writer_seam.h"
#include "runtime.h"
#include "file_call_fault.h"
#include "runtime_files.h"
#include "target_lock.h"
#include "trace.h"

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
// millisecond.
const DWORD kPauseMilliseconds = 1;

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

// Why a write goes on without its lock, for the trace.
const char kLockHeldTooLong[] = "another program held its lock for the whole wait";
// Natively the open refuses a folder, a link and a read-only file; Wine as
// root opens the last, and the check of what was opened turns it away.
const char kLockFileUnusable[] =
    "its lock file cannot be used (a folder, a link, read-only, not empty, or not to be made)";
const char kLockCallFailed[] = "the lock call failed";
const char kNoRoomForName[] = "no memory for its lock file's name";

// True for an open lock file that is what the libraries make: an empty
// plain file, not a folder, not a link (a reparse point), not read-only
// (which Wine as root opens for writing all the same).
bool IsOwnLockFile(HANDLE file) {
    runtime::OpenFileFacts facts;
    if (!runtime::QueryOpenFile(file, &facts)) return false;
    const DWORD refused = FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_READONLY;
    return (facts.attributes & refused) == 0 && facts.size == 0;
}

// Opens the lock file as itself: natively a link at its name is refused,
// on Windows a reparse point opens as itself and is then refused.
HANDLE OpenExistingLockFile(const char* name) {
    return CreateFileA(name, GENERIC_READ | GENERIC_WRITE, kShareAll, nullptr, OPEN_EXISTING,
                       FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
}

// Opens the lock file, making it fresh where nothing is at its name:
// CREATE_NEW follows no link, so a link to nowhere at the name creates
// nothing elsewhere. Whatever is not an own lock file is left as it is and
// not used (*cause says so). A target that is a folder gets none (the write
// fails on it anyway), so that no lock file appears beside a folder.
HANDLE OpenLockFile(const char* name, const char* target, const char** cause) {
    *cause = kLockFileUnusable;
    if (WriterCallFails(kFileCallLock)) {
        *cause = kLockCallFailed;
        return INVALID_HANDLE_VALUE;
    }
    HANDLE file = OpenExistingLockFile(name);
    if (file == INVALID_HANDLE_VALUE && GetLastError() == ERROR_FILE_NOT_FOUND) {
        DWORD attributes = GetFileAttributesA(target);
        if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY)) return file;
        runtime::OwnerOnlyRoom room;
        file = CreateFileA(name, GENERIC_READ | GENERIC_WRITE, kShareAll, runtime::OwnerOnlyAttributes(&room),
                           CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (file != INVALID_HANDLE_VALUE) return file;
        // Made by another writer just now; a link to nowhere stays missing.
        DWORD error = GetLastError();
        if (error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS) file = OpenExistingLockFile(name);
    }
    OwnedFile opened(file);
    if (!opened || !IsOwnLockFile(opened.get())) return INVALID_HANDLE_VALUE;
    return opened.release();
}

}  // namespace

TargetLock::TargetLock(const char* path, DWORD waitMilliseconds) : nameText_(nullptr), held_(false), unheld_(nullptr) {
    if (!path || !*path) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return;
    }
    DWORD error = GetLastError();
    unheld_ = Take(path, waitMilliseconds);
    if (unheld_) {
        if (const char* library = ActiveTraceLibrary())
            TraceLine("%s: %s is written without its lock: %s", library, path, unheld_);
    }
    // What a caller reports comes from its write, not from the lock.
    SetLastError(error);
}

const char* TargetLock::Take(const char* path, DWORD waitMilliseconds) {
    size_t length = TextLength(path);
    if (LockNameRoom(length) <= sizeof inline_) {
        nameText_ = inline_;
    } else {
        name_.reset(GlobalAlloc(GMEM_MOVEABLE, LockNameRoom(length)));
        nameLock_.Lock(name_.get());
        nameText_ = nameLock_.get();
    }
    if (!nameText_) return kNoRoomForName;
    LockName(nameText_, path, length);
    const char* cause = nullptr;
    file_.reset(OpenLockFile(nameText_, path, &cause));
    if (!file_) return cause;
    // Byte 0 of the empty file: a lock past the end of a file is allowed on
    // both builds, and nobody reads the lock file. The count of tries
    // bounds the loop also where the clock stands still.
    const DWORD wait = waitMilliseconds;
    const DWORD mostTries = wait / kPauseMilliseconds + 1;
    DWORD start = GetTickCount();
    for (DWORD tries = 0; tries < mostTries; ++tries) {
        OVERLAPPED at;
        MemoryFill(&at, 0, sizeof at);
        if (WriterCallFails(kFileCallLock)) return kLockCallFailed;
        if (LockFileEx(file_.get(), LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &at)) {
            held_ = true;
            return nullptr;
        }
        DWORD error = GetLastError();
        if (error != ERROR_LOCK_VIOLATION && error != ERROR_SHARING_VIOLATION) return kLockCallFailed;
        if (GetTickCount() - start >= wait) break;
        Sleep(kPauseMilliseconds);
    }
    return kLockHeldTooLong;
}

TargetLock::~TargetLock() {
    DWORD error = GetLastError();
    // Closing the handle drops the lock: the system frees the locks of a
    // handle when it closes (natively the layer's close of the open-file
    // description does). An UnlockFileEx first would be one more call, under
    // Wine one more round trip to its server, for nothing. Where Windows
    // frees them a little later, the next writer's polling covers it. Only a
    // close that fails, and may leave the handle open, is followed by the
    // unlock, so that no later write waits for a lock nobody holds.
    HANDLE file = file_.release();
    if (file != INVALID_HANDLE_VALUE && !CloseHandle(file) && held_) {
        OVERLAPPED at;
        MemoryFill(&at, 0, sizeof at);
        UnlockFileEx(file, 0, 1, 0, &at);
    }
    nameLock_.Unlock();
    name_.reset();
    // What the caller reports comes from the write, not from the release.
    SetLastError(error);
}

bool TargetLock::Covers(const char* path) const {
    if (!Granted() || !nameText_ || !path || !*path) return false;
    size_t length = TextLength(path);
    char room[MAX_PATH + 16];
    bool fits = LockNameRoom(length) <= sizeof room;
    OwnedHandle block(fits ? nullptr : GlobalAlloc(GMEM_MOVEABLE, LockNameRoom(length)));
    LockedBlock<char> locked(block.get());
    char* name = fits ? room : locked.get();
    bool same = false;
    if (name) {
        LockName(name, path, length);
        // Spelled the same: natively names differing in case are two files.
        const char* a = name;
        const char* b = nameText_;
        while (*a && *a == *b) ++a, ++b;
        same = *a == *b;
    }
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
    case kTargetChangedError: return "other writers replaced it at every try, between its read and its replace";
    default: return "the system refused a step";
    }
}

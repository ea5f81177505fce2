// Files: the 16-bit OpenFile/_l calls and the Win32 CreateFileA family,
// over one table of open files.
//
// A file handle is (index * 4 + 2): never 0, never INVALID_HANDLE_VALUE, and
// never equal to a memory handle (multiples of 4) or a window handle (odd),
// so a handle of the wrong kind is refused instead of misused. HFILE values
// are the same numbers, as they are on Windows.
//
// Windows' read-only attribute is the owner's write bit. It is honoured by
// the layer itself, so that a read-only file refuses to be written, deleted
// or replaced also when the process runs as root.
#include <errno.h>
#include <fcntl.h>
#include <string.h>
#include <unistd.h>

#include "platform/native/internal.h"
#include "runtime.h"
#include "platform/native/os_calls.h"

namespace {

struct OpenedFile {
    int fd;
    bool used;
    bool canRead;
    bool canWrite;
};

const uint32_t kMaximumFiles = 1024;
// The most bytes that Linux moves in one read (MAX_RW_COUNT); a longer
// read gives fewer without having met the end.
const DWORD kLongestRead = 0x7FFFF000;
pthread_mutex_t filesMutex = PTHREAD_MUTEX_INITIALIZER;
OpenedFile files[kMaximumFiles];

HANDLE HandleOf(uint32_t index) { return reinterpret_cast<HANDLE>(static_cast<ULONG_PTR>(index) * 4 + 2); }

// The entry of a handle, or NULL with ERROR_INVALID_HANDLE. The entry is
// copied out, so that the table is not held locked during the I/O.
bool LookupFile(HANDLE file, OpenedFile* out) {
    ULONG_PTR value = reinterpret_cast<ULONG_PTR>(file);
    os::MutexGuard guard(&filesMutex);
    if (guard.held && value % 4 == 2 && value / 4 < kMaximumFiles && files[value / 4].used) {
        *out = files[value / 4];
        return true;
    }
    SetLastError(ERROR_INVALID_HANDLE);
    return false;
}

HANDLE RegisterFile(int fd, bool canRead, bool canWrite) {
    os::MutexGuard guard(&filesMutex);
    if (guard.held) {
        for (uint32_t i = 0; i < kMaximumFiles; ++i) {
            if (files[i].used) continue;
            files[i] = OpenedFile{fd, true, canRead, canWrite};
            return HandleOf(i);
        }
    }
    os::SystemCalls.close(fd);
    SetLastError(ERROR_TOO_MANY_OPEN_FILES);
    return INVALID_HANDLE_VALUE;
}

bool IsReadOnly(const struct stat& status) { return (status.st_mode & S_IWUSR) == 0; }

// The open(2) flags of a CreateFileA open, or -1 with the last error set.
int OpenFlags(bool read, bool write, bool append, DWORD disposition) {
    int flags = O_CLOEXEC;
    flags |= write ? (read ? O_RDWR : O_WRONLY) : O_RDONLY;
    if (append) flags |= O_APPEND;
    switch (disposition) {
    case CREATE_NEW: flags |= O_CREAT | O_EXCL; break;
    case CREATE_ALWAYS: flags |= O_CREAT | O_TRUNC; break;
    case OPEN_EXISTING: break;
    case OPEN_ALWAYS: flags |= O_CREAT; break;
    case TRUNCATE_EXISTING:
        if (!write) {
            SetLastError(ERROR_INVALID_PARAMETER);
            return -1;
        }
        flags |= O_TRUNC;
        break;
    default: SetLastError(ERROR_INVALID_PARAMETER); return -1;
    }
    // Truncating needs write access on POSIX even where the handle only reads;
    // the handle's own rights are kept in its table entry.
    if ((flags & O_TRUNC) && !write) flags = (flags & ~O_ACCMODE) | O_RDWR;
    return flags;
}

// The checks on a file that an open without truncation found: a folder is
// no file, and a read-only file is not opened for writing. The descriptor
// comes back, or -1 with it closed and the last error set.
int CheckOpened(int fd, bool write) {
    struct stat status;
    if (os::SystemCalls.fstat(fd, &status) == 0 && (S_ISDIR(status.st_mode) || (write && IsReadOnly(status)))) {
        os::SystemCalls.close(fd);
        SetLastError(ERROR_ACCESS_DENIED);
        return -1;
    }
    return fd;
}

// A new file made from a template (CreateFileA's last argument) gets the
// template's permissions and, where the process may give them, its owner
// and group: both when it runs as root, the group alone when the process is
// in it. A replace thus keeps the rights of the file it replaces. The
// permissions are set last, as a change of owner clears the set-id bits.
// False (the new file stays for the caller to remove) when the permissions
// could not be set, so that no file is left with wider rights than meant.
bool TakeTemplateRights(int fd, int templateFd) {
    struct stat model, made;
    if (os::SystemCalls.fstat(templateFd, &model) != 0 || os::SystemCalls.fstat(fd, &made) != 0) return false;
    uid_t owner = static_cast<uid_t>(-1);
    gid_t group = static_cast<gid_t>(-1);
    if (geteuid() == 0) {
        owner = model.st_uid;
        group = model.st_gid;
    } else if (model.st_gid != made.st_gid) {
        bool member = model.st_gid == getegid();
        gid_t groups[256];
        int count = getgroups(256, groups);
        for (int i = 0; i < count && !member; ++i) member = groups[i] == model.st_gid;
        if (member) group = model.st_gid;
    }
    if ((owner != made.st_uid && owner != static_cast<uid_t>(-1)) || (group != made.st_gid && group != static_cast<gid_t>(-1)))
        os::SystemCalls.fchown(fd, owner, group);  // best effort: the rights below hold either way
    return os::SystemCalls.fchmod(fd, model.st_mode & 0777) == 0;
}

// Opens a file as CreateFileA does, returning the descriptor or -1 with the
// last error set. `existed` tells whether the file was there before. A new
// file gets `mode` (less the umask) and is only ever made where nothing is,
// never through a link: a link to nowhere at the name is refused with
// ERROR_FILE_EXISTS as a taken name (CREATE_NEW) or as a name that cannot
// be resolved (OPEN_ALWAYS). With `noFollow` a link at the name is not
// opened at all.
int OpenNative(const char* path, bool read, bool write, bool append, DWORD disposition, mode_t mode, bool noFollow,
               bool* existed) {
    int flags = OpenFlags(read, write, append, disposition);
    if (flags < 0) return -1;
    if (noFollow) flags |= O_NOFOLLOW;
    *existed = false;
    // A new file is made by the open alone: it refuses a name that is taken
    // by anything, a folder, a read-only file or a link too, with
    // ERROR_FILE_EXISTS as Windows does. What it opened it made itself: a
    // plain file, which the status confirms.
    if (disposition == CREATE_NEW) {
        int fd = os::SystemCalls.open(path, flags | O_NOFOLLOW, mode);
        if (fd < 0) {
            layer::SetErrorFromErrno(path);
            return -1;
        }
        struct stat status;
        if (os::SystemCalls.fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
            os::SystemCalls.close(fd);
            SetLastError(ERROR_ACCESS_DENIED);
            return -1;
        }
        return fd;
    }
    // An open that does not truncate changes nothing of a file that is
    // there, so the status of the opened file is enough to turn a folder or
    // a read-only file away. OPEN_ALWAYS opens what is there first and
    // creates only where nothing is, so that it knows which it did; a name
    // that neither opens nor can be made (a link to nowhere) is refused.
    if (disposition == OPEN_EXISTING || disposition == OPEN_ALWAYS) {
        for (int tries = 0; tries < 4; ++tries) {
            int fd = os::SystemCalls.open(path, flags & ~O_CREAT, mode);
            if (fd >= 0) {
                *existed = true;
                return CheckOpened(fd, write);
            }
            if (disposition == OPEN_EXISTING || errno != ENOENT) {
                layer::SetErrorFromErrno(path);
                return -1;
            }
            fd = os::SystemCalls.open(path, flags | O_EXCL | O_NOFOLLOW, mode);
            if (fd >= 0) return fd;
            // EEXIST: made by another meanwhile (the next open takes it), or
            // a link to nowhere.
            if (errno != EEXIST) {
                layer::SetErrorFromErrno(path);
                return -1;
            }
        }
        SetLastError(ERROR_CANT_RESOLVE_FILENAME);
        return -1;
    }
    // Every other open looks first, before it can create or truncate.
    struct stat status;
    *existed = os::SystemCalls.stat(path, &status) == 0;
    if (*existed && S_ISDIR(status.st_mode)) {
        SetLastError(ERROR_ACCESS_DENIED);
        return -1;
    }
    bool truncates = (flags & O_TRUNC) != 0;
    if (*existed && (write || truncates) && IsReadOnly(status)) {
        SetLastError(ERROR_ACCESS_DENIED);
        return -1;
    }
    int fd = os::SystemCalls.open(path, flags, mode);
    if (fd < 0) {
        layer::SetErrorFromErrno(path);
        return -1;
    }
    // Between the status check and the open the path may have become a
    // folder.
    if (os::SystemCalls.fstat(fd, &status) == 0 && S_ISDIR(status.st_mode)) {
        os::SystemCalls.close(fd);
        SetLastError(ERROR_ACCESS_DENIED);
        return -1;
    }
    return fd;
}

}  // namespace

extern "C" {

PLATFORM_API HANDLE WINAPI CreateFileA(LPCSTR path, DWORD access, DWORD share, LPSECURITY_ATTRIBUTES security,
                                       DWORD disposition, DWORD attributes, HANDLE templateFile) {
    // Sharing modes have no meaning for the layer.
    (void)share;
    layer::NativePath native;
    if (!layer::ToNativePath(path, &native)) return INVALID_HANDLE_VALUE;
    bool read = (access & GENERIC_READ) != 0;
    bool append = (access & FILE_APPEND_DATA) != 0 && (access & GENERIC_WRITE) == 0;
    bool write = (access & GENERIC_WRITE) != 0 || append;
    bool existed = false;
    // A file made with a security descriptor is its owner's alone (the
    // layer reads none; the libraries give one only for their own files).
    mode_t mode = (attributes & FILE_ATTRIBUTE_READONLY) ? 0444
                  : security && security->lpSecurityDescriptor ? 0600
                                                               : 0666;
    // A template is only looked at when the open makes a file.
    OpenedFile model = {-1, false, false, false};
    if (templateFile && templateFile != INVALID_HANDLE_VALUE && disposition != OPEN_EXISTING &&
        disposition != TRUNCATE_EXISTING && !LookupFile(templateFile, &model))
        return INVALID_HANDLE_VALUE;
    int fd = OpenNative(native.text, read, write, append, disposition, mode,
                        (attributes & FILE_FLAG_OPEN_REPARSE_POINT) != 0, &existed);
    if (fd < 0) return INVALID_HANDLE_VALUE;
    if (model.used && !existed && !TakeTemplateRights(fd, model.fd)) {
        DWORD error = layer::ErrorFromErrno(errno, nullptr);
        os::SystemCalls.close(fd);
        os::SystemCalls.unlink(native.text);
        SetLastError(error);
        return INVALID_HANDLE_VALUE;
    }
    HANDLE handle = RegisterFile(fd, read, write);
    if (handle == INVALID_HANDLE_VALUE) return handle;
    // Windows tells the caller that CREATE_ALWAYS or OPEN_ALWAYS found the file.
    bool reportsExisting = disposition == CREATE_ALWAYS || disposition == OPEN_ALWAYS;
    SetLastError(reportsExisting && existed ? ERROR_ALREADY_EXISTS : NO_ERROR);
    return handle;
}

PLATFORM_API BOOL WINAPI ReadFile(HANDLE file, LPVOID buffer, DWORD count, LPDWORD done, LPOVERLAPPED overlapped) {
    (void)overlapped;
    if (done) *done = 0;
    OpenedFile opened;
    if (!LookupFile(file, &opened)) return FALSE;
    if (!opened.canRead) {
        SetLastError(ERROR_ACCESS_DENIED);
        return FALSE;
    }
    // A read that gives fewer bytes than it asked for has met the end of a
    // file (or taken what a pipe held): Windows answers the ReadFile with
    // those bytes, and so does the layer, without a second read to find the
    // end. Only a read longer than the system takes at once goes on.
    DWORD total = 0;
    while (total < count) {
        const DWORD asked = count - total;
        ssize_t got = os::SystemCalls.read(opened.fd, static_cast<char*>(buffer) + total, asked);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) {
            layer::SetErrorFromErrno(nullptr);
            if (done) *done = total;
            return FALSE;
        }
        if (got == 0) break;
        total += static_cast<DWORD>(got);
        if (static_cast<DWORD>(got) < asked && asked <= kLongestRead) break;
    }
    if (done) *done = total;
    return TRUE;
}

PLATFORM_API BOOL WINAPI WriteFile(HANDLE file, LPCVOID buffer, DWORD count, LPDWORD done, LPOVERLAPPED overlapped) {
    (void)overlapped;
    if (done) *done = 0;
    OpenedFile opened;
    if (!LookupFile(file, &opened)) return FALSE;
    if (!opened.canWrite) {
        SetLastError(ERROR_ACCESS_DENIED);
        return FALSE;
    }
    DWORD total = 0;
    while (total < count) {
        ssize_t put = os::SystemCalls.write(opened.fd, static_cast<const char*>(buffer) + total, count - total);
        if (put < 0 && errno == EINTR) continue;
        if (put <= 0) {
            if (put == 0) errno = ENOSPC;
            layer::SetErrorFromErrno(nullptr);
            if (done) *done = total;
            return FALSE;
        }
        total += static_cast<DWORD>(put);
    }
    if (done) *done = total;
    return TRUE;
}

PLATFORM_API DWORD WINAPI SetFilePointer(HANDLE file, LONG distance, PLONG distanceHigh, DWORD method) {
    OpenedFile opened;
    if (!LookupFile(file, &opened)) return INVALID_SET_FILE_POINTER;
    int64_t offset = distanceHigh ? static_cast<int64_t>(JoinHighLow(static_cast<DWORD>(*distanceHigh), static_cast<DWORD>(distance)))
                                  : distance;
    int whence = method == FILE_BEGIN ? SEEK_SET : method == FILE_CURRENT ? SEEK_CUR : method == FILE_END ? SEEK_END : -1;
    if (whence < 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return INVALID_SET_FILE_POINTER;
    }
    // lseek accepts a position before the start on some systems; Windows never does.
    off_t current = os::SystemCalls.lseek(opened.fd, 0, whence);
    if (current < 0 || current + offset < 0) {
        SetLastError(current < 0 ? ERROR_INVALID_HANDLE : ERROR_NEGATIVE_SEEK);
        return INVALID_SET_FILE_POINTER;
    }
    off_t position = os::SystemCalls.lseek(opened.fd, current + offset, SEEK_SET);
    if (position < 0) {
        layer::SetErrorFromErrno(nullptr);
        return INVALID_SET_FILE_POINTER;
    }
    if (distanceHigh) *distanceHigh = static_cast<LONG>(static_cast<uint64_t>(position) >> 32);
    // A low part equal to INVALID_SET_FILE_POINTER is told from failure by the last error.
    SetLastError(NO_ERROR);
    return static_cast<DWORD>(position);
}

namespace {

// The status of the file behind a handle; false with the last error set
// when the handle is unknown or the query fails.
bool HandleStatus(HANDLE file, struct stat* status) {
    OpenedFile opened;
    if (!LookupFile(file, &opened)) return false;
    if (os::SystemCalls.fstat(opened.fd, status) != 0) {
        layer::SetErrorFromErrno(nullptr);
        return false;
    }
    return true;
}

}  // namespace

PLATFORM_API DWORD WINAPI GetFileSize(HANDLE file, LPDWORD sizeHigh) {
    struct stat status;
    if (!HandleStatus(file, &status)) return INVALID_FILE_SIZE;
    uint64_t size = static_cast<uint64_t>(status.st_size);
    if (sizeHigh) *sizeHigh = static_cast<DWORD>(size >> 32);
    SetLastError(NO_ERROR);
    return static_cast<DWORD>(size);
}

PLATFORM_API BOOL WINAPI FlushFileBuffers(HANDLE file) {
    OpenedFile opened;
    if (!LookupFile(file, &opened)) return FALSE;
    if (os::SystemCalls.fsync(opened.fd) != 0) {
        layer::SetErrorFromErrno(nullptr);
        return FALSE;
    }
    return TRUE;
}

// FILETIME counts 100-nanosecond units from 1601, 11644473600 seconds
// before the POSIX epoch.
const uint64_t kEpochDifference = 116444736000000000ull;

}  // extern "C"

namespace layer {

void ToFileTime(const struct timespec& time, LPFILETIME out) {
    if (!out) return;
    uint64_t units =
        static_cast<uint64_t>(time.tv_sec) * 10000000u + static_cast<uint64_t>(time.tv_nsec) / 100 + kEpochDifference;
    out->dwLowDateTime = static_cast<DWORD>(units);
    out->dwHighDateTime = static_cast<DWORD>(units >> 32);
}

DWORD AttributesOf(const struct stat& status) {
    if (S_ISDIR(status.st_mode)) return FILE_ATTRIBUTE_DIRECTORY;
    return FILE_ATTRIBUTE_ARCHIVE | (IsReadOnly(status) ? FILE_ATTRIBUTE_READONLY : 0);
}

bool SetFileMode(HANDLE file, mode_t mode) {
    OpenedFile entry;
    if (!LookupFile(file, &entry)) return false;
    if (os::SystemCalls.fchmod(entry.fd, mode) == 0) return true;
    SetLastError(ErrorFromErrno(errno, nullptr));
    return false;
}

}  // namespace layer

using layer::AttributesOf;
using layer::ToFileTime;

extern "C" {

PLATFORM_API BOOL WINAPI GetFileTime(HANDLE file, LPFILETIME creation, LPFILETIME lastAccess, LPFILETIME lastWrite) {
    struct stat status;
    if (!HandleStatus(file, &status)) return FALSE;
    // POSIX keeps no creation time; the change time stands in for it.
    ToFileTime(status.st_ctim, creation);
    ToFileTime(status.st_atim, lastAccess);
    ToFileTime(status.st_mtim, lastWrite);
    return TRUE;
}

// Attributes, times and size from one status query of the open file, with
// the same values that GetFileAttributesA, GetFileTime and GetFileSize give.
// The device and inode numbers stand in for the volume serial number and
// the file index, which tell two handles of the same file as on Windows.
PLATFORM_API BOOL WINAPI GetFileInformationByHandle(HANDLE file, LPBY_HANDLE_FILE_INFORMATION information) {
    struct stat status;
    if (!HandleStatus(file, &status)) return FALSE;
    uint64_t size = S_ISDIR(status.st_mode) ? 0 : static_cast<uint64_t>(status.st_size);
    uint64_t index = static_cast<uint64_t>(status.st_ino);
    information->dwFileAttributes = AttributesOf(status);
    ToFileTime(status.st_ctim, &information->ftCreationTime);
    ToFileTime(status.st_atim, &information->ftLastAccessTime);
    ToFileTime(status.st_mtim, &information->ftLastWriteTime);
    information->dwVolumeSerialNumber = static_cast<DWORD>(status.st_dev);
    information->nFileSizeHigh = static_cast<DWORD>(size >> 32);
    information->nFileSizeLow = static_cast<DWORD>(size);
    information->nNumberOfLinks = static_cast<DWORD>(status.st_nlink);
    information->nFileIndexHigh = static_cast<DWORD>(index >> 32);
    information->nFileIndexLow = static_cast<DWORD>(index);
    return TRUE;
}

PLATFORM_API BOOL WINAPI SetFileTime(HANDLE file, const FILETIME* creation, const FILETIME* lastAccess,
                                     const FILETIME* lastWrite) {
    (void)creation;  // POSIX cannot set it
    OpenedFile opened;
    if (!LookupFile(file, &opened)) return FALSE;
    struct timespec times[2];
    const FILETIME* given[2] = {lastAccess, lastWrite};
    for (int i = 0; i < 2; ++i) {
        times[i].tv_sec = 0;
        times[i].tv_nsec = UTIME_OMIT;
        if (!given[i]) continue;
        uint64_t units = JoinHighLow(given[i]->dwHighDateTime, given[i]->dwLowDateTime);
        if (units < kEpochDifference) {
            SetLastError(ERROR_INVALID_PARAMETER);
            return FALSE;
        }
        units -= kEpochDifference;
        times[i].tv_sec = static_cast<time_t>(units / 10000000u);
        times[i].tv_nsec = static_cast<long>(units % 10000000u) * 100;
    }
    if (os::SystemCalls.futimens(opened.fd, times) != 0) {
        layer::SetErrorFromErrno(nullptr);
        return FALSE;
    }
    return TRUE;
}

// The file ends at the current position: a longer file is cut there, a
// shorter one grows with zero bytes, as on Windows.
PLATFORM_API BOOL WINAPI SetEndOfFile(HANDLE file) {
    OpenedFile opened;
    if (!LookupFile(file, &opened)) return FALSE;
    if (!opened.canWrite) {
        SetLastError(ERROR_ACCESS_DENIED);
        return FALSE;
    }
    off_t position = os::SystemCalls.lseek(opened.fd, 0, SEEK_CUR);
    if (position < 0 || os::SystemCalls.ftruncate(opened.fd, position) != 0) {
        layer::SetErrorFromErrno(nullptr);
        return FALSE;
    }
    return TRUE;
}

namespace {

// One open-file-description lock call on the range that a LockFileEx or
// UnlockFileEx call names. A range of length 0 is refused, as on Windows;
// a length that reaches past the largest offset ends there.
BOOL LockRange(HANDLE file, short type, int command, DWORD lengthLow, DWORD lengthHigh, LPOVERLAPPED overlapped) {
    OpenedFile opened;
    if (!LookupFile(file, &opened)) return FALSE;
    uint64_t start = overlapped ? JoinHighLow(overlapped->OffsetHigh, overlapped->Offset) : 0;
    uint64_t length = JoinHighLow(lengthHigh, lengthLow);
    const uint64_t largest = static_cast<uint64_t>(INT64_MAX);
    if (length == 0 || start > largest) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    if (length > largest - start) length = largest - start;
    struct flock range;
    memset(&range, 0, sizeof range);  // an OFD lock wants l_pid 0
    range.l_type = type;
    range.l_whence = SEEK_SET;
    range.l_start = static_cast<off_t>(start);
    range.l_len = static_cast<off_t>(length);
    int result;
    do {
        result = os::SystemCalls.fileLock(opened.fd, command, &range);
    } while (result != 0 && errno == EINTR);
    if (result == 0) return TRUE;
    // Another holder of the range: Windows says so with its own error.
    if (errno == EAGAIN || errno == EACCES) SetLastError(ERROR_LOCK_VIOLATION);
    else layer::SetErrorFromErrno(nullptr);
    return FALSE;
}

}  // namespace

PLATFORM_API BOOL WINAPI LockFileEx(HANDLE file, DWORD flags, DWORD reserved, DWORD lengthLow, DWORD lengthHigh,
                                    LPOVERLAPPED overlapped) {
    if (reserved != 0 || !overlapped) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    short type = (flags & LOCKFILE_EXCLUSIVE_LOCK) ? F_WRLCK : F_RDLCK;
    int command = (flags & LOCKFILE_FAIL_IMMEDIATELY) ? F_OFD_SETLK : F_OFD_SETLKW;
    return LockRange(file, type, command, lengthLow, lengthHigh, overlapped);
}

PLATFORM_API BOOL WINAPI UnlockFileEx(HANDLE file, DWORD reserved, DWORD lengthLow, DWORD lengthHigh,
                                      LPOVERLAPPED overlapped) {
    if (reserved != 0 || !overlapped) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    return LockRange(file, F_UNLCK, F_OFD_SETLK, lengthLow, lengthHigh, overlapped);
}

PLATFORM_API BOOL WINAPI CloseHandle(HANDLE object) {
    ULONG_PTR value = reinterpret_cast<ULONG_PTR>(object);
    int fd = -1;
    {
        os::MutexGuard guard(&filesMutex);
        if (guard.held && value % 4 == 2 && value / 4 < kMaximumFiles && files[value / 4].used) {
            fd = files[value / 4].fd;
            files[value / 4] = OpenedFile{-1, false, false, false};
        }
    }
    if (fd < 0) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    // The descriptor is gone whatever close reports; a failed close is still
    // told to the caller, who may have lost buffered data.
    if (os::SystemCalls.close(fd) != 0 && errno != EINTR) {
        layer::SetErrorFromErrno(nullptr);
        return FALSE;
    }
    return TRUE;
}

PLATFORM_API HFILE WINAPI OpenFile(LPCSTR path, LPOFSTRUCT info, UINT mode) {
    if (info) {
        memset(info, 0, sizeof *info);
        info->cBytes = sizeof *info;
    }
    // Windows refuses what does not fit the structure's path field.
    if (path && strlen(path) >= OFS_MAXPATHNAME) {
        SetLastError(ERROR_FILENAME_EXCED_RANGE);
        if (info) info->nErrCode = ERROR_FILENAME_EXCED_RANGE;
        return HFILE_ERROR;
    }
    UINT access = mode & 0x3;
    bool create = (mode & OF_CREATE) != 0;
    DWORD desired = access == OF_WRITE ? GENERIC_WRITE
                    : access == OF_READWRITE || create ? GENERIC_READ | GENERIC_WRITE
                                                       : GENERIC_READ;
    HANDLE file = CreateFileA(path, desired, 0, nullptr, create ? CREATE_ALWAYS : OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        if (info) info->nErrCode = static_cast<WORD>(GetLastError());
        return HFILE_ERROR;
    }
    if (info) {
        size_t length = strlen(path);
        memcpy(info->szPathName, path, length + 1);
        info->fFixedDisk = 1;
    }
    SetLastError(NO_ERROR);
    return static_cast<HFILE>(reinterpret_cast<ULONG_PTR>(file));
}

PLATFORM_API UINT WINAPI _lread(HFILE file, LPVOID buffer, UINT count) {
    DWORD done = 0;
    if (!ReadFile(reinterpret_cast<HANDLE>(static_cast<LONG_PTR>(file)), buffer, count, &done, nullptr))
        return static_cast<UINT>(HFILE_ERROR);
    return done;
}

PLATFORM_API UINT WINAPI _lwrite(HFILE file, LPCSTR buffer, UINT count) {
    HANDLE handle = reinterpret_cast<HANDLE>(static_cast<LONG_PTR>(file));
    if (count == 0) {
        // Writing nothing cuts the file at the current position, as on Windows.
        OpenedFile opened;
        if (!LookupFile(handle, &opened)) return static_cast<UINT>(HFILE_ERROR);
        off_t position = os::SystemCalls.lseek(opened.fd, 0, SEEK_CUR);
        if (position < 0 || os::SystemCalls.ftruncate(opened.fd, position) != 0) {
            layer::SetErrorFromErrno(nullptr);
            return static_cast<UINT>(HFILE_ERROR);
        }
        return 0;
    }
    DWORD done = 0;
    if (!WriteFile(handle, buffer, count, &done, nullptr)) return static_cast<UINT>(HFILE_ERROR);
    return done;
}

PLATFORM_API LONG WINAPI _llseek(HFILE file, LONG offset, int origin) {
    DWORD position = SetFilePointer(reinterpret_cast<HANDLE>(static_cast<LONG_PTR>(file)), offset, nullptr,
                                    static_cast<DWORD>(origin));
    if (position == INVALID_SET_FILE_POINTER) return HFILE_ERROR;
    return static_cast<LONG>(position);
}

PLATFORM_API HFILE WINAPI _lclose(HFILE file) {
    return CloseHandle(reinterpret_cast<HANDLE>(static_cast<LONG_PTR>(file))) ? 0 : HFILE_ERROR;
}

PLATFORM_API DWORD WINAPI GetFileAttributesA(LPCSTR path) {
    layer::NativePath native;
    if (!layer::ToNativePath(path, &native)) return INVALID_FILE_ATTRIBUTES;
    struct stat status;
    if (os::SystemCalls.stat(native.text, &status) != 0) {
        layer::SetErrorFromErrno(native.text);
        return INVALID_FILE_ATTRIBUTES;
    }
    return AttributesOf(status);
}

// The attributes, times and size of the file at path from one status call,
// the same values as GetFileInformationByHandle gives for it open.
PLATFORM_API BOOL WINAPI GetFileAttributesExA(LPCSTR path, GET_FILEEX_INFO_LEVELS level, LPVOID information) {
    if (level != GetFileExInfoStandard || !information) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    layer::NativePath native;
    if (!layer::ToNativePath(path, &native)) return FALSE;
    struct stat status;
    if (os::SystemCalls.stat(native.text, &status) != 0) {
        layer::SetErrorFromErrno(native.text);
        return FALSE;
    }
    auto* data = static_cast<LPWIN32_FILE_ATTRIBUTE_DATA>(information);
    uint64_t size = S_ISDIR(status.st_mode) ? 0 : static_cast<uint64_t>(status.st_size);
    data->dwFileAttributes = AttributesOf(status);
    ToFileTime(status.st_ctim, &data->ftCreationTime);
    ToFileTime(status.st_atim, &data->ftLastAccessTime);
    ToFileTime(status.st_mtim, &data->ftLastWriteTime);
    data->nFileSizeHigh = static_cast<DWORD>(size >> 32);
    data->nFileSizeLow = static_cast<DWORD>(size);
    return TRUE;
}

PLATFORM_API BOOL WINAPI DeleteFileA(LPCSTR path) {
    layer::NativePath native;
    if (!layer::ToNativePath(path, &native)) return FALSE;
    struct stat status;
    if (os::SystemCalls.stat(native.text, &status) != 0) {
        layer::SetErrorFromErrno(native.text);
        return FALSE;
    }
    if (S_ISDIR(status.st_mode) || IsReadOnly(status)) {
        SetLastError(ERROR_ACCESS_DENIED);
        return FALSE;
    }
    if (os::SystemCalls.unlink(native.text) != 0) {
        layer::SetErrorFromErrno(native.text);
        return FALSE;
    }
    return TRUE;
}

PLATFORM_API BOOL WINAPI MoveFileExA(LPCSTR from, LPCSTR to, DWORD flags) {
    layer::NativePath source, target;
    if (!layer::ToNativePath(from, &source) || !layer::ToNativePath(to, &target)) return FALSE;
    // A missing source is told first, whatever the target: it is looked
    // for only when the move fails, so a move that succeeds asks the status
    // of its target alone (Windows refuses to replace a read-only file or a
    // folder, which rename would replace or report otherwise).
    struct stat status;
    DWORD refusal = NO_ERROR;
    if (os::SystemCalls.stat(target.text, &status) == 0) {
        if (!(flags & MOVEFILE_REPLACE_EXISTING)) refusal = ERROR_ALREADY_EXISTS;
        else if (S_ISDIR(status.st_mode) || IsReadOnly(status)) refusal = ERROR_ACCESS_DENIED;
    }
    if (refusal == NO_ERROR && os::SystemCalls.rename(source.text, target.text) == 0) return TRUE;
    int error = errno;
    if (os::SystemCalls.stat(source.text, &status) != 0) {
        layer::SetErrorFromErrno(source.text);
        return FALSE;
    }
    if (refusal != NO_ERROR) {
        SetLastError(refusal);
        return FALSE;
    }
    errno = error;
    layer::SetErrorFromErrno(target.text);
    return FALSE;
}

PLATFORM_API BOOL WINAPI CreateDirectoryA(LPCSTR path, LPSECURITY_ATTRIBUTES security) {
    (void)security;
    layer::NativePath native;
    if (!layer::ToNativePath(path, &native)) return FALSE;
    if (os::SystemCalls.mkdir(native.text, 0777) != 0) {
        DWORD error = layer::ErrorFromErrno(errno, native.text);
        SetLastError(error == ERROR_FILE_EXISTS ? ERROR_ALREADY_EXISTS : error);
        return FALSE;
    }
    return TRUE;
}

PLATFORM_API BOOL WINAPI RemoveDirectoryA(LPCSTR path) {
    layer::NativePath native;
    if (!layer::ToNativePath(path, &native)) return FALSE;
    if (os::SystemCalls.rmdir(native.text) != 0) {
        DWORD error = layer::ErrorFromErrno(errno, native.text);
        SetLastError(error == ERROR_PATH_NOT_FOUND && errno == ENOTDIR ? ERROR_DIRECTORY : error);
        return FALSE;
    }
    return TRUE;
}

}  // extern "C"

// The calls on an open file handle: read, write, seek, size, flush,
// times, information, cut, and its close.
#include <errno.h>
#include <fcntl.h>
#include <string.h>
#include <unistd.h>

#include "platform/native/file_table.h"
#include "platform/native/internal.h"
#include "platform/native/os_calls.h"
#include "runtime.h"

using layer::AttributesOf;
using layer::HandleStatus;
using layer::kEpochDifference;
using layer::LookupFile;
using layer::OpenedFile;
using layer::ToFileTime;

namespace {

// The most bytes that Linux moves in one read (MAX_RW_COUNT); a longer
// read gives fewer without having met the end.
const DWORD kLongestRead = 0x7FFFF000;

}  // namespace

extern "C" {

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
    int64_t offset =
        distanceHigh
            ? static_cast<int64_t>(JoinHighLow(static_cast<DWORD>(*distanceHigh), static_cast<DWORD>(distance)))
            : distance;
    int whence = method == FILE_BEGIN     ? SEEK_SET
                 : method == FILE_CURRENT ? SEEK_CUR
                 : method == FILE_END     ? SEEK_END
                                          : -1;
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

PLATFORM_API BOOL WINAPI CloseHandle(HANDLE object) {
    int fd = layer::ForgetFile(object);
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

}  // extern "C"

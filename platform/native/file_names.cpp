// The file calls that take a name: attributes, delete, move, and the
// folders' create and remove.
#include <errno.h>
#include <fcntl.h>
#include <string.h>
#include <unistd.h>

#include "platform/native/file_table.h"
#include "platform/native/internal.h"
#include "platform/native/os_calls.h"
#include "runtime.h"

using layer::AttributesOf;
using layer::IsReadOnly;
using layer::ToFileTime;

namespace {

// The status of the file at a Windows path, through its native name; false
// with the last error set when the name does not convert or the file cannot
// be asked.
bool PathStatus(LPCSTR path, layer::NativePath* native, struct stat* status) {
    if (!layer::ToNativePath(path, native)) return false;
    if (os::SystemCalls.stat(native->text, status) != 0) {
        layer::SetErrorFromErrno(native->text);
        return false;
    }
    return true;
}

}  // namespace

extern "C" {

PLATFORM_API DWORD WINAPI GetFileAttributesA(LPCSTR path) {
    layer::NativePath native;
    struct stat status;
    if (!PathStatus(path, &native, &status)) return INVALID_FILE_ATTRIBUTES;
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
    struct stat status;
    if (!PathStatus(path, &native, &status)) return FALSE;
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
    struct stat status;
    if (!PathStatus(path, &native, &status)) return FALSE;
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

// Errors, the Windows directory, the temporary folder and process facts.
#include <errno.h>
#include <stdlib.h>
#include <string.h>
#include <sched.h>
#include <time.h>
#include <unistd.h>

#include "platform/native/internal.h"
#include "platform/native/os_calls.h"

// Each thread has its own last error, as on Windows.
static thread_local DWORD lastError = 0;

extern "C" {

PLATFORM_API DWORD WINAPI GetLastError(void) { return lastError; }

PLATFORM_API void WINAPI SetLastError(DWORD error) { lastError = error; }

}  // extern "C"

namespace layer {

DWORD ErrorFromErrno(int error, const char* path) {
    switch (error) {
    case 0: return ERROR_SUCCESS;
    case ENOENT: {
        if (!path) return ERROR_FILE_NOT_FOUND;
        // Windows says "path not found" when the folder is what is missing.
        const char* slash = strrchr(path, '/');
        if (!slash || slash == path) return ERROR_FILE_NOT_FOUND;
        NativePath folder;
        size_t length = static_cast<size_t>(slash - path);
        if (length >= sizeof folder.text) return ERROR_PATH_NOT_FOUND;
        memcpy(folder.text, path, length);
        folder.text[length] = '\0';
        struct stat status;
        if (os::SystemCalls.stat(folder.text, &status) != 0 || !S_ISDIR(status.st_mode)) return ERROR_PATH_NOT_FOUND;
        return ERROR_FILE_NOT_FOUND;
    }
    case ENOTDIR: return ERROR_PATH_NOT_FOUND;
    case EACCES:
    case EPERM:
    case EROFS:
    case EISDIR:
    case ETXTBSY: return ERROR_ACCESS_DENIED;
    case EEXIST: return ERROR_FILE_EXISTS;
    case ENOTEMPTY: return ERROR_DIR_NOT_EMPTY;
    case ENOMEM: return ERROR_NOT_ENOUGH_MEMORY;
    case EBADF: return ERROR_INVALID_HANDLE;
    case ENOSPC:
    case EDQUOT: return ERROR_DISK_FULL;
    case ENAMETOOLONG: return ERROR_FILENAME_EXCED_RANGE;
    case ELOOP: return ERROR_CANT_RESOLVE_FILENAME;  // a link not followed, or a loop of links
    case EINVAL: return ERROR_INVALID_PARAMETER;
    default: return ERROR_GEN_FAILURE;
    }
}

void SetErrorFromErrno(const char* path) { SetLastError(ErrorFromErrno(errno, path)); }

}  // namespace layer

// Copies a text into a caller's buffer the way GetWindowsDirectoryA and
// GetTempPathA do: the length without NUL when it fits, otherwise the size
// needed including the NUL, with the buffer left untouched.
static UINT CopyIfFits(const char* text, size_t length, LPSTR buffer, size_t size) {
    if (!buffer || length + 1 > size) return static_cast<UINT>(length + 1);
    memcpy(buffer, text, length + 1);
    return static_cast<UINT>(length);
}

extern "C" {

PLATFORM_API UINT WINAPI GetWindowsDirectoryA(LPSTR buffer, UINT size) {
    const char* windir = getenv("WINDIR");
    if (windir && *windir) return CopyIfFits(windir, strlen(windir), buffer, size);
    // Without WINDIR the current directory stands in, so that a program
    // started beside its PARAM.CMI finds it.
    layer::NativePath current;
    if (!os::SystemCalls.getcwd(current.text, sizeof current.text)) {
        layer::SetErrorFromErrno(nullptr);
        return 0;
    }
    return CopyIfFits(current.text, strlen(current.text), buffer, size);
}

PLATFORM_API DWORD WINAPI GetTempPathA(DWORD size, LPSTR buffer) {
    const char* folder = getenv("TMPDIR");
    if (!folder || !*folder) folder = "/tmp/";
    layer::NativePath path;
    size_t length = strlen(folder);
    if (length + 2 > sizeof path.text) {
        SetLastError(ERROR_FILENAME_EXCED_RANGE);
        return 0;
    }
    memcpy(path.text, folder, length);
    // Windows always ends the temporary folder with a separator.
    if (path.text[length - 1] != '/') path.text[length++] = '/';
    path.text[length] = '\0';
    return CopyIfFits(path.text, length, buffer, size);
}

PLATFORM_API DWORD WINAPI GetEnvironmentVariableA(LPCSTR name, LPSTR buffer, DWORD size) {
    const char* value = name ? getenv(name) : nullptr;
    if (!value) {
        SetLastError(ERROR_ENVVAR_NOT_FOUND);
        return 0;
    }
    return CopyIfFits(value, strlen(value), buffer, size);
}

PLATFORM_API void WINAPI OutputDebugStringA(LPCSTR text) {
    if (!text) return;
    size_t length = strlen(text);
    while (length > 0) {
        ssize_t written = write(STDERR_FILENO, text, length);
        if (written <= 0) return;
        text += written;
        length -= static_cast<size_t>(written);
    }
}

PLATFORM_API DWORD WINAPI GetCurrentProcessId(void) { return static_cast<DWORD>(getpid()); }

PLATFORM_API DWORD WINAPI GetCurrentThreadId(void) { return static_cast<DWORD>(gettid()); }

PLATFORM_API void WINAPI Sleep(DWORD milliseconds) {
    struct timespec left = {static_cast<time_t>(milliseconds / 1000),
                            static_cast<long>(milliseconds % 1000) * 1000000L};
    if (milliseconds == 0) {
        sched_yield();
        return;
    }
    while (nanosleep(&left, &left) != 0 && errno == EINTR) {
    }
}

PLATFORM_API DWORD WINAPI GetTickCount(void) {
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<DWORD>(static_cast<uint64_t>(now.tv_sec) * 1000u +
                              static_cast<uint64_t>(now.tv_nsec) / 1000000u);
}

PLATFORM_API void WINAPI GetSystemTimeAsFileTime(LPFILETIME time) {
    struct timespec now;
    clock_gettime(CLOCK_REALTIME, &now);
    layer::ToFileTime(now, time);
}

}  // extern "C"

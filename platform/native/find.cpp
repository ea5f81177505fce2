// Folder listings: FindFirstFileA, FindNextFileA and FindClose over
// opendir and readdir, through the layer's table of system calls.
//
// A search handle is (index * 4 + 2 + kSearchBase): never a file handle
// (those stay below it), a memory handle (multiples of 4) or a window
// handle (odd).
#include <errno.h>
#include <string.h>

#include "platform/native/internal.h"
#include "runtime.h"
#include "platform/native/os_calls.h"

namespace {

struct Search {
    DIR* folder;
    char pattern[MAX_PATH];
};

const uint32_t kMaximumSearches = 16;
const ULONG_PTR kSearchBase = 0x100000;
pthread_mutex_t searchesMutex = PTHREAD_MUTEX_INITIALIZER;
Search searches[kMaximumSearches];

// "*" and "?" as Windows reads them in a file name pattern, ASCII case
// ignored. The recursion goes one level per "*", and a pattern holds few.
bool Matches(const char* pattern, const char* name) {
    for (; *pattern; ++pattern, ++name) {
        if (*pattern == '*') {
            while (pattern[1] == '*') ++pattern;
            for (const char* rest = name;; ++rest) {
                if (Matches(pattern + 1, rest)) return true;
                if (!*rest) return false;
            }
        }
        if (!*name) return false;
        if (*pattern != '?' && AsciiUpper(*pattern) != AsciiUpper(*name)) return false;
    }
    return *name == 0;
}

Search* SearchOf(HANDLE handle, uint32_t* index) {
    ULONG_PTR value = reinterpret_cast<ULONG_PTR>(handle);
    if (value < kSearchBase || (value - kSearchBase) % 4 != 2) return nullptr;
    *index = static_cast<uint32_t>((value - kSearchBase) / 4);
    if (*index >= kMaximumSearches || !searches[*index].folder) return nullptr;
    return &searches[*index];
}

// The next entry of the search that matches its pattern, into found; false
// with ERROR_NO_MORE_FILES at the end.
bool NextMatch(Search* search, LPWIN32_FIND_DATAA found) {
    for (;;) {
        errno = 0;
        struct dirent* entry = os::SystemCalls.readdir(search->folder);
        if (!entry) {
            if (errno != 0) layer::SetErrorFromErrno(nullptr);
            else SetLastError(ERROR_NO_MORE_FILES);
            return false;
        }
        const char* name = entry->d_name;
        if (!Matches(search->pattern, name)) continue;
        size_t length = strlen(name);
        if (length >= sizeof found->cFileName) continue;  // a name no ANSI call could reach
        struct stat status;
        // An entry gone since it was listed is passed over.
        if (os::SystemCalls.fstatat(dirfd(search->folder), name, &status, 0) != 0) continue;
        memset(found, 0, sizeof *found);
        found->dwFileAttributes = layer::AttributesOf(status);
        layer::ToFileTime(status.st_ctim, &found->ftCreationTime);
        layer::ToFileTime(status.st_atim, &found->ftLastAccessTime);
        layer::ToFileTime(status.st_mtim, &found->ftLastWriteTime);
        uint64_t size = S_ISDIR(status.st_mode) ? 0 : static_cast<uint64_t>(status.st_size);
        found->nFileSizeHigh = static_cast<DWORD>(size >> 32);
        found->nFileSizeLow = static_cast<DWORD>(size);
        memcpy(found->cFileName, name, length + 1);
        return true;
    }
}

}  // namespace

extern "C" {

PLATFORM_API HANDLE WINAPI FindFirstFileA(LPCSTR pattern, LPWIN32_FIND_DATAA found) {
    layer::NativePath native;
    if (!found || !layer::ToNativePath(pattern, &native)) {
        if (!found) SetLastError(ERROR_INVALID_PARAMETER);
        return INVALID_HANDLE_VALUE;
    }
    // The folder is what comes before the last separator; without one, the
    // current folder.
    char* slash = strrchr(native.text, '/');
    const char* names = slash ? slash + 1 : native.text;
    if (strlen(names) >= MAX_PATH || !*names) {
        SetLastError(*names ? ERROR_FILENAME_EXCED_RANGE : ERROR_FILE_NOT_FOUND);
        return INVALID_HANDLE_VALUE;
    }
    char namePattern[MAX_PATH];
    strcpy(namePattern, names);
    if (slash == native.text) slash[1] = 0;  // the root
    else if (slash) *slash = 0;
    else strcpy(native.text, ".");
    DIR* folder = os::SystemCalls.opendir(native.text);
    if (!folder) {
        layer::SetErrorFromErrno(native.text);
        if (GetLastError() == ERROR_FILE_NOT_FOUND) SetLastError(ERROR_PATH_NOT_FOUND);
        return INVALID_HANDLE_VALUE;
    }
    uint32_t index = kMaximumSearches;
    {
        os::MutexGuard guard(&searchesMutex);
        if (guard.held)
            for (uint32_t i = 0; i < kMaximumSearches && index == kMaximumSearches; ++i)
                if (!searches[i].folder) index = i;
        if (index < kMaximumSearches) {
            searches[index].folder = folder;
            strcpy(searches[index].pattern, namePattern);
        }
    }
    if (index == kMaximumSearches) {
        os::SystemCalls.closedir(folder);
        SetLastError(ERROR_TOO_MANY_OPEN_FILES);
        return INVALID_HANDLE_VALUE;
    }
    HANDLE handle = reinterpret_cast<HANDLE>(kSearchBase + index * 4 + 2);
    if (NextMatch(&searches[index], found)) return handle;
    // Nothing matches: Windows then gives no handle and ERROR_FILE_NOT_FOUND.
    DWORD error = GetLastError();
    FindClose(handle);
    SetLastError(error == ERROR_NO_MORE_FILES ? ERROR_FILE_NOT_FOUND : error);
    return INVALID_HANDLE_VALUE;
}

PLATFORM_API BOOL WINAPI FindNextFileA(HANDLE handle, LPWIN32_FIND_DATAA found) {
    uint32_t index;
    Search* search = SearchOf(handle, &index);
    if (!search || !found) {
        SetLastError(search ? ERROR_INVALID_PARAMETER : ERROR_INVALID_HANDLE);
        return FALSE;
    }
    return NextMatch(search, found) ? TRUE : FALSE;
}

PLATFORM_API BOOL WINAPI FindClose(HANDLE handle) {
    uint32_t index;
    DIR* folder = nullptr;
    {
        os::MutexGuard guard(&searchesMutex);
        Search* search = guard.held ? SearchOf(handle, &index) : nullptr;
        if (search) {
            folder = search->folder;
            search->folder = nullptr;
        }
    }
    if (!folder) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    os::SystemCalls.closedir(folder);
    return TRUE;
}

}  // extern "C"

// What the runtime's file code shares: the sharing mode of its opens and a
// guard that closes a file handle on every way out of a scope.
#pragma once

#include "windows_api.h"

namespace runtime {

// Every open lets others read, write and delete, as the libraries' files
// are shared with the host and the course system.
const DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

struct FileGuard {
    HANDLE handle;
    explicit FileGuard(HANDLE h) : handle(h) {}
    ~FileGuard() {
        if (handle != INVALID_HANDLE_VALUE) CloseHandle(handle);
    }
    bool Valid() const { return handle != INVALID_HANDLE_VALUE; }
    bool Close() {
        bool closed = CloseHandle(handle) != FALSE;
        handle = INVALID_HANDLE_VALUE;
        return closed;
    }
    FileGuard(const FileGuard&) = delete;
    FileGuard& operator=(const FileGuard&) = delete;
};

}  // namespace runtime

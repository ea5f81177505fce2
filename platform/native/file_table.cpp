// The table of open files, and what the layer tells of an open file's
// status in Windows' terms (its times, attributes and permissions).
#include <errno.h>
#include <fcntl.h>
#include <string.h>
#include <unistd.h>

#include "platform/native/file_table.h"
#include "platform/native/internal.h"
#include "platform/native/os_calls.h"
#include "runtime.h"

namespace {

using layer::OpenedFile;

const uint32_t kMaximumFiles = 1024;
pthread_mutex_t filesMutex = PTHREAD_MUTEX_INITIALIZER;
OpenedFile files[kMaximumFiles];

HANDLE HandleOf(uint32_t index) { return reinterpret_cast<HANDLE>(static_cast<ULONG_PTR>(index) * 4 + 2); }

}  // namespace

namespace layer {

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

int ForgetFile(HANDLE file) {
    ULONG_PTR value = reinterpret_cast<ULONG_PTR>(file);
    os::MutexGuard guard(&filesMutex);
    if (!guard.held || value % 4 != 2 || value / 4 >= kMaximumFiles || !files[value / 4].used) return -1;
    int fd = files[value / 4].fd;
    files[value / 4] = OpenedFile{-1, false, false, false};
    return fd;
}

bool HandleStatus(HANDLE file, struct stat* status) {
    OpenedFile opened;
    if (!LookupFile(file, &opened)) return false;
    if (os::SystemCalls.fstat(opened.fd, status) != 0) {
        layer::SetErrorFromErrno(nullptr);
        return false;
    }
    return true;
}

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

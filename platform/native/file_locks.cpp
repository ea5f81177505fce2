// LockFileEx and UnlockFileEx over open-file-description locks, which the
// system drops when the handle closes or the process ends, as Windows drops
// its own.
#include <errno.h>
#include <fcntl.h>
#include <string.h>
#include <unistd.h>

#include "platform/native/file_table.h"
#include "platform/native/internal.h"
#include "platform/native/os_calls.h"
#include "runtime.h"

using layer::LookupFile;
using layer::OpenedFile;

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

extern "C" {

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

}  // extern "C"

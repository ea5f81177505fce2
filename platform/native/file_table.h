// The layer's table of open files, which every file call looks its handle
// up in. A file handle is (index * 4 + 2): never 0, never
// INVALID_HANDLE_VALUE, and never equal to a memory handle (multiples of 4)
// or a window handle (odd), so a handle of the wrong kind is refused
// instead of misused. HFILE values are the same numbers, as they are on
// Windows.
#pragma once

#include <stdint.h>
#include <sys/stat.h>

#include "native/windows_native.h"

namespace layer {

struct OpenedFile {
    int fd;
    bool used;
    bool canRead;
    bool canWrite;
};

// The entry of a handle, or false with ERROR_INVALID_HANDLE. The entry is
// copied out, so that the table is not held locked during the I/O.
bool LookupFile(HANDLE file, OpenedFile* out);
// Enters an open descriptor into the table; INVALID_HANDLE_VALUE (the
// descriptor closed) with ERROR_TOO_MANY_OPEN_FILES when the table is full.
HANDLE RegisterFile(int fd, bool canRead, bool canWrite);
// Takes the handle's entry out of the table; its descriptor, or -1 for a
// handle that is no open file.
int ForgetFile(HANDLE file);
// The status of the file behind a handle; false with the last error set
// when the handle is unknown or the query fails.
bool HandleStatus(HANDLE file, struct stat* status);

// Windows' read-only attribute is the owner's write bit. It is honoured by
// the layer itself, so that a read-only file refuses to be written, deleted
// or replaced also when the process runs as root.
inline bool IsReadOnly(const struct stat& status) { return (status.st_mode & S_IWUSR) == 0; }

// FILETIME counts 100-nanosecond units from 1601, 11644473600 seconds
// before the POSIX epoch.
const uint64_t kEpochDifference = 116444736000000000ull;

}  // namespace layer

#include "platform/native/os_calls.h"

#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

namespace os {

// open is variadic in the C library; the table wants a fixed signature.
static int OpenWithMode(const char* path, int flags, mode_t mode) { return ::open(path, flags, mode); }
// So is fcntl; the layer uses it for byte-range locks alone.
static int FileLock(int fd, int command, struct flock* range) { return ::fcntl(fd, command, range); }

Calls SystemCalls = {
    ::malloc,
    ::realloc,
    ::free,
    ::pthread_mutex_lock,
    ::pthread_mutex_unlock,
    FileLock,
    OpenWithMode,
    ::mkdir,
    ::opendir,
    ::read,
    ::readlink,
    ::readdir,
    ::write,
    ::ftruncate,
    ::fsync,
    ::fchmod,
    ::fchown,
    ::futimens,
    ::rename,
    ::stat,
    ::fstat,
    ::fstatat,
    ::close,
    ::lseek,
    ::unlink,
    ::rmdir,
    ::closedir,
    ::getcwd,
};

}  // namespace os

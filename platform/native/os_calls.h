// The one seam between the layer and the operating system.
//
// The layer's allocations, mutex and file locks, and file and folder calls
// go through the table `os::SystemCalls`, never to the C library directly, so
// that a test can replace an entry and make the n-th call of a kind fail
// (an allocation, a lock, an open, a read, a write, a rename, a status
// query). The other calls go to the C library directly and cannot be made
// to fail: getenv (GetWindowsDirectoryA, GetTempPathA,
// GetEnvironmentVariableA), the write to stderr of OutputDebugStringA,
// dlopen, dlsym and dlclose (modules.cpp), and the process, thread, clock
// and sleep calls. The table is constant-initialised, so it needs no
// constructor, and it is hidden: nothing of it is exported.
#pragma once

#include <pthread.h>
#include <stddef.h>
#include <fcntl.h>
#include <dirent.h>
#include <sys/stat.h>
#include <sys/types.h>

namespace os {

// The kinds of call that a fault-injection hook tells apart.
enum CallKind { kAllocation, kLock, kOpen, kRead, kWrite, kRename, kStat, kOther };

struct Calls {
    // kAllocation
    void* (*malloc)(size_t bytes);
    void* (*realloc)(void* block, size_t bytes);
    void (*free)(void* block);
    // kLock
    int (*mutexLock)(pthread_mutex_t* mutex);
    int (*mutexUnlock)(pthread_mutex_t* mutex);
    // fcntl with a struct flock: F_OFD_SETLK, F_OFD_SETLKW.
    int (*fileLock)(int fd, int command, struct flock* range);
    // kOpen
    int (*open)(const char* path, int flags, mode_t mode);
    int (*mkdir)(const char* path, mode_t mode);
    DIR* (*opendir)(const char* path);
    // kRead
    ssize_t (*read)(int fd, void* buffer, size_t count);
    ssize_t (*readlink)(const char* path, char* buffer, size_t size);
    struct dirent* (*readdir)(DIR* folder);
    // kWrite
    ssize_t (*write)(int fd, const void* buffer, size_t count);
    int (*ftruncate)(int fd, off_t length);
    int (*fsync)(int fd);
    int (*fchmod)(int fd, mode_t mode);
    int (*fchown)(int fd, uid_t owner, gid_t group);
    int (*futimens)(int fd, const struct timespec times[2]);
    // kRename
    int (*rename)(const char* from, const char* to);
    // kStat
    int (*stat)(const char* path, struct stat* status);
    int (*fstat)(int fd, struct stat* status);
    int (*fstatat)(int folder, const char* name, struct stat* status, int flags);
    // kOther
    int (*close)(int fd);
    off_t (*lseek)(int fd, off_t offset, int whence);
    int (*unlink)(const char* path);
    int (*rmdir)(const char* path);
    int (*closedir)(DIR* folder);
    char* (*getcwd)(char* buffer, size_t size);
};

extern Calls SystemCalls;

// A mutex held for the life of a scope. `held` is false when the lock call
// failed; the caller then reports failure instead of touching shared state.
struct MutexGuard {
    explicit MutexGuard(pthread_mutex_t* mutex) : mutex_(mutex), held(SystemCalls.mutexLock(mutex) == 0) {}
    ~MutexGuard() {
        if (held) SystemCalls.mutexUnlock(mutex_);
    }
    MutexGuard(const MutexGuard&) = delete;
    MutexGuard& operator=(const MutexGuard&) = delete;

  private:
    pthread_mutex_t* mutex_;

  public:
    const bool held;
};

// A file descriptor closed at the end of a scope unless released.
struct FdGuard {
    explicit FdGuard(int fd) : fd(fd) {}
    ~FdGuard() {
        if (fd >= 0) SystemCalls.close(fd);
    }
    FdGuard(const FdGuard&) = delete;
    FdGuard& operator=(const FdGuard&) = delete;
    int release() {
        int kept = fd;
        fd = -1;
        return kept;
    }
    int fd;
};

// A malloc'ed block freed at the end of a scope.
struct BlockGuard {
    explicit BlockGuard(void* block) : block(block) {}
    ~BlockGuard() { SystemCalls.free(block); }
    BlockGuard(const BlockGuard&) = delete;
    BlockGuard& operator=(const BlockGuard&) = delete;
    void* block;
};

}  // namespace os

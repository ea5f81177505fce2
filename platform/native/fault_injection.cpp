// Fault injection for the reliability tests: makes the n-th call of one kind
// (an allocation, a lock, an open, a read, a write, a rename, a status query)
// fail, once, as the operating system would fail it; or makes a write short.
//
// This file is compiled only into a separate test build of the layer (the
// target winplatform_faults, a libwinplatform.so of its own in test-bin/faults),
// never into the layer that the libraries ship with: the normal layer
// exports no name that Windows does not have. A test program links the test
// build; a library it then loads binds to that same layer by its soname.
//
// The hook replaces entries of the seam `os::SystemCalls` with wrappers that count
// the calls of the armed kind. It also keeps the number of live allocations,
// so that a test can see every block freed.
#include <errno.h>
#include <fcntl.h>
#include <pthread.h>
#include <stdio.h>

#include "native/windows_native.h"
#include "platform/native/os_calls.h"

namespace {

os::Calls real;
bool installed = false;
int armedKind = -1;
long target = 0;
long seen = 0;
long injected = 0;
long liveAllocations = 0;
// A short write: the armed write takes half of its bytes, and the write
// after it finds the disk full, as a file system that fills up midway does.
bool shortWriteArmed = false;
// A growing read: before the armed read, another open appends to the file.
bool growingReadArmed = false;
bool diskFull = false;

// True when this call is the one to fail.
bool ShouldFail(os::CallKind kind) {
    if (kind != armedKind) return false;
    ++seen;
    if (seen != target) return false;
    ++injected;
    return true;
}

void* FaultyMalloc(size_t bytes) {
    if (ShouldFail(os::kAllocation)) {
        errno = ENOMEM;
        return nullptr;
    }
    void* block = real.malloc(bytes);
    if (block) ++liveAllocations;
    return block;
}

void* FaultyRealloc(void* block, size_t bytes) {
    if (ShouldFail(os::kAllocation)) {
        errno = ENOMEM;
        return nullptr;
    }
    void* moved = real.realloc(block, bytes);
    if (moved && !block) ++liveAllocations;
    return moved;
}

void CountedFree(void* block) {
    if (block) --liveAllocations;
    real.free(block);
}

int FaultyMutexLock(pthread_mutex_t* mutex) { return ShouldFail(os::kLock) ? EAGAIN : real.mutexLock(mutex); }

int FaultyFileLock(int fd, int command, struct flock* range) {
    if (ShouldFail(os::kLock)) {
        errno = EIO;
        return -1;
    }
    return real.fileLock(fd, command, range);
}

int FaultyOpen(const char* path, int flags, mode_t mode) {
    if (ShouldFail(os::kOpen)) {
        errno = EIO;
        return -1;
    }
    return real.open(path, flags, mode);
}

int FaultyMkdir(const char* path, mode_t mode) {
    if (ShouldFail(os::kOpen)) {
        errno = EIO;
        return -1;
    }
    return real.mkdir(path, mode);
}

DIR* FaultyOpendir(const char* path) {
    if (ShouldFail(os::kOpen)) {
        errno = EIO;
        return nullptr;
    }
    return real.opendir(path);
}

struct dirent* FaultyReaddir(DIR* folder) {
    if (ShouldFail(os::kRead)) {
        errno = EIO;
        return nullptr;
    }
    return real.readdir(folder);
}

// Appends a line to the file open at fd through a second open of it, as
// another program that writes the file while it is read.
void AppendBehind(int fd) {
    char name[64];
    snprintf(name, sizeof name, "/proc/self/fd/%d", fd);
    int other = real.open(name, O_WRONLY | O_APPEND | O_CLOEXEC, 0);
    if (other < 0) return;
    ssize_t wrote = real.write(other, "appended\r\n", 10);
    (void)wrote;
    real.close(other);
}

ssize_t FaultyRead(int fd, void* buffer, size_t count) {
    bool armed = ShouldFail(os::kRead);
    if (armed && growingReadArmed) {
        AppendBehind(fd);
        return real.read(fd, buffer, count);
    }
    if (armed) {
        errno = EIO;
        return -1;
    }
    return real.read(fd, buffer, count);
}

ssize_t FaultyReadlink(const char* path, char* buffer, size_t size) {
    // A growing read counts the reads of files alone.
    if (!growingReadArmed && ShouldFail(os::kRead)) {
        errno = EIO;
        return -1;
    }
    return real.readlink(path, buffer, size);
}

ssize_t FaultyWrite(int fd, const void* buffer, size_t count) {
    if (diskFull) {
        diskFull = false;
        errno = ENOSPC;
        return -1;
    }
    if (ShouldFail(os::kWrite)) {
        if (shortWriteArmed && count > 1) {
            diskFull = true;
            return real.write(fd, buffer, count / 2);
        }
        errno = ENOSPC;
        return -1;
    }
    return real.write(fd, buffer, count);
}

int FaultyFtruncate(int fd, off_t length) {
    if (ShouldFail(os::kWrite)) {
        errno = ENOSPC;
        return -1;
    }
    return real.ftruncate(fd, length);
}

int FaultyFsync(int fd) {
    if (ShouldFail(os::kWrite)) {
        errno = EIO;
        return -1;
    }
    return real.fsync(fd);
}

int FaultyFchmod(int fd, mode_t mode) {
    if (ShouldFail(os::kWrite)) {
        errno = EIO;
        return -1;
    }
    return real.fchmod(fd, mode);
}

int FaultyFutimens(int fd, const struct timespec times[2]) {
    if (ShouldFail(os::kWrite)) {
        errno = EIO;
        return -1;
    }
    return real.futimens(fd, times);
}

int FaultyRename(const char* from, const char* to) {
    if (ShouldFail(os::kRename)) {
        errno = EIO;
        return -1;
    }
    return real.rename(from, to);
}

int FaultyStat(const char* path, struct stat* status) {
    if (ShouldFail(os::kStat)) {
        errno = EIO;
        return -1;
    }
    return real.stat(path, status);
}

int FaultyFstatat(int folder, const char* name, struct stat* status, int flags) {
    if (ShouldFail(os::kStat)) {
        errno = EIO;
        return -1;
    }
    return real.fstatat(folder, name, status, flags);
}

int FaultyFstat(int fd, struct stat* status) {
    if (ShouldFail(os::kStat)) {
        errno = EIO;
        return -1;
    }
    return real.fstat(fd, status);
}

void Install() {
    if (installed) return;
    installed = true;
    real = os::SystemCalls;
    os::SystemCalls.malloc = FaultyMalloc;
    os::SystemCalls.realloc = FaultyRealloc;
    os::SystemCalls.free = CountedFree;
    os::SystemCalls.mutexLock = FaultyMutexLock;
    os::SystemCalls.fileLock = FaultyFileLock;
    os::SystemCalls.open = FaultyOpen;
    os::SystemCalls.mkdir = FaultyMkdir;
    os::SystemCalls.read = FaultyRead;
    os::SystemCalls.readlink = FaultyReadlink;
    os::SystemCalls.write = FaultyWrite;
    os::SystemCalls.ftruncate = FaultyFtruncate;
    os::SystemCalls.fsync = FaultyFsync;
    os::SystemCalls.fchmod = FaultyFchmod;
    os::SystemCalls.futimens = FaultyFutimens;
    os::SystemCalls.rename = FaultyRename;
    os::SystemCalls.stat = FaultyStat;
    os::SystemCalls.fstat = FaultyFstat;
    os::SystemCalls.fstatat = FaultyFstatat;
    os::SystemCalls.opendir = FaultyOpendir;
    os::SystemCalls.readdir = FaultyReaddir;
}

}  // namespace

extern "C" {

// Fails the n-th call (counted from 1) of the kind from now on, once; a kind
// that is not one of os::CallKind disarms. The first call installs the hook:
// make it before anything is allocated whose freeing is to be counted.
PLATFORM_API void WINAPI LessonFaultArm(int kind, long nth) {
    Install();
    armedKind = kind >= os::kAllocation && kind < os::kOther ? kind : -1;
    target = nth;
    seen = 0;
    injected = 0;
    shortWriteArmed = false;
    growingReadArmed = false;
    diskFull = false;
}

// As LessonFaultArm for writes, but the n-th write is short instead of
// failing: it stores half of its bytes (of a write of two bytes or more),
// and the one write after it fails with the disk full.
PLATFORM_API void WINAPI LessonFaultArmShortWrite(long nth) {
    LessonFaultArm(os::kWrite, nth);
    shortWriteArmed = true;
}

// As LessonFaultArm for reads, but the n-th read fails nothing: just
// before it, another open appends a line to the file it reads.
PLATFORM_API void WINAPI LessonFaultArmGrowingRead(long nth) {
    LessonFaultArm(os::kRead, nth);
    growingReadArmed = true;
}

// Calls of the armed kind since it was armed, and whether the fault fired.
PLATFORM_API long WINAPI LessonFaultCallsSeen(void) { return seen; }
PLATFORM_API long WINAPI LessonFaultInjected(void) { return injected; }

// Blocks allocated through the seam since the hook was installed, less those
// freed.
PLATFORM_API long WINAPI LessonLiveAllocations(void) { return liveAllocations; }

}  // extern "C"

// The lock that every write of a target file holds (target_lock.cpp).
#pragma once

#include "handle_guards.h"
#include "windows_api.h"

// The lock of a target file, held across the read, the edit and the
// replace of every write, so that the writes of several processes (and
// threads) follow one another and none is lost. It is an exclusive
// LockFileEx lock on byte 0 of a lock file of its own beside the target:
// the target's name with kLockFileSuffix, or, where that name would not fit
// (a file name of more than 255 characters or a path of MAX_PATH or more),
// "~VN" and eight hex digits of a hash of the target's path with the
// suffix. Two targets that share such a short name share one lock, which
// only makes their writers wait for one another. The lock file stays
// empty and is never deleted (deleting it would let two writers lock two
// different files); the system drops the lock when the holder closes it or
// dies.
//
// The lock file is made fresh (CREATE_NEW, which follows no link), with
// rights for its owner alone, so that a user who may only read the target
// cannot open it, let alone lock it. An existing one is used only when it
// opens as itself (FILE_FLAG_OPEN_REPARSE_POINT) and is an empty plain
// file that may be written: not a folder, not a link, not read-only. The
// lock never drops a write: where the lock file cannot be used, or another
// holds the lock for the whole wait (kLockWaitMilliseconds), the
// write goes on without the lock (the replace still moves a whole new file
// over the old one), and the trace of the call says so.
//
// The writer functions (runtime_files.h) take the lock themselves, unless the caller
// hands them its own hold of the same target's lock (as VNAddComment does
// around its read of the old comments and its replace): then they work
// under that hold, and a second lock of the same file by the same process,
// which would wait for itself, is never asked for.
const char kLockFileSuffix[] = ".lck";
// The wait for a taken lock.
const DWORD kLockWaitMilliseconds = 5000;

class TargetLock {
  public:
    // Waits for the lock of the file at path. Granted() tells whether the
    // write may go on: with the lock (Held()), or without it, Unheld()
    // saying why. Only a missing path is refused (ERROR_INVALID_PARAMETER).
    // A caller may give a shorter wait (the tests of a taken lock do).
    explicit TargetLock(const char* path, DWORD waitMilliseconds = kLockWaitMilliseconds);
    ~TargetLock();
    bool Held() const { return held_; }
    bool Granted() const { return held_ || unheld_ != nullptr; }
    // Why the write goes on without the lock; null when it is held.
    const char* Unheld() const { return held_ ? nullptr : unheld_; }
    // True when this grant covers the file at path: a writer handed it
    // works under it and asks for no lock of its own.
    bool Covers(const char* path) const;
    TargetLock(const TargetLock&) = delete;
    TargetLock& operator=(const TargetLock&) = delete;

  private:
    // Opens the lock file and waits for its lock; null when it came, else
    // why the write goes on without it.
    const char* Take(const char* path, DWORD waitMilliseconds);

    OwnedFile file_;
    // The lock file's name where it does not fit inline_; the block's
    // owner comes before its lock, so that it is freed unlocked.
    OwnedHandle name_;
    LockedBlock<char> nameLock_{nullptr};
    char* nameText_;
    bool held_;
    const char* unheld_;
    char inline_[MAX_PATH + 16];
};

// The atomic replace (file_replace.h): the new content goes to a temporary
// file beside the target (temporary_files.h), is flushed and moved over
// the target in one step.
#include "platform/runtime/file_replace.h"

#include "platform/runtime/file_facts.h"
#include "platform/runtime/temporary_files.h"
#include "platform/runtime/writer_seam.h"

namespace runtime {

namespace {

using profile::Piece;

bool WriteBytes(HANDLE file, const char* next, size_t left) {
    while (left) {
        DWORD chunk = left > 0x40000000u ? 0x40000000u : static_cast<DWORD>(left);
        DWORD written = 0;
        if (WriterCallFails(kFileCallWrite) || !WriteFile(file, next, chunk, &written, nullptr) || written == 0)
            return false;
        next += written;
        left -= written;
    }
    return true;
}

// Each write is a system call, and an edit is a long piece of the old file,
// a few short ones and another long one: they are gathered in a block of at
// most kGatherSize bytes, so that a file of that size goes out in one write.
// What fills the block whole is written from where it lies.
const size_t kGatherSize = 64 * 1024;

bool WritePieces(HANDLE file, const Piece* pieces, size_t count) {
    size_t total = 0;
    for (size_t p = 0; p < count; ++p) total += pieces[p].length;
    if (count == 1) return WriteBytes(file, pieces[0].bytes, pieces[0].length);
    MemoryBlock gathered;
    size_t capacity = total < kGatherSize ? total : kGatherSize;
    if (capacity && !gathered.Allocate(capacity)) return false;
    size_t used = 0;
    for (size_t p = 0; p < count; ++p) {
        const char* next = pieces[p].bytes;
        size_t left = pieces[p].length;
        while (left) {
            if (used == 0 && left >= capacity) {
                if (!WriteBytes(file, next, left)) return false;
                break;
            }
            size_t room = capacity - used, part = left < room ? left : room;
            MemoryCopy(gathered.bytes + used, next, part);
            used += part;
            next += part;
            left -= part;
            if (used == capacity) {
                if (!WriteBytes(file, gathered.bytes, used)) return false;
                used = 0;
            }
        }
    }
    return WriteBytes(file, gathered.bytes, used);
}

// A last-write time after `before`: Windows' profile cache (and Wine's)
// tells a changed file by that time, and two writes within one tick of the
// file system's clock would otherwise look alike to it.
bool StampAfter(HANDLE file, const FILETIME& before) {
    FILETIME now;
    if (WriterCallFails(kFileCallStatus) || !GetFileTime(file, nullptr, nullptr, &now)) return false;
    unsigned long long previous = JoinHighLow(before.dwHighDateTime, before.dwLowDateTime);
    unsigned long long current = JoinHighLow(now.dwHighDateTime, now.dwLowDateTime);
    if (current > previous) return true;
    ++previous;
    FILETIME later = {static_cast<DWORD>(previous), static_cast<DWORD>(previous >> 32)};
    return !WriterCallFails(kFileCallWrite) && SetFileTime(file, nullptr, nullptr, &later);
}

// Windows refuses to replace a file that a reader holds open without
// FILE_SHARE_DELETE (C's fopen opens so), with a sharing violation or
// "access denied". Readers hold a file for moments, so the move is tried
// again for a short while (the target's lock is held meanwhile); natively
// the first try is the only one needed.
const DWORD kMoveWaitMilliseconds = 1000;

bool MoveOver(HANDLE file, const char* temporary, const char* path) {
    DWORD start = GetTickCount();
    for (DWORD tries = 0;; ++tries) {
        if (WriterCallFails(kFileCallRename)) return false;
        if (runtime::MoveOpenedFile(file, temporary, path)) return true;
        DWORD error = GetLastError();
        bool held = error == ERROR_SHARING_VIOLATION || error == ERROR_ACCESS_DENIED || error == ERROR_LOCK_VIOLATION;
        if (!held || tries >= kMoveWaitMilliseconds || GetTickCount() - start >= kMoveWaitMilliseconds) {
            SetLastError(error);
            return false;
        }
        Sleep(1);
    }
}

// True when the target at path is still the file the caller read (old):
// there with the size and last-write time of the read, or missing as it was.
// One status call of the name, without an open (under Wine none of the
// server's calls): a replace by another writer always changes the
// last-write time (StampAfter), an edit in place the size or the time.
bool StillTheFileRead(const char* path, const TargetFacts& old) {
    WIN32_FILE_ATTRIBUTE_DATA now;
    if (!GetFileAttributesExA(path, GetFileExInfoStandard, &now)) {
        DWORD error = GetLastError();
        return !old.exists && (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND);
    }
    return old.exists && JoinHighLow(now.nFileSizeHigh, now.nFileSizeLow) == old.size &&
           TimeValue(now.ftLastWriteTime) == TimeValue(old.written);
}

}  // namespace

bool ReplaceWhole(const char* path, const TargetFacts& old, const Piece* pieces, size_t count, PrepareTemporary prepare,
                  const void* context) {
    // A read-only target stays as it is, also where the system would let it
    // be replaced (Wine running as root does). Its attributes came with the
    // status of the read.
    if (old.exists && (old.attributes & (FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_DIRECTORY)) != 0) {
        SetLastError(ERROR_ACCESS_DENIED);
        return false;
    }
    MemoryBlock name;
    if (!name.Allocate(FolderLength(path) + kTemporaryNameRoom)) return false;
    OwnedFile file;
    DWORD slot = 0;
    if (!CreateTemporary(path, old, name.bytes, &file, &slot)) return false;
    if (old.opened) old.opened->reset();
    if (!file) return false;
    // The first write of a process to a target also looks at the target's
    // other temporary names, where killed writes may have left more.
    if (!ClearedAlready(path)) {
        FILETIME now;
        if (GetFileTime(file.get(), nullptr, nullptr, &now)) RemoveLeftovers(path, slot, now);
    }
    // The temporary stays open, and so held, until it is the target.
    bool stored = (!prepare || prepare(file.get(), context)) && WritePieces(file.get(), pieces, count) &&
                  !WriterCallFails(kFileCallFlush) && FlushFileBuffers(file.get()) &&
                  (!old.exists || StampAfter(file.get(), old.written));
    if (stored && !StillTheFileRead(path, old)) {
        SetLastError(kTargetChangedError);
        stored = false;
    }
    if (stored) stored = MoveOver(file.get(), name.bytes, path);
    if (!stored) {
        DWORD error = GetLastError();
        runtime::RemoveOpenedFile(file.get(), name.bytes);
        SetLastError(error);
    }
    // What the move put in place is flushed already: the close that ends
    // the hold of the temporary loses nothing.
    return stored;
}

}  // namespace runtime

#include "platform/runtime/file_replace.h"

#include "platform/runtime/file_facts.h"
#include "platform/runtime/file_guard.h"
#include "platform/runtime/writer_seam.h"

// One copy of the seam per module that holds this file: the libraries' is
// the one that tests set; natively the layer's stays unset, and the faults
// of the layer's own calls come from its table of system calls.
bool (*FileCallFault)(FileCall call) = nullptr;

bool WriterCallFails(FileCall call) {
    if (!FileCallFault || !FileCallFault(call)) return false;
    SetLastError(call == kFileCallWrite ? ERROR_DISK_FULL
                 : call == kFileCallAllocation ? ERROR_NOT_ENOUGH_MEMORY
                                               : ERROR_ACCESS_DENIED);
    return true;
}

namespace runtime {

namespace {

using profile::Piece;

// Temporary names: the target's folder, "~VN", eight hex digits of a hash
// of the target's file name (ASCII case ignored), "." and the three hex
// digits of one of kTemporarySlots slots. A target thus has a small fixed
// set of temporary names, which the removal of leftovers checks one by one
// instead of listing the folder: its cost does not grow with the folder.
// A writer takes the first free slot; a name that is taken is left as it
// is and the next slot is tried. There are enough slots for what killed
// writes leave within the age below, however often lessons are killed. Targets whose names hash alike share their
// slots, which only makes their writers try further.
const size_t kTemporaryNameRoom = 3 + 8 + 1 + 3 + 1;  // "~VN" hash "." slot NUL
const DWORD kTemporarySlots = 256;

// What a killed write left: a plain file at a temporary's name that nobody
// holds locked and that was last written this long before the new
// temporary was made (a writer locks its file at once after making it, so
// a younger one may still be about to be locked).
const unsigned long long kLeftoverAge = 3ull * 10000000;  // 3 s in FILETIME units

bool LockTemporary(HANDLE file) {
    OVERLAPPED at;
    MemoryFill(&at, 0, sizeof at);
    at.OffsetHigh = kTemporaryLockOffsetHigh;
    return LockFileEx(file, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &at) != FALSE;
}

bool Fails(FileCall call) { return WriterCallFails(call); }

}  // namespace

bool MemoryBlock::Allocate(size_t size) {
    if (Fails(kFileCallAllocation)) return false;
    lock_.Unlock();
    owned_.reset(GlobalAlloc(GMEM_MOVEABLE, size));
    lock_.Lock(owned_.get());
    bytes = lock_.get();
    return bytes != nullptr;
}

HGLOBAL MemoryBlock::Release() {
    lock_.Unlock();
    bytes = nullptr;
    return owned_.release();
}

bool IsPathSeparator(char c) { return c == '\\' || c == '/'; }

MemoryBlock::~MemoryBlock() {
    DWORD error = GetLastError();
    lock_.Unlock();
    owned_.reset();
    SetLastError(error);
}

namespace {

// The bytes of the first read of a file whose size is not asked, on the stack.
const DWORD kFirstReadSize = 4096;

// Reads into the content's block, which holds room bytes and the NUL, from
// old->size on, to the end of the file. A read that gives fewer bytes than
// it asked for has met the end (as ReadFile of a disk file does on both
// builds); a full block is probed with one byte more, which tells the end
// from a file that grew since it was measured.
bool ReadToEnd(HANDLE file, LoadedFile* old, size_t room) {
    while (old->size < room) {
        DWORD wanted = static_cast<DWORD>(room - old->size);
        DWORD got = 0;
        if (Fails(kFileCallRead) || !ReadFile(file, old->content.bytes + old->size, wanted, &got, nullptr))
            return false;
        old->size += got;
        if (got < wanted) {
            old->content.bytes[old->size] = 0;
            return true;
        }
    }
    char probe;
    DWORD got = 0;
    if (Fails(kFileCallRead) || !ReadFile(file, &probe, 1, &got, nullptr)) return false;
    if (got != 0) return false;  // it grows while it is read: no consistent content
    old->content.bytes[old->size] = 0;
    return true;
}

}  // namespace

bool LoadWholeFile(const char* path, LoadedFile* old, LoadPart part) {
    // A writer's read opens the link at the name, not what it leads to.
    DWORD flags = part == kLoadContent ? FILE_ATTRIBUTE_NORMAL : FILE_FLAG_OPEN_REPARSE_POINT;
    HANDLE opened = Fails(kFileCallOpen)
                        ? INVALID_HANDLE_VALUE
                        : CreateFileA(path, GENERIC_READ, kShareAll, nullptr, OPEN_EXISTING, flags, nullptr);
    FileGuard file(opened);
    if (!file) {
        DWORD error = GetLastError();
        if (error != ERROR_FILE_NOT_FOUND) return false;
        return old->content.Allocate(1);
    }
    old->facts.exists = true;
    if (part != kLoadContent && runtime::OpenedThroughLink(file.get(), path)) {
        SetLastError(ERROR_CANT_RESOLVE_FILENAME);
        return false;
    }
    runtime::OpenFileFacts facts;
    if (part == kLoadContent) {
        // A file that ends within the first read, as most files of the
        // lessons do, is had without asking its size; only a longer file's
        // size is asked, for the block that holds it.
        char first[kFirstReadSize];
        DWORD got = 0;
        if (Fails(kFileCallRead) || !ReadFile(file.get(), first, sizeof first, &got, nullptr)) return false;
        if (got < sizeof first) {
            if (!old->content.Allocate(got + 1)) return false;
            MemoryCopy(old->content.bytes, first, got);
            old->content.bytes[got] = 0;
            old->size = got;
            return true;
        }
        if (Fails(kFileCallStatus) || !runtime::QueryOpenFile(file.get(), &facts)) return false;
        if (facts.size >= 0x7FFFFFFFu) return false;
        size_t room = facts.size > got ? static_cast<size_t>(facts.size) : got;
        if (!old->content.Allocate(room + 1)) return false;
        MemoryCopy(old->content.bytes, first, got);
        old->size = got;
        return ReadToEnd(file.get(), old, room);
    }
    if (Fails(kFileCallStatus) || !runtime::QueryOpenFile(file.get(), &facts)) return false;
    old->facts.attributes = facts.attributes;
    old->facts.written = facts.written;
    old->facts.size = facts.size;
    bool loaded = part == kLoadFacts ||
                  (facts.size < 0x7FFFFFFFu && old->content.Allocate(static_cast<size_t>(facts.size) + 1) &&
                   ReadToEnd(file.get(), old, static_cast<size_t>(facts.size)));
    if (!loaded) return false;
    old->held.reset(file.release());
    old->facts.opened = &old->held;
    return true;
}

namespace {


// The length of the folder part of path, its last separator included.
size_t FolderLength(const char* path) {
    size_t length = TextLength(path), folder = 0;
    for (size_t i = 0; i < length; ++i)
        if (IsPathSeparator(path[i]) || (i == 1 && path[1] == ':')) folder = i + 1;
    return folder;
}

// Writes the temporary name of the slot for the target at path into out
// (room for the folder plus kTemporaryNameRoom).
void TemporaryName(char* out, const char* path, DWORD slot) {
    size_t folder = FolderLength(path);
    DWORD hash = 2166136261u;  // FNV-1a of the file name, upper-cased
    for (const char* p = path + folder; *p; ++p) {
        char c = *p >= 'a' && *p <= 'z' ? static_cast<char>(*p - 'a' + 'A') : *p;
        hash = (hash ^ static_cast<unsigned char>(c)) * 16777619u;
    }
    MemoryCopy(out, path, folder);
    char* name = out + folder;
    *name++ = '~';
    *name++ = 'V';
    *name++ = 'N';
    for (int i = 7; i >= 0; --i) *name++ = HexDigit(hash >> (4 * i));
    *name++ = '.';
    for (int i = 2; i >= 0; --i) *name++ = HexDigit(slot >> (4 * i));
    *name = 0;
}

unsigned long long TimeValue(const FILETIME& time) {
    return JoinHighLow(time.dwHighDateTime, time.dwLowDateTime);
}

// Targets whose folder this process has cleared of leftovers: each is
// looked at once per process (a lesson's launch), not at every write.
DWORD clearedTargets[8];
DWORD clearedCount = 0;

bool ClearedAlready(const char* path) {
    DWORD hash = 2166136261u;  // FNV-1a of the path
    for (const char* p = path; *p; ++p) hash = (hash ^ static_cast<unsigned char>(*p)) * 16777619u;
    hash |= 1;  // never 0, the value of a free entry
    for (DWORD i = 0; i < clearedCount && i < 8; ++i)
        if (clearedTargets[i] == hash) return true;
    clearedTargets[clearedCount++ % 8] = hash;
    return false;
}

// Removes the file at a temporary's name when it is what a killed write
// left: a plain file (no folder, no link or reparse point, no second name
// of another file), not read-only, last written more than kLeftoverAge
// before `now` (the new temporary's time), that can be opened for removal
// (a writer at work on the Windows build holds its temporary open without
// FILE_SHARE_DELETE) and locked as a writer of the native build locks it,
// so that nobody is writing it. It is opened without
// following a link and removed by that open, so that a name changed into a
// link meanwhile costs nothing but the link's survival. Best effort: a
// failure leaves a leftover and nothing else.
bool RemoveLeftover(const char* name, const FILETIME& now) {
    FileGuard leftover(CreateFileA(name, GENERIC_READ | GENERIC_WRITE | DELETE, kShareAll, nullptr, OPEN_EXISTING,
                                   FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    if (!leftover) return false;
    BY_HANDLE_FILE_INFORMATION information;
    if (!GetFileInformationByHandle(leftover.get(), &information)) return false;
    const DWORD notPlain = FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_READONLY;
    if ((information.dwFileAttributes & notPlain) != 0 || information.nNumberOfLinks != 1) return false;
    if (TimeValue(information.ftLastWriteTime) + kLeftoverAge >= TimeValue(now)) return false;
    // Locked: its writer is at work. Removed while it is held, so that no
    // writer can take it meanwhile; its name is asked once it is held, when
    // no writer can move it any more.
    if (!LockTemporary(leftover.get()) || runtime::OpenedThroughLink(leftover.get(), name)) return false;
    return runtime::RemoveOpenedFile(leftover.get(), name);
}

bool IsUpperHexDigit(char c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'); }

// The slot of a temporary's file name of the form TemporaryName gives
// ("~VN", eight hex digits, ".", three), or kTemporarySlots for any other.
DWORD SlotOfName(const char* name) {
    if (name[0] != '~' || name[1] != 'V' || name[2] != 'N' || name[11] != '.' || name[15] != 0) return kTemporarySlots;
    DWORD slot = 0;
    for (int i = 3; i < 15; ++i) {
        if (i == 11) continue;
        if (!IsUpperHexDigit(name[i])) return kTemporarySlots;
        if (i > 11) slot = slot * 16 + static_cast<DWORD>(name[i] <= '9' ? name[i] - '0' : name[i] - 'A' + 10);
    }
    return slot < kTemporarySlots ? slot : kTemporarySlots;
}

// Removes what killed writes left at the target's temporary names, all
// but `ownSlot` (the caller's own; kTemporarySlots for none). Natively each
// slot's name is looked at, a lookup each, whatever the folder holds; the
// Windows build searches the folder once for the target's names, as Wine
// reads the whole folder for every name that is not there anyway
// (kSearchForTemporaryNames). Neither lists the folder's other files.
void RemoveLeftovers(const char* path, DWORD ownSlot, const FILETIME& now) {
    size_t folder = FolderLength(path);
    MemoryBlock name;
    if (!name.Allocate(folder + kTemporaryNameRoom)) return;
    if (!runtime::kSearchForTemporaryNames) {
        for (DWORD slot = 0; slot < kTemporarySlots; ++slot) {
            if (slot == ownSlot) continue;
            TemporaryName(name.bytes, path, slot);
            RemoveLeftover(name.bytes, now);
        }
        return;
    }
    TemporaryName(name.bytes, path, 0);
    MemoryCopy(name.bytes + folder + 12, "*", 2);  // "~VN" hash "." and any slot
    WIN32_FIND_DATAA found;
    HANDLE search = FindFirstFileA(name.bytes, &found);
    if (search == INVALID_HANDLE_VALUE) return;
    // A bound on the entries looked at: the target has 256 names.
    for (int entries = 0; entries < 4 * static_cast<int>(kTemporarySlots); ++entries) {
        DWORD slot = SlotOfName(found.cFileName);
        if (slot < kTemporarySlots && slot != ownSlot) {
            TemporaryName(name.bytes, path, slot);
            // The search may match in any case and by short names: only
            // the name itself is taken.
            if (TextEqualNoCase(name.bytes + folder, found.cFileName)) RemoveLeftover(name.bytes, now);
        }
        if (!FindNextFileA(search, &found)) break;
    }
    FindClose(search);
}

bool WriteBytes(HANDLE file, const char* next, size_t left) {
    while (left) {
        DWORD chunk = left > 0x40000000u ? 0x40000000u : static_cast<DWORD>(left);
        DWORD written = 0;
        if (Fails(kFileCallWrite) || !WriteFile(file, next, chunk, &written, nullptr) || written == 0) return false;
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
    if (Fails(kFileCallStatus) || !GetFileTime(file, nullptr, nullptr, &now)) return false;
    unsigned long long previous = JoinHighLow(before.dwHighDateTime, before.dwLowDateTime);
    unsigned long long current = JoinHighLow(now.dwHighDateTime, now.dwLowDateTime);
    if (current > previous) return true;
    ++previous;
    FILETIME later = {static_cast<DWORD>(previous), static_cast<DWORD>(previous >> 32)};
    return !Fails(kFileCallWrite) && SetFileTime(file, nullptr, nullptr, &later);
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
        if (Fails(kFileCallRename)) return false;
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

bool ReplaceWhole(const char* path, const TargetFacts& old, const Piece* pieces, size_t count,
                  PrepareTemporary prepare, const void* context) {
    // A read-only target stays as it is, also where the system would let it
    // be replaced (Wine running as root does). Its attributes came with the
    // status of the read.
    if (old.exists && (old.attributes & (FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_DIRECTORY)) != 0) {
        SetLastError(ERROR_ACCESS_DENIED);
        return false;
    }
    MemoryBlock name;
    if (!name.Allocate(FolderLength(path) + kTemporaryNameRoom)) return false;
    // A taken name is another writer's temporary, what a killed write left
    // or a file that is not ours: none of them is touched.
    // The temporary is held from removers of leftovers by its share mode or
    // by its lock (runtime::TemporaryHeldBySharing).
    // A new temporary made from the open target as a template gets, natively,
    // the target's permissions, owner and group.
    HANDLE created = INVALID_HANDLE_VALUE;
    HANDLE model = old.exists && old.opened ? old.opened->get() : INVALID_HANDLE_VALUE;
    DWORD slot = 0;
    // A taken slot holding what a killed write left is cleared and taken.
    // Every slot taken: what killed writes left there is removed (its age
    // counted to the clock's time) and the slots are tried once more.
    DWORD reclaimed = kTemporarySlots;  // the slot whose leftover was removed
    const bool bySharing = runtime::TemporaryHeldBySharing();
    const DWORD share = bySharing ? FILE_SHARE_READ | FILE_SHARE_WRITE : kShareAll;
    for (int round = 0; round < 2 && created == INVALID_HANDLE_VALUE; ++round) {
        if (round == 1) {
            FILETIME now;
            GetSystemTimeAsFileTime(&now);
            RemoveLeftovers(path, kTemporarySlots, now);
        }
        for (slot = 0; slot < kTemporarySlots; ++slot) {
            TemporaryName(name.bytes, path, slot);
            if (Fails(kFileCallOpen)) return false;
            created = CreateFileA(name.bytes, GENERIC_READ | GENERIC_WRITE | DELETE, share, nullptr, CREATE_NEW,
                                  FILE_ATTRIBUTE_NORMAL, model == INVALID_HANDLE_VALUE ? nullptr : model);
            if (created != INVALID_HANDLE_VALUE) {
                if (bySharing || (!Fails(kFileCallLock) && LockTemporary(created))) break;
                // Another took the lock of the new file: it is that one's now.
                DWORD error = GetLastError();
                if (error != ERROR_LOCK_VIOLATION) runtime::RemoveOpenedFile(created, name.bytes);
                CloseHandle(created);
                created = INVALID_HANDLE_VALUE;
                if (error != ERROR_LOCK_VIOLATION) {
                    SetLastError(error);
                    return false;
                }
                continue;
            }
            DWORD error = GetLastError();
            bool taken = error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS ||
                         (error == ERROR_ACCESS_DENIED && GetFileAttributesA(name.bytes) != INVALID_FILE_ATTRIBUTES);
            if (!taken) {
                SetLastError(error);
                return false;
            }
            // What a killed write left there is removed, and the slot tried
            // once more.
            FILETIME now;
            GetSystemTimeAsFileTime(&now);
            if (slot != reclaimed && RemoveLeftover(name.bytes, now)) {
                reclaimed = slot;
                --slot;  // the loop's step comes back to it (from 0 by the wrap of the count)
                continue;
            }
            SetLastError(ERROR_FILE_EXISTS);
        }
    }
    if (old.opened) old.opened->reset();
    if (created == INVALID_HANDLE_VALUE) return false;
    FileGuard file(created);
    // The first write of a process to a target also looks at the target's
    // other temporary names, where killed writes may have left more.
    if (!ClearedAlready(path)) {
        FILETIME now;
        if (GetFileTime(file.get(), nullptr, nullptr, &now)) RemoveLeftovers(path, slot, now);
    }
    // The temporary stays open, and so locked, until it is the target.
    bool stored = (!prepare || prepare(file.get(), context)) && WritePieces(file.get(), pieces, count) &&
                  !Fails(kFileCallFlush) && FlushFileBuffers(file.get()) &&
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

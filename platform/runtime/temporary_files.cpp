// The names of the temporaries, their making and their lock
// (temporary_files.h).
#include "platform/runtime/temporary_files.h"

#include "platform/runtime/file_facts.h"
#include "platform/runtime/file_sharing.h"
#include "platform/runtime/owner_only.h"
#include "platform/runtime/writer_seam.h"

namespace runtime {

namespace {

bool IsUpperHexDigit(char c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'); }

}  // namespace

size_t FolderLength(const char* path) {
    size_t length = TextLength(path), folder = 0;
    for (size_t i = 0; i < length; ++i)
        if (IsPathSeparator(path[i]) || (i == 1 && path[1] == ':')) folder = i + 1;
    return folder;
}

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

bool LockTemporary(HANDLE file) {
    OVERLAPPED at;
    MemoryFill(&at, 0, sizeof at);
    at.OffsetHigh = kTemporaryLockOffsetHigh;
    return LockFileEx(file, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &at) != FALSE;
}

bool CreateTemporary(const char* path, const TargetFacts& old, char* name, OwnedFile* made, DWORD* madeSlot) {
    DWORD& slot = *madeSlot;
    slot = 0;
    // A taken name is another writer's temporary, what a killed write left
    // or a file that is not ours: none of them is touched.
    // The temporary is held from removers of leftovers by its share mode or
    // by its lock (runtime::TemporaryHeldBySharing, file_facts.h).
    // A new temporary made from the open target as a template gets, natively,
    // the target's permissions, owner and group.
    HANDLE model = old.exists && old.opened ? old.opened->get() : INVALID_HANDLE_VALUE;
    // A target that grants everyone no read gets a temporary of its owner
    // alone (on Windows; natively the template and the layer keep the mode):
    // a replace never widens who may read the file.
    runtime::OwnerOnlyRoom room;
    LPSECURITY_ATTRIBUTES rights = model != INVALID_HANDLE_VALUE && runtime::GrantsEveryoneNoRead(model)
                                       ? runtime::OwnerOnlyAttributes(&room)
                                       : nullptr;
    // A taken slot holding what a killed write left is cleared and taken.
    // Every slot taken: what killed writes left there is removed (its age
    // counted to the clock's time) and the slots are tried once more.
    DWORD reclaimed = kTemporarySlots;  // the slot whose leftover was removed
    const bool bySharing = runtime::TemporaryHeldBySharing();
    const DWORD share = bySharing ? FILE_SHARE_READ | FILE_SHARE_WRITE : kShareAll;
    for (int round = 0; round < 2 && !*made; ++round) {
        if (round == 1) {
            FILETIME now;
            GetSystemTimeAsFileTime(&now);
            RemoveLeftovers(path, kTemporarySlots, now);
        }
        for (slot = 0; slot < kTemporarySlots; ++slot) {
            TemporaryName(name, path, slot);
            if (WriterCallFails(kFileCallOpen)) return false;
            made->reset(CreateFileA(name, GENERIC_READ | GENERIC_WRITE | DELETE, share, rights, CREATE_NEW,
                                    FILE_ATTRIBUTE_NORMAL, model == INVALID_HANDLE_VALUE ? nullptr : model));
            if (*made) {
                if (bySharing || (!WriterCallFails(kFileCallLock) && LockTemporary(made->get()))) break;
                // Another took the lock of the new file: it is that one's now.
                DWORD error = GetLastError();
                if (error != ERROR_LOCK_VIOLATION) runtime::RemoveOpenedFile(made->get(), name);
                made->reset();
                if (error != ERROR_LOCK_VIOLATION) {
                    SetLastError(error);
                    return false;
                }
                continue;
            }
            DWORD error = GetLastError();
            bool taken = error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS ||
                         (error == ERROR_ACCESS_DENIED && GetFileAttributesA(name) != INVALID_FILE_ATTRIBUTES);
            if (!taken) {
                SetLastError(error);
                return false;
            }
            // What a killed write left there is removed, and the slot tried
            // once more.
            FILETIME now;
            GetSystemTimeAsFileTime(&now);
            if (slot != reclaimed && RemoveLeftover(name, now)) {
                reclaimed = slot;
                --slot;  // the loop's step comes back to it (from 0 by the wrap of the count)
                continue;
            }
            SetLastError(ERROR_FILE_EXISTS);
        }
    }
    return true;
}

}  // namespace runtime

// The temporary files of the atomic replace (file_replace.h): their names,
// their making and their lock, and the removal of what killed writes left
// at those names. Both builds' writers and the native layer's
// WritePrivateProfileStringA make and clear their temporaries through it.
//
// Temporary names. A temporary is made beside its target, in the target's
// folder: "~VN", eight hex digits of an FNV-1a hash of the target's file
// name (ASCII case ignored), "." and the three hex digits of one of
// kTemporarySlots slots. A target thus has a small fixed set of temporary
// names, which the removal of leftovers checks one by one instead of
// listing the folder: its cost does not grow with the folder. A writer
// takes the first free slot; a name that is taken (by a file of whatever
// kind) is left as it is and the next slot is tried. There are enough
// slots for what killed writes leave within kLeftoverAge, however often
// lessons are killed. Targets whose names hash alike share their slots,
// which only makes their writers try further.
//
// The hold of a temporary. From its making until the file has become the
// target the writer holds its temporary, the proof that it is in use. On
// the Windows build (runtime::TemporaryHeldBySharing) it is open without
// FILE_SHARE_DELETE, so that no remover can open it for removal, and it is
// moved over the target through that handle (runtime::MoveOpenedFile).
// Natively, where the layer keeps no share modes (and on Windows before
// Vista), one byte of it is locked (LockFileEx, the byte at offset
// kTemporaryLockOffsetHigh << 32) from just after it made the file, and it
// is moved by its name. The byte lies far past any content, so that on
// Windows, where locks keep readers out of the bytes they cover, nobody's
// reads meet it. A remover honours both.
//
// Leftovers. A write removes its own temporary; what a killed write left
// is never taken for data. A write that finds a slot taken by a leftover
// removes it and takes the slot, and the first write of a process to a
// target looks at all of the target's other temporary names (no other
// file of the folder). What it removes is a plain file with one name, not
// a link, folder or read-only file, last written more than kLeftoverAge
// before, that it can open for writing and removal without following a
// link and lock there (RemoveLeftover).
#pragma once

#include "handle_guards.h"
#include "platform/runtime/file_replace.h"
#include "windows_api.h"

namespace runtime {

const size_t kTemporaryNameRoom = 3 + 8 + 1 + 3 + 1;  // "~VN" hash "." slot NUL
const DWORD kTemporarySlots = 256;

// What a killed write left is at least this old: a writer locks its file
// at once after making it, so a younger one may still be about to be
// locked.
const unsigned long long kLeftoverAge = 3ull * 10000000;  // 3 s in FILETIME units

inline unsigned long long TimeValue(const FILETIME& time) {
    return JoinHighLow(time.dwHighDateTime, time.dwLowDateTime);
}

// The length of the folder part of path, its last separator included.
size_t FolderLength(const char* path);
// Writes the temporary name of the slot for the target at path into out
// (room for the folder plus kTemporaryNameRoom).
void TemporaryName(char* out, const char* path, DWORD slot);
// The slot of a temporary's file name of the form TemporaryName gives
// ("~VN", eight hex digits, ".", three), or kTemporarySlots for any other.
DWORD SlotOfName(const char* name);
// Locks the byte of a temporary that tells it is in use.
bool LockTemporary(HANDLE file);

// Makes a new temporary for the target at path in the first free slot
// (name: room for the folder plus kTemporaryNameRoom) and holds it, a
// template of the open target where the caller holds one (old.opened).
// True when the slots were tried: *made holds the new temporary, or
// nothing when every slot stayed taken (the last error says so); false
// when a step failed.
bool CreateTemporary(const char* path, const TargetFacts& old, char* name, OwnedFile* made, DWORD* slot);

// True the first time this process asks for the target at path: its
// other temporary names are then looked at for leftovers, once per
// process (a lesson's launch), not at every write.
bool ClearedAlready(const char* path);
// Removes the file at a temporary's name when it is a leftover last
// written more than kLeftoverAge before now; true when it was removed.
bool RemoveLeftover(const char* name, const FILETIME& now);
// Removes the leftovers at the target's temporary names, all but ownSlot
// (the caller's own; kTemporarySlots for none).
void RemoveLeftovers(const char* path, DWORD ownSlot, const FILETIME& now);

}  // namespace runtime

// The removal of what killed writes left at a target's temporary names
// (temporary_files.h says which files).
#include "platform/runtime/temporary_files.h"

#include "platform/runtime/file_facts.h"
#include "platform/runtime/file_sharing.h"
#include "platform/runtime/owner_only.h"
#include "platform/runtime/writer_seam.h"

namespace runtime {

namespace {

// Targets whose folder this process has cleared of leftovers.
DWORD clearedTargets[8];
DWORD clearedCount = 0;

}  // namespace

bool ClearedAlready(const char* path) {
    DWORD hash = 2166136261u;  // FNV-1a of the path
    for (const char* p = path; *p; ++p) hash = (hash ^ static_cast<unsigned char>(*p)) * 16777619u;
    hash |= 1;  // never 0, the value of a free entry
    for (DWORD i = 0; i < clearedCount && i < 8; ++i)
        if (clearedTargets[i] == hash) return true;
    clearedTargets[clearedCount++ % 8] = hash;
    return false;
}

// A leftover is a plain file (no folder, no link or reparse point, no
// second name of another file), not read-only, last written more than
// kLeftoverAge before `now` (the new temporary's time), that can be opened
// for removal and locked as its writer holds it (temporary_files.h), so
// that nobody is writing it. It is opened without
// following a link and removed by that open, so that a name changed into a
// link meanwhile costs nothing but the link's survival. Best effort: a
// failure leaves a leftover and nothing else.
bool RemoveLeftover(const char* name, const FILETIME& now) {
    OwnedFile leftover(CreateFileA(name, GENERIC_READ | GENERIC_WRITE | DELETE, kShareAll, nullptr, OPEN_EXISTING,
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

// Natively each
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
    OwnedSearch search(FindFirstFileA(name.bytes, &found));
    if (!search) return;
    // A bound on the entries looked at: the target has 256 names.
    for (int entries = 0; entries < 4 * static_cast<int>(kTemporarySlots); ++entries) {
        DWORD slot = SlotOfName(found.cFileName);
        if (slot < kTemporarySlots && slot != ownSlot) {
            TemporaryName(name.bytes, path, slot);
            // The search may match in any case and by short names: only
            // the name itself is taken.
            if (TextEqualNoCase(name.bytes + folder, found.cFileName)) RemoveLeftover(name.bytes, now);
        }
        if (!FindNextFileA(search.get(), &found)) break;
    }
}

}  // namespace runtime

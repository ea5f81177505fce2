#include "platform/runtime/file_guard.h"
#include "runtime.h"

using runtime::FileGuard;
using runtime::kShareAll;

bool FileStatus(const char* path, unsigned long long* size) {
    if (!path || !*path) return false;
    DWORD attributes = GetFileAttributesA(path);
    if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY)) return false;
    FileGuard file(CreateFileA(path, 0, kShareAll, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file.Valid()) return false;
    DWORD high = 0;
    DWORD low = GetFileSize(file.handle, &high);
    if (low == INVALID_FILE_SIZE && GetLastError() != NO_ERROR) return false;
    if (size) *size = JoinHighLow(high, low);
    return true;
}

bool FileRemove(const char* path) { return path && *path && DeleteFileA(path) != FALSE; }

HGLOBAL FileReadWhole(const char* path, size_t* size) {
    if (size) *size = 0;
    if (!path || !*path) return nullptr;
    FileGuard file(CreateFileA(path, GENERIC_READ, kShareAll, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file.Valid()) return nullptr;
    DWORD high = 0;
    DWORD low = GetFileSize(file.handle, &high);
    if ((low == INVALID_FILE_SIZE && GetLastError() != NO_ERROR) || high != 0 || low >= 0x7FFFFFFFu) return nullptr;
    // The read fills the block and the NUL ends it, so it is not zero-filled first.
    HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, static_cast<SIZE_T>(low) + 1);
    if (!block) return nullptr;
    char* bytes = static_cast<char*>(GlobalLock(block));
    if (!bytes) {
        GlobalFree(block);
        return nullptr;
    }
    // The file may shrink while it is read; what was read is the content.
    DWORD total = 0;
    while (total < low) {
        DWORD got = 0;
        if (!ReadFile(file.handle, bytes + total, low - total, &got, nullptr)) {
            GlobalUnlock(block);
            GlobalFree(block);
            return nullptr;
        }
        if (got == 0) break;
        total += got;
    }
    bytes[total] = 0;
    GlobalUnlock(block);
    if (size) *size = total;
    return block;
}

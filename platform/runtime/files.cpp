#include "handle_guards.h"
#include "platform/runtime/file_guard.h"
#include "runtime.h"

using runtime::FileGuard;
using runtime::kShareAll;

namespace {

// The bytes of the first read of a whole file, on the stack.
const DWORD kFirstReadSize = 4096;

}  // namespace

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
    // A file that ends within the first read, as most files of the lessons
    // do, is had without asking its size: a read of a file that gives fewer
    // bytes than it asked for has met the end. Only a longer file's size is
    // asked, for the block that holds it.
    char first[kFirstReadSize];
    DWORD got = 0;
    if (!ReadFile(file.handle, first, sizeof first, &got, nullptr)) return nullptr;
    DWORD length = got;
    if (got == sizeof first) {
        DWORD high = 0;
        DWORD low = GetFileSize(file.handle, &high);
        if ((low == INVALID_FILE_SIZE && GetLastError() != NO_ERROR) || high != 0 || low >= 0x7FFFFFFFu)
            return nullptr;
        if (low > length) length = low;
    }
    // The reads fill the block and the NUL ends it, so it is not zero-filled first.
    OwnedHandle block(GlobalAlloc(GMEM_MOVEABLE, static_cast<SIZE_T>(length) + 1));
    HandleLockGuard bytes(block.get());
    if (!bytes) return nullptr;
    MemoryCopy(bytes.get(), first, got);
    // The file may shrink while it is read; what was read is the content.
    DWORD total = got;
    while (total < length) {
        DWORD more = 0;
        if (!ReadFile(file.handle, bytes.get() + total, length - total, &more, nullptr)) return nullptr;
        if (more == 0) break;
        total += more;
    }
    bytes.get()[total] = 0;
    bytes.Unlock();
    if (size) *size = total;
    return block.release();
}

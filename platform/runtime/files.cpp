#include "runtime.h"

namespace {

const DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// Closes a file handle on every way out of a scope.
struct FileGuard {
    HANDLE handle;
    explicit FileGuard(HANDLE h) : handle(h) {}
    ~FileGuard() {
        if (handle != INVALID_HANDLE_VALUE) CloseHandle(handle);
    }
    bool Valid() const { return handle != INVALID_HANDLE_VALUE; }
    bool Close() {
        bool closed = CloseHandle(handle) != FALSE;
        handle = INVALID_HANDLE_VALUE;
        return closed;
    }
    FileGuard(const FileGuard&) = delete;
    FileGuard& operator=(const FileGuard&) = delete;
};

bool WriteAll(HANDLE file, const void* content, size_t size) {
    const char* next = static_cast<const char*>(content);
    while (size) {
        DWORD chunk = size > 0x40000000u ? 0x40000000u : static_cast<DWORD>(size);
        DWORD written = 0;
        if (!WriteFile(file, next, chunk, &written, nullptr) || written == 0) return false;
        next += written;
        size -= written;
    }
    return true;
}

char HexDigit(DWORD value) { return "0123456789abcdef"[value & 15]; }

// path + ".~" + eight hex digits: a name beside the target that no other
// writer of this process or another one is using at the same moment.
void TemporaryName(char* out, const char* path, DWORD unique) {
    size_t length = TextLength(path);
    MemoryCopy(out, path, length);
    out[length++] = '.';
    out[length++] = '~';
    for (int shift = 28; shift >= 0; shift -= 4) out[length++] = HexDigit(unique >> shift);
    out[length] = 0;
}

bool RewriteInPlace(const char* path, const void* content, size_t size) {
    FileGuard file(CreateFileA(path, GENERIC_WRITE, kShareAll, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file.Valid()) return false;
    bool written = WriteAll(file.handle, content, size);
    return file.Close() && written;
}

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
    if (size) *size = (static_cast<unsigned long long>(high) << 32) | low;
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
    HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, static_cast<SIZE_T>(low) + 1);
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

bool FileReplaceContent(const char* path, const void* content, size_t size) {
    if (!path || !*path) return false;
    size_t length = TextLength(path);
    HGLOBAL nameBlock = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, length + 12);
    char* temporary = static_cast<char*>(GlobalLock(nameBlock));
    if (!temporary) {
        GlobalFree(nameBlock);
        return false;
    }
    HANDLE file = INVALID_HANDLE_VALUE;
    DWORD unique = (GetCurrentProcessId() << 16) ^ GetTickCount();
    for (int attempt = 0; attempt < 16 && file == INVALID_HANDLE_VALUE; ++attempt) {
        TemporaryName(temporary, path, unique + static_cast<DWORD>(attempt) * 0x9E3779B9u);
        file = CreateFileA(temporary, GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (file == INVALID_HANDLE_VALUE && GetLastError() != ERROR_FILE_EXISTS &&
            GetLastError() != ERROR_ALREADY_EXISTS)
            break;
    }
    bool stored;
    if (file == INVALID_HANDLE_VALUE) {
        // No temporary file can be made beside the target (a folder that is
        // not writable, say): rewriting in place is all that is left.
        stored = RewriteInPlace(path, content, size);
    } else {
        bool written = WriteAll(file, content, size);
        bool closed = CloseHandle(file) != FALSE;
        stored = written && closed && MoveFileExA(temporary, path, MOVEFILE_REPLACE_EXISTING);
        if (!stored) DeleteFileA(temporary);
    }
    GlobalUnlock(nameBlock);
    GlobalFree(nameBlock);
    return stored;
}

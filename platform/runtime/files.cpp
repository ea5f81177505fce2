/*
 * Answers whether a path names a file and how large it is, removes a file, and reads one whole
 * into global memory. The three calls share no state, and each refuses a null or empty path before
 * asking the system.
 */
#include "handle_guards.h"
#include "platform/runtime/file_sharing.h"
#include "platform/runtime/file_replace.h"
#include "runtime.h"
#include "runtime_files.h"

using runtime::kShareAll;

bool FileStatus(const char* path, unsigned long long* size) {
    if (!path || !*path) return false;
    DWORD attributes = GetFileAttributesA(path);
    if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY)) return false;
    OwnedFile file(CreateFileA(path, 0, kShareAll, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file) return false;
    DWORD high = 0;
    DWORD low = GetFileSize(file.get(), &high);
    // 0xFFFFFFFF can also be the low half of a real size, so only the last error tells a failure.
    if (low == INVALID_FILE_SIZE && GetLastError() != NO_ERROR) return false;
    if (size) *size = JoinHighLow(high, low);
    return true;
}

bool FileRemove(const char* path) { return path && *path && DeleteFileA(path) != FALSE; }

HGLOBAL FileReadWhole(const char* path, size_t* size) {
    if (size) *size = 0;
    if (!path || !*path) return nullptr;
    runtime::LoadedFile file;
    if (!runtime::LoadWholeFile(path, &file, runtime::kLoadContent) || !file.facts.exists) return nullptr;
    if (size) *size = file.size;
    // The block leaves its guard here, so the caller has to free it.
    return file.content.Release();
}

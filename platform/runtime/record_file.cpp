#include "platform/runtime/file_facts.h"
#include "platform/runtime/file_guard.h"
#include "runtime.h"

using runtime::kShareAll;

namespace {

// The appending handle has no right to cut the file (Windows grants
// SetEndOfFile only to a handle that may write anywhere), so the cut goes
// through a handle of its own.
bool CutBack(HANDLE appending, const char* path, DWORD written) {
    DWORD sizeHigh = 0;
    DWORD sizeLow = GetFileSize(appending, &sizeHigh);
    if (sizeLow == INVALID_FILE_SIZE && GetLastError() != NO_ERROR) return false;
    unsigned long long size = JoinHighLow(sizeHigh, sizeLow);
    if (size < written) return false;
    unsigned long long length = size - written;
    HANDLE file = CreateFileA(path, GENERIC_WRITE, kShareAll, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    LONG high = static_cast<LONG>(length >> 32);
    DWORD low = SetFilePointer(file, static_cast<LONG>(length & 0xFFFFFFFFu), &high, FILE_BEGIN);
    bool cut = !(low == INVALID_SET_FILE_POINTER && GetLastError() != NO_ERROR) && SetEndOfFile(file);
    return CloseHandle(file) && cut;
}

}  // namespace

HANDLE RecordFileOpen(const char* path, bool* created) {
    if (created) *created = false;
    if (!path || !*path) return INVALID_HANDLE_VALUE;
    HANDLE file = CreateFileA(path, GENERIC_READ | FILE_APPEND_DATA, kShareAll, nullptr, OPEN_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return file;
    bool made = GetLastError() != ERROR_ALREADY_EXISTS;
    // A read-only file is not written, also where the system opened it for
    // writing (Wine running as root does). A file this open made is not
    // read-only.
    if (!made && runtime::OpenedOnReadOnlyFile(file)) {
        CloseHandle(file);
        SetLastError(ERROR_ACCESS_DENIED);
        return INVALID_HANDLE_VALUE;
    }
    if (created) *created = made;
    return file;
}

bool RecordFileRead(HANDLE file, void* buffer, size_t count, size_t* got) {
    *got = 0;
    DWORD chunk = count > 0x40000000u ? 0x40000000u : static_cast<DWORD>(count);
    DWORD read = 0;
    if (!ReadFile(file, buffer, chunk, &read, nullptr)) return false;
    *got = read;
    return true;
}

bool RecordFileAppend(HANDLE file, const char* path, const void* bytes, size_t size) {
    if (size == 0) return true;
    if (size > 0xFFFFFFFFu) return false;
    DWORD written = 0;
    BOOL wrote = WriteFile(file, bytes, static_cast<DWORD>(size), &written, nullptr);
    if (wrote && written == size) return true;
    // Part of the bytes reached the file: without the cut, the next record
    // would continue the torn one. What the write reports as written is the
    // length the file grew by; a write that reports nothing wrote nothing.
    if (written > 0) CutBack(file, path, written);
    return false;
}

#include "platform/runtime/file_facts.h"
#include "handle_guards.h"
#include "platform/runtime/file_sharing.h"
#include "runtime.h"
#include "runtime_files.h"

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
    OwnedFile file(
        CreateFileA(path, GENERIC_WRITE, kShareAll, nullptr, OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    if (!file) return false;
    LONG high = static_cast<LONG>(length >> 32);
    DWORD low = SetFilePointer(file.get(), static_cast<LONG>(length & 0xFFFFFFFFu), &high, FILE_BEGIN);
    bool cut = !(low == INVALID_SET_FILE_POINTER && GetLastError() != NO_ERROR) && SetEndOfFile(file.get());
    return file.Free() && cut;
}

}  // namespace

// The file is opened where it is, never through a link at its name: an
// existing file is opened without following a link (and, under Wine, which
// follows one anyway, checked by its name), and a missing one is made new.
// A name that neither opens nor can be made is a link to nowhere (or a file
// that comes and goes): refused with ERROR_CANT_RESOLVE_FILENAME, so that
// no record goes to, or makes, a file elsewhere.
HANDLE RecordFileOpen(const char* path, bool* created) {
    if (created) *created = false;
    if (!path || !*path) return INVALID_HANDLE_VALUE;
    const DWORD access = GENERIC_READ | FILE_APPEND_DATA;
    for (int tries = 0; tries < 4; ++tries) {
        OwnedFile existing(
            CreateFileA(path, access, kShareAll, nullptr, OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
        if (existing) {
            // A read-only file is not written, also where the system opened
            // it for writing (Wine running as root does).
            DWORD refusal = runtime::OpenedThroughLink(existing.get(), path) ? ERROR_CANT_RESOLVE_FILENAME
                            : runtime::OpenedOnReadOnlyFile(existing.get())  ? ERROR_ACCESS_DENIED
                                                                             : NO_ERROR;
            if (refusal == NO_ERROR) return existing.release();
            existing.reset();
            SetLastError(refusal);
            return INVALID_HANDLE_VALUE;
        }
        if (GetLastError() != ERROR_FILE_NOT_FOUND) return INVALID_HANDLE_VALUE;
        HANDLE file = CreateFileA(path, access, kShareAll, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (file != INVALID_HANDLE_VALUE) {
            if (created) *created = true;
            return file;
        }
        DWORD error = GetLastError();
        if (error != ERROR_FILE_EXISTS && error != ERROR_ALREADY_EXISTS) return INVALID_HANDLE_VALUE;
    }
    SetLastError(ERROR_CANT_RESOLVE_FILENAME);
    return INVALID_HANDLE_VALUE;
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

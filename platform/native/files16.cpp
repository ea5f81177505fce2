// The 16-bit file calls, OpenFile and the _l family, over the Win32 calls
// of the layer and its one table of open files.
#include <errno.h>
#include <fcntl.h>
#include <string.h>
#include <unistd.h>

#include "platform/native/file_table.h"
#include "platform/native/internal.h"
#include "platform/native/os_calls.h"
#include "runtime.h"

using layer::LookupFile;
using layer::OpenedFile;

extern "C" {

// Opens, reads, writes, seeks and closes files by turning each 16-bit style call into its Win32
// counterpart. OpenFile narrows the Win32 handle to an HFILE, and the other calls widen it again
// through LONG_PTR, so HFILE_ERROR sign-extends to INVALID_HANDLE_VALUE. No state is kept here;
// only a zero-length write goes past the Win32 calls, to the descriptor in the table of open
// files.
PLATFORM_API HFILE WINAPI OpenFile(LPCSTR path, LPOFSTRUCT info, UINT mode) {
    if (info) {
        memset(info, 0, sizeof *info);
        info->cBytes = sizeof *info;
    }
    // Windows refuses what does not fit the structure's path field.
    if (path && strlen(path) >= OFS_MAXPATHNAME) {
        SetLastError(ERROR_FILENAME_EXCED_RANGE);
        if (info) info->nErrCode = ERROR_FILENAME_EXCED_RANGE;
        return HFILE_ERROR;
    }
    // The low two bits choose the access, and creating widens plain reading to read and write:
    // OF_CREATE alone gives both rights, OF_CREATE | OF_WRITE gives writing only.
    UINT access = mode & 0x3;
    bool create = (mode & OF_CREATE) != 0;
    DWORD desired = access == OF_WRITE                 ? GENERIC_WRITE
                    : access == OF_READWRITE || create ? GENERIC_READ | GENERIC_WRITE
                                                       : GENERIC_READ;
    HANDLE file = CreateFileA(path, desired, 0, nullptr, create ? CREATE_ALWAYS : OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        if (info) info->nErrCode = static_cast<WORD>(GetLastError());
        return HFILE_ERROR;
    }
    if (info) {
        size_t length = strlen(path);
        // The length check at the top leaves room for the terminating NUL.
        memcpy(info->szPathName, path, length + 1);
        info->fFixedDisk = 1;
    }
    SetLastError(NO_ERROR);
    return static_cast<HFILE>(reinterpret_cast<ULONG_PTR>(file));
}

// Returns the bytes read, which may be fewer than count, or HFILE_ERROR as an unsigned value.
PLATFORM_API UINT WINAPI _lread(HFILE file, LPVOID buffer, UINT count) {
    DWORD done = 0;
    if (!ReadFile(reinterpret_cast<HANDLE>(static_cast<LONG_PTR>(file)), buffer, count, &done, nullptr))
        return static_cast<UINT>(HFILE_ERROR);
    return done;
}

PLATFORM_API UINT WINAPI _lwrite(HFILE file, LPCSTR buffer, UINT count) {
    HANDLE handle = reinterpret_cast<HANDLE>(static_cast<LONG_PTR>(file));
    if (count == 0) {
        // Writing nothing cuts the file at the current position, as on Windows.
        OpenedFile opened;
        if (!LookupFile(handle, &opened)) return static_cast<UINT>(HFILE_ERROR);
        // Seeking by 0 reports the position without moving it; at 100 in a 300-byte file, the cut
        // keeps the first 100 bytes.
        off_t position = os::SystemCalls.lseek(opened.fd, 0, SEEK_CUR);
        if (position < 0 || os::SystemCalls.ftruncate(opened.fd, position) != 0) {
            layer::SetErrorFromErrno(nullptr);
            return static_cast<UINT>(HFILE_ERROR);
        }
        return 0;
    }
    DWORD done = 0;
    if (!WriteFile(handle, buffer, count, &done, nullptr)) return static_cast<UINT>(HFILE_ERROR);
    return done;
}

// The origins 0, 1 and 2 equal FILE_BEGIN, FILE_CURRENT and FILE_END, so they pass through
// unchanged.
PLATFORM_API LONG WINAPI _llseek(HFILE file, LONG offset, int origin) {
    DWORD position = SetFilePointer(reinterpret_cast<HANDLE>(static_cast<LONG_PTR>(file)), offset, nullptr,
                                    static_cast<DWORD>(origin));
    if (position == INVALID_SET_FILE_POINTER) return HFILE_ERROR;
    return static_cast<LONG>(position);
}

// Success is 0 here, the reverse of CloseHandle's BOOL.
PLATFORM_API HFILE WINAPI _lclose(HFILE file) {
    return CloseHandle(reinterpret_cast<HANDLE>(static_cast<LONG_PTR>(file))) ? 0 : HFILE_ERROR;
}

}  // extern "C"

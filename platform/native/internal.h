// Helpers that the files of the layer share. Nothing here is exported.
// The table of open files is in file_table.h.
#pragma once

#include <limits.h>
#include <stddef.h>
#include <sys/stat.h>
#include <time.h>

#include "native/windows_native.h"

namespace layer {

// The Windows error code that best describes a failed POSIX call. ENOENT
// becomes ERROR_PATH_NOT_FOUND when the folder of `path` is missing too,
// as Windows tells a missing file from a missing folder.
DWORD ErrorFromErrno(int error, const char* path);
// SetLastError(ErrorFromErrno(errno, path)).
void SetErrorFromErrno(const char* path);

// A POSIX path in storage of the caller's frame.
struct NativePath {
    char text[PATH_MAX];
};

// Backslashes become slashes. Fails with ERROR_PATH_NOT_FOUND for a null or
// empty path and ERROR_FILENAME_EXCED_RANGE for one that does not fit.
bool ToNativePath(LPCSTR path, NativePath* out);
// As ToNativePath, but a bare file name means the file in the Windows
// directory, as the private-profile functions of Windows take it.
bool ToProfilePath(LPCSTR path, NativePath* out);

// The FILETIME of a POSIX time, and the Windows attributes of a status:
// a folder, or a file that is read-only where the owner may not write it.
void ToFileTime(const struct timespec& time, LPFILETIME out);
DWORD AttributesOf(const struct stat& status);
// Gives the open file these POSIX permissions; false (the last error set)
// when the handle is no file or the change fails.
bool SetFileMode(HANDLE file, mode_t mode);

// What the resource code needs to know of a loaded module.
struct ModuleInfo {
    const char* path;  // the file the module was loaded from
    ULONG_PTR base;    // the load bias to add to the file's addresses
};
// The module behind an HMODULE (NULL: the executable). Fails for a value
// that is not a loaded module, without touching it.
bool FindModule(HMODULE module, ModuleInfo* info, NativePath* storage);

}  // namespace layer

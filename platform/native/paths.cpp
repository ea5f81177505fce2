// Windows paths as the libraries write them, turned into POSIX paths.
#include <string.h>

#include "platform/native/internal.h"

namespace layer {

bool ToNativePath(LPCSTR path, NativePath* out) {
    if (!path || !*path) {
        SetLastError(ERROR_PATH_NOT_FOUND);
        return false;
    }
    size_t length = strlen(path);
    if (length >= sizeof out->text) {
        SetLastError(ERROR_FILENAME_EXCED_RANGE);
        return false;
    }
    // Copied whole, then each backslash found and turned: most paths of
    // the native build hold none, and every file call makes this copy.
    memcpy(out->text, path, length + 1);
    char* const end = out->text + length;
    for (char* at = out->text; (at = static_cast<char*>(memchr(at, '\\', static_cast<size_t>(end - at)))); ++at)
        *at = '/';
    return true;
}

bool ToProfilePath(LPCSTR path, NativePath* out) {
    if (!path || !*path) {
        SetLastError(ERROR_PATH_NOT_FOUND);
        return false;
    }
    if (strchr(path, '/') || strchr(path, '\\')) return ToNativePath(path, out);
    // A bare name is a file of the Windows directory, as on Windows.
    UINT folderLength = GetWindowsDirectoryA(out->text, sizeof out->text);
    if (folderLength == 0 || folderLength >= sizeof out->text) {
        if (folderLength != 0) SetLastError(ERROR_FILENAME_EXCED_RANGE);
        return false;
    }
    size_t nameLength = strlen(path);
    if (folderLength + 1 + nameLength >= sizeof out->text) {
        SetLastError(ERROR_FILENAME_EXCED_RANGE);
        return false;
    }
    out->text[folderLength] = '/';
    memcpy(out->text + folderLength + 1, path, nameLength + 1);
    return true;
}

}  // namespace layer

// Reading a profile file whole, for the private-profile calls of the layer.
#pragma once

#include <stddef.h>
#include <sys/types.h>

#include "native/windows_native.h"
#include "platform/native/os_calls.h"

namespace layer {

// The bytes of a profile file, or why there are none.
struct ProfileFile {
    char* bytes = nullptr;
    size_t length = 0;
    bool exists = false;
    mode_t mode = 0;
    DWORD attributes = 0;       // as GetFileAttributesA gives them
    FILETIME written = {0, 0};  // the last-write time
    ~ProfileFile() { os::SystemCalls.free(bytes); }
};

enum ReadResult { kRead, kMissing, kUnreadable };

// Reads the file at the native path whole into *file, by the rule of the
// runtime's LoadWholeFile (platform/runtime/file_replace.h) for a file that
// grows while it is read. kMissing for a file or folder that does not
// exist, kUnreadable for any other failure (the last error then says why).
ReadResult ReadProfileFile(const char* path, ProfileFile* file);

// The text that the private-profile reads take from the bytes read: a file
// that begins with the byte-order mark of UTF-8, UTF-16 LE or UTF-16 BE is
// decoded, in place, and each character becomes its byte of the ANSI code
// page (cp1252; "?" where it has none), as Windows and Wine read it. Every
// other file stays as it is. The writes never decode.
void DecodeProfileText(ProfileFile* file);

}  // namespace layer

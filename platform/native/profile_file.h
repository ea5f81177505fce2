// Reading a profile file whole, for the private-profile calls of the layer.
#pragma once

#include <stddef.h>
#include <sys/types.h>

#include "platform/native/os_calls.h"

namespace layer {

// The bytes of a profile file, or why there are none.
struct ProfileFile {
    char* bytes = nullptr;
    size_t length = 0;
    bool exists = false;
    mode_t mode = 0;
    ~ProfileFile() { os::calls.free(bytes); }
};

enum ReadResult { kRead, kMissing, kUnreadable };

// Reads the file at the native path whole into *file. kMissing for a file
// or folder that does not exist, kUnreadable for any other failure (the
// last error then says why).
ReadResult ReadProfileFile(const char* path, ProfileFile* file);

}  // namespace layer

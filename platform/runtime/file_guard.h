// What the runtime's file code shares: the sharing mode of its opens and a
// guard that closes a file handle on every way out of a scope.
#pragma once

#include "handle_guards.h"
#include "windows_api.h"

namespace runtime {

// Every open lets others read, write and delete, as the libraries' files
// are shared with the host and the course system.
const DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// The guard over a file handle is the one of handle_guards.h.
using FileGuard = OwnedFile;

}  // namespace runtime

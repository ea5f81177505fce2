// The sharing mode of the runtime's file opens.
#pragma once

#include "windows_api.h"

namespace runtime {

// Every open lets others read, write and delete, as the libraries' files
// are shared with the host and the course system.
const DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

}  // namespace runtime

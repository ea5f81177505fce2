// What the runtime's file code asks of a file it has open. Its two
// implementations differ by build (file_facts_native.cpp and
// file_facts_windows.cpp, chosen by the build files), because the fastest
// honest answer differs: the native layer tells everything with one status
// call, while Wine takes about 300 us for GetFileInformationByHandle (it
// also asks for the volume) and about 3 us for the newer by-handle query.
#pragma once

#include "runtime.h"

namespace runtime {

struct OpenFileFacts {
    DWORD attributes;
    unsigned long long size;
    FILETIME written;  // the last-write time
};

// The attributes, size and last-write time of the file open as `file`.
bool QueryOpenFile(HANDLE file, OpenFileFacts* facts);

// True when `file` was opened with write access although the file is marked
// read-only. Windows and the native layer refuse such an open; Wine running
// as root grants it, so the Windows build asks.
bool OpenedOnReadOnlyFile(HANDLE file);

// QueryOpenFile by GetFileInformationByHandle.
inline bool QueryByHandleInformation(HANDLE file, OpenFileFacts* facts) {
    BY_HANDLE_FILE_INFORMATION information;
    if (!GetFileInformationByHandle(file, &information)) return false;
    facts->attributes = information.dwFileAttributes;
    facts->size = JoinHighLow(information.nFileSizeHigh, information.nFileSizeLow);
    facts->written = information.ftLastWriteTime;
    return true;
}

}  // namespace runtime

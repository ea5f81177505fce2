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

// True when `file`, opened from `path` with FILE_FLAG_OPEN_REPARSE_POINT,
// is not the file of that name in that folder but what a link there leads
// to, or the link itself. Natively the layer never opens a link so (the open
// fails with ERROR_CANT_RESOLVE_FILENAME), so the answer is false. Windows
// opens a reparse point as itself and says so in its attributes; Wine 8
// follows a Unix symbolic link and reports the file it leads to as a plain
// file, so the Windows build also compares the name that the system gives
// the open file with the name of its folder and the file's own name.
bool OpenedThroughLink(HANDLE file, const char* path);

// Removes the file open as `file` (opened with DELETE access), which was
// opened from `path`. On Windows it goes by the handle, so that what is
// removed is the file that was looked at, also when the name has been
// changed into a link since (Wine's DeleteFileA of a link would remove the
// file it leads to); natively by the name, which the system never follows.
bool RemoveOpenedFile(HANDLE file, const char* path);

// True where a writer holds its temporary by its share mode and moves it
// through its handle (the hold of a temporary: temporary_files.h); under
// Wine that saves a lock call and the move's own open and close of the
// file, three round trips to its server.
bool TemporaryHeldBySharing();

// Moves the file open as `file` (opened with DELETE access from the name
// `from`) over the file `to`, replacing it: by the handle where
// TemporaryHeldBySharing, else MoveFileExA by the name. The last error is
// the system's, as MoveFileExA sets it.
bool MoveOpenedFile(HANDLE file, const char* from, const char* to);

// How the writer finds what killed writes left at a target's temporary
// names. Natively a look at a name that is not there is one cheap lookup,
// so every slot is looked at. Under Wine each such look reads the whole
// folder (Wine matches a name in any case), as a search of the folder for
// the target's names does once: the Windows build searches.
extern const bool kSearchForTemporaryNames;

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

#include "platform/runtime/file_facts.h"

namespace runtime {

bool QueryOpenFile(HANDLE file, OpenFileFacts* facts) { return QueryByHandleInformation(file, facts); }

// The layer's CreateFileA turns away every open for writing of a read-only
// file, also when the process runs as root.
bool OpenedOnReadOnlyFile(HANDLE) { return false; }

bool OpenedThroughLink(HANDLE, const char*) { return false; }

const bool kSearchForTemporaryNames = false;

bool RemoveOpenedFile(HANDLE, const char* path) { return DeleteFileA(path) != FALSE; }

bool TemporaryHeldBySharing() { return false; }

bool MoveOpenedFile(HANDLE, const char* from, const char* to) {
    return MoveFileExA(from, to, MOVEFILE_REPLACE_EXISTING) != FALSE;
}

}  // namespace runtime

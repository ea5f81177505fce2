#include "platform/runtime/file_facts.h"

#include "platform/runtime/file_guard.h"
#include "platform/runtime/file_replace.h"

namespace runtime {

namespace {

typedef BOOL(WINAPI* BasicInfoQuery)(HANDLE, FILE_INFO_BY_HANDLE_CLASS, LPVOID, DWORD);

// GetFileInformationByHandleEx came with Windows Vista; it is looked up
// once, so that the library still loads where it is missing. Two threads
// that look it up at once find the same address.
BasicInfoQuery basicInfoQuery = nullptr;
volatile LONG lookedUp = 0;

BasicInfoQuery FindBasicInfoQuery() {
    if (!lookedUp) {
        HMODULE kernel = GetModuleHandleA("KERNEL32.DLL");
        basicInfoQuery = kernel ? reinterpret_cast<BasicInfoQuery>(
                                      reinterpret_cast<void*>(GetProcAddress(kernel, "GetFileInformationByHandleEx")))
                                : nullptr;
        lookedUp = 1;
    }
    return basicInfoQuery;
}

bool QueryBasic(HANDLE file, FILE_BASIC_INFO* basic) {
    BasicInfoQuery query = FindBasicInfoQuery();
    return query && query(file, FileBasicInfo, basic, sizeof *basic);
}

typedef DWORD(WINAPI* FinalPathQuery)(HANDLE, LPSTR, DWORD, DWORD);
typedef BOOL(WINAPI* InformationSetter)(HANDLE, FILE_INFO_BY_HANDLE_CLASS, LPVOID, DWORD);

// Looked up once, as above: both came with Windows Vista.
FinalPathQuery finalPathQuery = nullptr;
InformationSetter informationSetter = nullptr;
volatile LONG lookedUpNames = 0;

void FindNameCalls() {
    if (lookedUpNames) return;
    HMODULE kernel = GetModuleHandleA("KERNEL32.DLL");
    if (kernel) {
        finalPathQuery = reinterpret_cast<FinalPathQuery>(
            reinterpret_cast<void*>(GetProcAddress(kernel, "GetFinalPathNameByHandleA")));
        informationSetter = reinterpret_cast<InformationSetter>(
            reinterpret_cast<void*>(GetProcAddress(kernel, "SetFileInformationByHandle")));
    }
    lookedUpNames = 1;
}

// The room for a name that the system gives an open file: the ANSI calls
// take paths of fewer than MAX_PATH characters, and the name comes back
// with a "\\?\" prefix. A longer name counts as one that cannot be had.
const DWORD kNameRoom = 2 * MAX_PATH + 16;

// The name that the system gives the open file, on the stack (the check
// makes no allocation, which could fail where the write would not).
bool FinalName(HANDLE file, char (&name)[kNameRoom], DWORD* length) {
    *length = finalPathQuery(file, name, kNameRoom, 0);
    return *length != 0 && *length < kNameRoom;
}

bool SameNameNoCase(const char* a, const char* b, size_t length) {
    for (size_t i = 0; i < length; ++i) {
        char x = a[i], y = b[i];
        if (x >= 'a' && x <= 'z') x = static_cast<char>(x - 'a' + 'A');
        if (y >= 'a' && y <= 'z') y = static_cast<char>(y - 'a' + 'A');
        if (IsPathSeparator(x) && IsPathSeparator(y)) continue;
        if (x != y) return false;
    }
    return true;
}

// The start of the file-name part of a path.
size_t NameStart(const char* path, size_t length) {
    size_t start = 0;
    for (size_t i = 0; i < length; ++i)
        if (IsPathSeparator(path[i]) || (i == 1 && path[1] == ':')) start = i + 1;
    return start;
}

// True when the open file's name, as the system gives it, is its folder's
// (as the system gives it) and `name`.
bool NamedInFolder(const char* finalName, DWORD finalLength, const char* folder, const char* name, size_t nameLength) {
    FileGuard opened(CreateFileA(folder, 0, kShareAll, nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    if (!opened) return false;
    char folderName[kNameRoom];
    DWORD folderLength = 0;
    if (!FinalName(opened.get(), folderName, &folderLength)) return false;
    while (folderLength > 0 && IsPathSeparator(folderName[folderLength - 1])) --folderLength;
    return finalLength == folderLength + 1 + nameLength && SameNameNoCase(finalName, folderName, folderLength) &&
           IsPathSeparator(finalName[folderLength]) && SameNameNoCase(finalName + folderLength + 1, name, nameLength);
}

}  // namespace

bool OpenedThroughLink(HANDLE file, const char* path) {
    OpenFileFacts facts;
    if (QueryOpenFile(file, &facts) && (facts.attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) return true;
    FindNameCalls();
    if (!finalPathQuery) return false;
    // A name the system cannot give is taken for a link: the file is not
    // written through what cannot be told apart from one.
    char finalName[kNameRoom];
    DWORD finalLength = 0;
    size_t length = TextLength(path);
    size_t nameStart = NameStart(path, length);
    if (!FinalName(file, finalName, &finalLength) || nameStart + 2 > kNameRoom) return true;
    char folder[kNameRoom];
    if (nameStart == 0) {
        MemoryCopy(folder, ".", 2);
    } else {
        MemoryCopy(folder, path, nameStart);
        folder[nameStart] = 0;
    }
    if (NamedInFolder(finalName, finalLength, folder, path + nameStart, length - nameStart)) return false;
    // The name given may be another spelling of the same file (a short
    // name): its long form is compared too.
    char longPath[kNameRoom];
    DWORD got = GetLongPathNameA(path, longPath, kNameRoom);
    if (got == 0 || got >= kNameRoom) return true;
    size_t longStart = NameStart(longPath, got);
    return !NamedInFolder(finalName, finalLength, folder, longPath + longStart, got - longStart);
}

bool RemoveOpenedFile(HANDLE file, const char* path) {
    FindNameCalls();
    if (!informationSetter) return DeleteFileA(path) != FALSE;
    FILE_DISPOSITION_INFO disposition;
    disposition.DeleteFile = TRUE;
    return informationSetter(file, FileDispositionInfo, &disposition, sizeof disposition) != FALSE;
}

bool QueryOpenFile(HANDLE file, OpenFileFacts* facts) {
    FILE_BASIC_INFO basic;
    if (QueryBasic(file, &basic)) {
        DWORD high = 0;
        DWORD low = GetFileSize(file, &high);
        if (low == INVALID_FILE_SIZE && GetLastError() != NO_ERROR) return false;
        facts->attributes = basic.FileAttributes;
        facts->size = JoinHighLow(high, low);
        unsigned long long written = static_cast<unsigned long long>(basic.LastWriteTime.QuadPart);
        facts->written.dwLowDateTime = static_cast<DWORD>(written);
        facts->written.dwHighDateTime = static_cast<DWORD>(written >> 32);
        return true;
    }
    return QueryByHandleInformation(file, facts);
}

bool OpenedOnReadOnlyFile(HANDLE file) {
    FILE_BASIC_INFO basic;
    if (QueryBasic(file, &basic)) return (basic.FileAttributes & FILE_ATTRIBUTE_READONLY) != 0;
    OpenFileFacts facts;
    return QueryByHandleInformation(file, &facts) && (facts.attributes & FILE_ATTRIBUTE_READONLY) != 0;
}

}  // namespace runtime

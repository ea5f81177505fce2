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

// The name that the system gives the open file, into a new block.
bool FinalName(HANDLE file, MemoryBlock* name, DWORD* length) {
    char probe[1];
    DWORD needed = finalPathQuery(file, probe, 0, 0);  // the size with its NUL
    if (needed == 0 || !name->Allocate(needed + 1)) return false;
    *length = finalPathQuery(file, name->bytes, needed + 1, 0);
    return *length != 0 && *length <= needed;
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

// True when the open file's name, as the system gives it, is its folder's
// (as the system gives it) and `name`.
bool NamedInFolder(const char* finalName, DWORD finalLength, const char* folder, const char* name, size_t nameLength) {
    FileGuard opened(CreateFileA(folder, 0, kShareAll, nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    if (!opened) return false;
    MemoryBlock folderName;
    DWORD folderLength = 0;
    if (!FinalName(opened.get(), &folderName, &folderLength)) return false;
    while (folderLength > 0 && IsPathSeparator(folderName.bytes[folderLength - 1])) --folderLength;
    return finalLength == folderLength + 1 + nameLength && SameNameNoCase(finalName, folderName.bytes, folderLength) &&
           IsPathSeparator(finalName[folderLength]) &&
           SameNameNoCase(finalName + folderLength + 1, name, nameLength);
}

}  // namespace

bool OpenedThroughLink(HANDLE file, const char* path) {
    OpenFileFacts facts;
    if (QueryOpenFile(file, &facts) && (facts.attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) return true;
    FindNameCalls();
    if (!finalPathQuery) return false;
    MemoryBlock finalName;
    DWORD finalLength = 0;
    // A name the system cannot give is taken for a link: the file is not
    // written through what cannot be told apart from one.
    if (!FinalName(file, &finalName, &finalLength)) return true;
    size_t length = TextLength(path), nameStart = 0;
    for (size_t i = 0; i < length; ++i)
        if (IsPathSeparator(path[i]) || (i == 1 && path[1] == ':')) nameStart = i + 1;
    MemoryBlock folder;
    if (!folder.Allocate(nameStart + 2)) return true;
    if (nameStart == 0) {
        MemoryCopy(folder.bytes, ".", 2);
    } else {
        MemoryCopy(folder.bytes, path, nameStart);
        folder.bytes[nameStart] = 0;
    }
    if (NamedInFolder(finalName.bytes, finalLength, folder.bytes, path + nameStart, length - nameStart)) return false;
    // The name given may be another spelling of the same file (a short
    // name): its long form is compared too.
    char probe[1];
    DWORD needed = GetLongPathNameA(path, probe, 0);
    MemoryBlock longPath;
    if (needed == 0 || !longPath.Allocate(needed + 1)) return true;
    DWORD got = GetLongPathNameA(path, longPath.bytes, needed + 1);
    if (got == 0 || got > needed) return true;
    size_t longStart = 0;
    for (size_t i = 0; i < got; ++i)
        if (IsPathSeparator(longPath.bytes[i]) || (i == 1 && longPath.bytes[1] == ':')) longStart = i + 1;
    return !NamedInFolder(finalName.bytes, finalLength, folder.bytes, longPath.bytes + longStart, got - longStart);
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

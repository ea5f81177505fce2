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

typedef BOOL(WINAPI* InformationSetter)(HANDLE, FILE_INFO_BY_HANDLE_CLASS, LPVOID, DWORD);

// Looked up once, as above: it came with Windows Vista.
InformationSetter informationSetter = nullptr;
volatile LONG lookedUpSetter = 0;

InformationSetter FindInformationSetter() {
    if (!lookedUpSetter) {
        HMODULE kernel = GetModuleHandleA("KERNEL32.DLL");
        informationSetter = kernel ? reinterpret_cast<InformationSetter>(reinterpret_cast<void*>(
                                         GetProcAddress(kernel, "SetFileInformationByHandle")))
                                   : nullptr;
        lookedUpSetter = 1;
    }
    return informationSetter;
}

// The room for a name, in characters: the ANSI calls take paths of fewer
// than MAX_PATH characters. A longer name counts as one that cannot be had.
const DWORD kNameRoom = 2 * MAX_PATH + 16;

// The name that the system gives the open file, without its drive (the
// FileNameInfo query: about 50 us under Wine, against 120 us for
// GetFinalPathNameByHandle), as a NUL-ended wide text on the stack.
bool OpenName(HANDLE file, WCHAR (&name)[kNameRoom], DWORD* length) {
    BasicInfoQuery query = FindBasicInfoQuery();
    union {
        FILE_NAME_INFO info;
        char bytes[sizeof(FILE_NAME_INFO) + kNameRoom * sizeof(WCHAR)];
    } answer;
    if (!query || !query(file, FileNameInfo, &answer, sizeof answer)) return false;
    DWORD count = answer.info.FileNameLength / sizeof(WCHAR);
    if (count >= kNameRoom) return false;
    MemoryCopy(name, answer.info.FileName, count * sizeof(WCHAR));
    name[count] = 0;
    *length = count;
    return true;
}

// The start of the file-name part of a path.
size_t NameStart(const char* path, size_t length) {
    size_t start = 0;
    for (size_t i = 0; i < length; ++i)
        if (IsPathSeparator(path[i]) || (i == 1 && path[1] == ':')) start = i + 1;
    return start;
}

// The system's name of the folder of the last file looked at, kept, as the
// writer looks at files of one folder again and again: the folder's own
// name is asked only when another folder comes (about 200 us under Wine).
// One thread at a time uses the copy; another asks the system meanwhile.
volatile LONG folderCacheBusy = 0;
char cachedFolder[kNameRoom];
WCHAR cachedFolderName[kNameRoom];
DWORD cachedFolderLength = 0;

bool FolderName(const char* folder, WCHAR (&name)[kNameRoom], DWORD* length, bool fresh) {
    bool cache = InterlockedExchange(&folderCacheBusy, 1) == 0;
    if (cache && !fresh && cachedFolderLength > 0 && TextEqualNoCase(cachedFolder, folder)) {
        MemoryCopy(name, cachedFolderName, (cachedFolderLength + 1) * sizeof(WCHAR));
        *length = cachedFolderLength;
        InterlockedExchange(&folderCacheBusy, 0);
        return true;
    }
    FileGuard opened(CreateFileA(folder, 0, kShareAll, nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    bool named = opened && OpenName(opened.get(), name, length);
    while (named && *length > 0 && (name[*length - 1] == L'\\' || name[*length - 1] == L'/')) name[--*length] = 0;
    size_t folderLength = TextLength(folder);
    if (cache && named && folderLength < kNameRoom) {
        MemoryCopy(cachedFolder, folder, folderLength + 1);
        MemoryCopy(cachedFolderName, name, (*length + 1) * sizeof(WCHAR));
        cachedFolderLength = *length;
    }
    if (cache) InterlockedExchange(&folderCacheBusy, 0);
    return named;
}

// True when the open file's name is its folder's and `name` (case ignored).
bool NamedInFolder(const WCHAR* fileName, const WCHAR* folderName, DWORD folderLength, const char* name,
                   size_t nameLength) {
    WCHAR expected[kNameRoom];
    if (folderLength + 2 + nameLength >= kNameRoom) return false;
    MemoryCopy(expected, folderName, folderLength * sizeof(WCHAR));
    expected[folderLength] = L'\\';
    int converted = MultiByteToWideChar(CP_ACP, 0, name, static_cast<int>(nameLength), expected + folderLength + 1,
                                        static_cast<int>(kNameRoom - folderLength - 2));
    if (converted <= 0 && nameLength > 0) return false;
    expected[folderLength + 1 + converted] = 0;
    return lstrcmpiW(fileName, expected) == 0;
}

}  // namespace

bool OpenedThroughLink(HANDLE file, const char* path) {
    OpenFileFacts facts;
    if (QueryOpenFile(file, &facts) && (facts.attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) return true;
    if (!FindBasicInfoQuery()) return false;  // before Windows Vista: the attributes alone
    // A name the system cannot give is taken for a link: the file is not
    // written through what cannot be told apart from one.
    WCHAR fileName[kNameRoom], folderName[kNameRoom];
    DWORD fileLength = 0, folderLength = 0;
    size_t length = TextLength(path);
    size_t nameStart = NameStart(path, length);
    if (!OpenName(file, fileName, &fileLength) || nameStart + 2 > kNameRoom) return true;
    char folder[kNameRoom];
    if (nameStart == 0) {
        MemoryCopy(folder, ".", 2);
    } else {
        MemoryCopy(folder, path, nameStart);
        folder[nameStart] = 0;
    }
    // The kept name of the folder is asked again before a difference counts.
    for (int fresh = 0; fresh < 2; ++fresh) {
        if (!FolderName(folder, folderName, &folderLength, fresh != 0)) return true;
        if (NamedInFolder(fileName, folderName, folderLength, path + nameStart, length - nameStart)) return false;
    }
    // The name given may be another spelling of the same file (a short
    // name): its long form is compared too.
    char longPath[kNameRoom];
    DWORD got = GetLongPathNameA(path, longPath, kNameRoom);
    if (got == 0 || got >= kNameRoom) return true;
    size_t longStart = NameStart(longPath, got);
    return !NamedInFolder(fileName, folderName, folderLength, longPath + longStart, got - longStart);
}

const bool kSearchForTemporaryNames = true;

bool RemoveOpenedFile(HANDLE file, const char* path) {
    if (!FindInformationSetter()) return DeleteFileA(path) != FALSE;
    FILE_DISPOSITION_INFO disposition;
    disposition.DeleteFile = TRUE;
    return informationSetter(file, FileDispositionInfo, &disposition, sizeof disposition) != FALSE;
}

bool TemporaryHeldBySharing() { return FindInformationSetter() != nullptr; }

bool MoveOpenedFile(HANDLE file, const char* from, const char* to) {
    if (!FindInformationSetter()) return MoveFileExA(from, to, MOVEFILE_REPLACE_EXISTING) != FALSE;
    // The rename takes the system's own form of the full name: "\??\" and
    // the drive's path, "\??\UNC\" and a share's.
    WCHAR wide[kNameRoom], full[kNameRoom];
    int converted = MultiByteToWideChar(CP_ACP, 0, to, -1, wide, kNameRoom);
    DWORD length = converted > 0 ? GetFullPathNameW(wide, kNameRoom, full, nullptr) : 0;
    if (length == 0 || length >= kNameRoom) {
        SetLastError(ERROR_FILENAME_EXCED_RANGE);
        return false;
    }
    union {
        FILE_RENAME_INFO info;
        char bytes[sizeof(FILE_RENAME_INFO) + (kNameRoom + 8) * sizeof(WCHAR)];
    } request;
    MemoryFill(&request, 0, sizeof request.info);
    WCHAR* name = request.info.FileName;
    const WCHAR* rest = full;
    DWORD used = 0;
    for (const WCHAR* p = L"\\??\\"; *p; ++p) name[used++] = *p;
    bool device = full[0] == L'\\' && full[1] == L'\\' && (full[2] == L'?' || full[2] == L'.') && full[3] == L'\\';
    if (device) {
        rest = full + 4;
    } else if (full[0] == L'\\' && full[1] == L'\\') {
        for (const WCHAR* p = L"UNC"; *p; ++p) name[used++] = *p;
        rest = full + 1;
    }
    while (*rest) name[used++] = *rest++;
    name[used] = 0;
    request.info.ReplaceIfExists = TRUE;
    request.info.RootDirectory = nullptr;
    request.info.FileNameLength = used * sizeof(WCHAR);
    return informationSetter(file, FileRenameInfo, &request, sizeof(FILE_RENAME_INFO) + used * sizeof(WCHAR)) !=
           FALSE;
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

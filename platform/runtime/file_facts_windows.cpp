#include "platform/runtime/file_facts.h"

#include "handle_guards.h"
#include "platform/runtime/file_sharing.h"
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
        // Set also when nothing was found, so a missing function is not searched for again.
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
        informationSetter = kernel ? reinterpret_cast<InformationSetter>(
                                         reinterpret_cast<void*>(GetProcAddress(kernel, "SetFileInformationByHandle")))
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
    OwnedFile opened(CreateFileA(folder, 0, kShareAll, nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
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

// The file that this process last moved over a target, by the name it was
// moved to and its identity: its file number, size and
// last-write time and change time (the number from ntdll's
// FileInternalInformation, which Wine answers from the open file's status;
// the by-handle FileIdInfo asks the volume's device, six round trips). The
// change time moves with every rename and new name of the file, and with a
// change of its rights. A lesson writes its output file again and again, and a
// read that opens the very file this process put there needs no look at
// the name that the system gives it (under Wine a round trip to its server
// of about a tenth of a write): it is the file this process made, still
// where it put it. A name could lead to that file through a link only
// where someone moved the file away and linked to it, which changes its
// change time. Another file (another writer's, or what a link leads to)
// differs in its number, or where the number was used again, in its size
// and times, and gets the whole check. One thread at a time uses the record; another does without.
struct MovedFile {
    char path[kNameRoom];
    unsigned long long id;
    unsigned long long size;
    unsigned long long written;
    long long changed;
};
volatile LONG movedBusy = 0;
MovedFile moved;
bool movedKnown = false;

// Byte for byte (a name spelled otherwise just gets the whole check).
bool SameBytes(const void* a, const void* b, size_t count) {
    const unsigned char* x = static_cast<const unsigned char*>(a);
    const unsigned char* y = static_cast<const unsigned char*>(b);
    for (size_t i = 0; i < count; ++i)
        if (x[i] != y[i]) return false;
    return true;
}

struct StatusBlock {
    union {
        LONG status;
        void* pointer;
    };
    ULONG_PTR information;
};
typedef LONG(WINAPI* FileQuery)(HANDLE, StatusBlock*, void*, ULONG, int);
const int kFileInternalInformation = 6;

// Looked up once, as above.
FileQuery fileQuery = nullptr;
volatile LONG lookedUpFileQuery = 0;

bool QueryIdentity(HANDLE file, unsigned long long* id) {
    if (!lookedUpFileQuery) {
        HMODULE ntdll = GetModuleHandleA("NTDLL.DLL");
        fileQuery =
            ntdll
                ? reinterpret_cast<FileQuery>(reinterpret_cast<void*>(GetProcAddress(ntdll, "NtQueryInformationFile")))
                : nullptr;
        lookedUpFileQuery = 1;
    }
    StatusBlock status;
    LARGE_INTEGER number;
    if (!fileQuery || fileQuery(file, &status, &number, sizeof number, kFileInternalInformation) < 0) return false;
    *id = static_cast<unsigned long long>(number.QuadPart);
    return true;
}

void NoteMovedFile(HANDLE file, const char* path) {
    if (InterlockedExchange(&movedBusy, 1) != 0) return;
    OpenFileFacts facts;
    FILE_BASIC_INFO basic;
    size_t length = TextLength(path);
    movedKnown =
        length < kNameRoom && QueryIdentity(file, &moved.id) && QueryOpenFile(file, &facts) && QueryBasic(file, &basic);
    moved.changed = movedKnown ? basic.ChangeTime.QuadPart : 0;
    if (movedKnown) {
        MemoryCopy(moved.path, path, length + 1);
        moved.size = facts.size;
        moved.written = JoinHighLow(facts.written.dwHighDateTime, facts.written.dwLowDateTime);
    }
    InterlockedExchange(&movedBusy, 0);
}

bool MovedHereLast(HANDLE file, const char* path, const OpenFileFacts& facts) {
    if (InterlockedExchange(&movedBusy, 1) != 0) return false;
    unsigned long long id = 0;
    FILE_BASIC_INFO basic;
    bool same = movedKnown && moved.size == facts.size &&
                moved.written == JoinHighLow(facts.written.dwHighDateTime, facts.written.dwLowDateTime) &&
                SameBytes(moved.path, path, TextLength(path) + 1) && QueryIdentity(file, &id) && id == moved.id &&
                QueryBasic(file, &basic) && basic.ChangeTime.QuadPart == moved.changed;
    InterlockedExchange(&movedBusy, 0);
    return same;
}

}  // namespace

bool OpenedThroughLink(HANDLE file, const char* path) {
    OpenFileFacts facts;
    bool known = QueryOpenFile(file, &facts);
    if (known && (facts.attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) return true;
    if (!FindBasicInfoQuery()) return false;  // before Windows Vista: the attributes alone
    if (known && MovedHereLast(file, path, facts)) return false;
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
    if (!informationSetter(file, FileRenameInfo, &request, sizeof(FILE_RENAME_INFO) + used * sizeof(WCHAR)))
        return false;
    NoteMovedFile(file, to);
    return true;
}

bool QueryOpenFile(HANDLE file, OpenFileFacts* facts) {
    FILE_BASIC_INFO basic;
    if (QueryBasic(file, &basic)) {
        DWORD high = 0;
        DWORD low = GetFileSize(file, &high);
        // 0xFFFFFFFF is also a valid low half, as for a file of 0x1FFFFFFFF bytes; only the last
        // error tells that from a failure.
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

// Looks at the attribute alone, not at the handle's access, so it suits only handles opened for
// writing. If both queries fail, the answer is false.
bool OpenedOnReadOnlyFile(HANDLE file) {
    FILE_BASIC_INFO basic;
    if (QueryBasic(file, &basic)) return (basic.FileAttributes & FILE_ATTRIBUTE_READONLY) != 0;
    OpenFileFacts facts;
    return QueryByHandleInformation(file, &facts) && (facts.attributes & FILE_ATTRIBUTE_READONLY) != 0;
}

}  // namespace runtime

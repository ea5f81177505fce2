/*
 * Reads an open file's attributes, size and last-write time, or just its read-only mark, through
 * GetFileInformationByHandleEx. Where that function is missing or its query fails, both answers
 * come from QueryByHandleInformation instead.
 */
#include "platform/runtime/file_facts.h"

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

}  // namespace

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

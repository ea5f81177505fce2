#include "platform/runtime/owner_only.h"

namespace runtime {

namespace {

typedef BOOL(WINAPI* OpenTokenCall)(HANDLE, DWORD, PHANDLE);
typedef BOOL(WINAPI* TokenInformationCall)(HANDLE, TOKEN_INFORMATION_CLASS, LPVOID, DWORD, PDWORD);
typedef BOOL(WINAPI* InitializeDescriptorCall)(PSECURITY_DESCRIPTOR, DWORD);
typedef BOOL(WINAPI* InitializeAclCall)(PACL, DWORD, DWORD);
typedef BOOL(WINAPI* AddAllowedCall)(PACL, DWORD, DWORD, PSID);
typedef BOOL(WINAPI* SetDaclCall)(PSECURITY_DESCRIPTOR, BOOL, PACL, BOOL);

// The layout of the room: the attributes, the descriptor, the access list
// of one entry, and the token's user with its identifier.
const size_t kDescriptorAt = 16;
const size_t kAclAt = kDescriptorAt + 32;
const size_t kAclRoom = sizeof(ACL) + sizeof(ACCESS_ALLOWED_ACE) + SECURITY_MAX_SID_SIZE;
const size_t kUserAt = kAclAt + ((kAclRoom + 7) & ~size_t(7));
const size_t kUserRoom = sizeof(TOKEN_USER) + SECURITY_MAX_SID_SIZE;
static_assert(sizeof(SECURITY_ATTRIBUTES) <= kDescriptorAt, "room for the attributes");
static_assert(sizeof(SECURITY_DESCRIPTOR) <= kAclAt - kDescriptorAt, "room for the descriptor");
static_assert(kUserAt + kUserRoom <= sizeof(OwnerOnlyRoom::bytes), "room for the user");

template <typename Call>
Call Find(HMODULE module, const char* name) {
    return reinterpret_cast<Call>(reinterpret_cast<void*>(GetProcAddress(module, name)));
}

// The descriptor, built with ADVAPI32's calls, looked up only here (a lock
// file is made once per target), so that the library imports KERNEL32
// alone.
bool BuildDescriptor(HMODULE advapi, unsigned char* room) {
    OpenTokenCall openToken = Find<OpenTokenCall>(advapi, "OpenProcessToken");
    TokenInformationCall tokenInformation = Find<TokenInformationCall>(advapi, "GetTokenInformation");
    InitializeDescriptorCall initializeDescriptor =
        Find<InitializeDescriptorCall>(advapi, "InitializeSecurityDescriptor");
    InitializeAclCall initializeAcl = Find<InitializeAclCall>(advapi, "InitializeAcl");
    AddAllowedCall addAllowed = Find<AddAllowedCall>(advapi, "AddAccessAllowedAce");
    SetDaclCall setDacl = Find<SetDaclCall>(advapi, "SetSecurityDescriptorDacl");
    if (!openToken || !tokenInformation || !initializeDescriptor || !initializeAcl || !addAllowed || !setDacl)
        return false;
    HANDLE token = nullptr;
    if (!openToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return false;
    DWORD got = 0;
    TOKEN_USER* user = reinterpret_cast<TOKEN_USER*>(room + kUserAt);
    BOOL known = tokenInformation(token, TokenUser, user, kUserRoom, &got);
    CloseHandle(token);
    if (!known) return false;
    PACL acl = reinterpret_cast<PACL>(room + kAclAt);
    PSECURITY_DESCRIPTOR descriptor = room + kDescriptorAt;
    return initializeAcl(acl, kAclRoom, ACL_REVISION) &&
           addAllowed(acl, ACL_REVISION, FILE_GENERIC_READ | FILE_GENERIC_WRITE, user->User.Sid) &&
           initializeDescriptor(descriptor, SECURITY_DESCRIPTOR_REVISION) && setDacl(descriptor, TRUE, acl, FALSE);
}

}  // namespace

LPSECURITY_ATTRIBUTES OwnerOnlyAttributes(OwnerOnlyRoom* room) {
    DWORD error = GetLastError();
    HMODULE advapi = LoadLibraryA("ADVAPI32.DLL");
    bool built = advapi && BuildDescriptor(advapi, room->bytes);
    if (advapi) FreeLibrary(advapi);
    SetLastError(error);
    if (!built) return nullptr;
    SECURITY_ATTRIBUTES* attributes = reinterpret_cast<SECURITY_ATTRIBUTES*>(room->bytes);
    attributes->nLength = sizeof *attributes;
    attributes->lpSecurityDescriptor = room->bytes + kDescriptorAt;
    attributes->bInheritHandle = FALSE;
    return attributes;
}

}  // namespace runtime

#include "platform/runtime/owner_only.h"

#include "handle_guards.h"

namespace runtime {

namespace {

// A process token, closed at the end of its owner's life.
using OwnedToken = OwnedResource<HANDLE, CloseFile>;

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
    HANDLE opened = nullptr;
    if (!openToken(GetCurrentProcess(), TOKEN_QUERY, &opened)) return false;
    OwnedToken token(opened);
    DWORD got = 0;
    TOKEN_USER* user = reinterpret_cast<TOKEN_USER*>(room + kUserAt);
    BOOL known = tokenInformation(token.get(), TokenUser, user, kUserRoom, &got);
    token.reset();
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
    OwnedModule advapi(LoadLibraryA("ADVAPI32.DLL"));
    bool built = advapi && BuildDescriptor(advapi.get(), room->bytes);
    advapi.reset();
    SetLastError(error);
    if (!built) return nullptr;
    SECURITY_ATTRIBUTES* attributes = reinterpret_cast<SECURITY_ATTRIBUTES*>(room->bytes);
    attributes->nLength = sizeof *attributes;
    attributes->lpSecurityDescriptor = room->bytes + kDescriptorAt;
    attributes->bInheritHandle = FALSE;
    return attributes;
}

namespace {

typedef BOOL(WINAPI* ObjectSecurityCall)(HANDLE, SECURITY_INFORMATION, PSECURITY_DESCRIPTOR, DWORD, LPDWORD);

// GetKernelObjectSecurity, looked up once and kept (a replace asks at every
// write); ADVAPI32 stays loaded from then on. It asks the system once for
// the descriptor, into room of the caller's (GetSecurityInfo asks twice,
// for the size and then the descriptor: two calls of Wine's server). Two
// threads that look it up at once find the same address.
ObjectSecurityCall objectSecurity = nullptr;
volatile LONG securityLookedUp = 0;

ObjectSecurityCall FindObjectSecurity() {
    if (!securityLookedUp) {
        DWORD error = GetLastError();
        HMODULE advapi = LoadLibraryA("ADVAPI32.DLL");
        objectSecurity = advapi ? Find<ObjectSecurityCall>(advapi, "GetKernelObjectSecurity") : nullptr;
        securityLookedUp = 1;
        SetLastError(error);
    }
    return objectSecurity;
}

// The identifier of the Everyone group, S-1-1-0.
const unsigned char kEveryone[12] = {1, 1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0};

bool IsEveryone(const void* sid) {
    const unsigned char* bytes = static_cast<const unsigned char*>(sid);
    for (size_t i = 0; i < sizeof kEveryone; ++i)
        if (bytes[i] != kEveryone[i]) return false;
    return true;
}

}  // namespace

bool GrantsEveryoneNoRead(HANDLE file) {
    ObjectSecurityCall query = FindObjectSecurity();
    if (!query) return false;
    DWORD error = GetLastError();
    // The descriptor comes self-relative: offsets from its start. A list
    // longer than the room is not read, and the target counts as readable.
    union {
        SECURITY_DESCRIPTOR_RELATIVE header;
        unsigned char bytes[1024];
    } room;
    DWORD needed = 0;
    bool known = query(file, DACL_SECURITY_INFORMATION, &room, sizeof room, &needed) != FALSE;
    SetLastError(error);
    if (!known || (room.header.Control & SE_DACL_PRESENT) == 0 || room.header.Dacl == 0 ||
        room.header.Dacl + sizeof(ACL) > sizeof room)
        return false;  // no list: everyone may do everything
    const ACL* dacl = reinterpret_cast<const ACL*>(room.bytes + room.header.Dacl);
    const unsigned char* at = reinterpret_cast<const unsigned char*>(dacl) + sizeof(ACL);
    const unsigned char* end = reinterpret_cast<const unsigned char*>(dacl) + dacl->AclSize;
    if (end > room.bytes + sizeof room) return false;
    const DWORD reads = FILE_READ_DATA | GENERIC_READ | GENERIC_ALL;
    // The entries follow the list's header, each with its size.
    for (WORD i = 0; i < dacl->AceCount && at + sizeof(ACE_HEADER) <= end; ++i) {
        const ACE_HEADER* header = reinterpret_cast<const ACE_HEADER*>(at);
        if (header->AceSize < sizeof(ACE_HEADER) || at + header->AceSize > end) return false;
        if (header->AceType == ACCESS_ALLOWED_ACE_TYPE &&
            header->AceSize >= sizeof(ACCESS_ALLOWED_ACE) - sizeof(DWORD) + sizeof kEveryone) {
            const ACCESS_ALLOWED_ACE* ace = reinterpret_cast<const ACCESS_ALLOWED_ACE*>(at);
            if (IsEveryone(&ace->SidStart) && (ace->Mask & reads) != 0) return false;
        }
        at += header->AceSize;
    }
    return true;
}

}  // namespace runtime

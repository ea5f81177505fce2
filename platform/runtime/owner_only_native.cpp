#include "platform/runtime/owner_only.h"

namespace runtime {

// The layer reads no descriptor: any one given to a create makes the new
// file its owner's alone (mode 0600).
LPSECURITY_ATTRIBUTES OwnerOnlyAttributes(OwnerOnlyRoom* room) {
    static_assert(sizeof(SECURITY_ATTRIBUTES) <= sizeof room->bytes, "room for the attributes");
    SECURITY_ATTRIBUTES* attributes = reinterpret_cast<SECURITY_ATTRIBUTES*>(room->bytes);
    attributes->nLength = sizeof *attributes;
    attributes->lpSecurityDescriptor = room->bytes + sizeof *attributes;
    attributes->bInheritHandle = FALSE;
    return attributes;
}

bool GrantsEveryoneNoRead(HANDLE) { return false; }

}  // namespace runtime

// The rights of a file that the libraries make for themselves alone (the
// lock files): its owner may open it, nobody else. Its two implementations
// differ by build (owner_only_native.cpp and owner_only_windows.cpp, chosen
// by the build files): on Windows a security descriptor whose access list
// grants the process's user alone (Wine makes such a file mode 0600);
// natively the layer makes every file created with a security descriptor
// its owner's alone.
#pragma once

#include "runtime.h"

namespace runtime {

// Room for the attributes, the descriptor, its access list and the user's
// identifier, so that no memory is allocated for them.
struct OwnerOnlyRoom {
    alignas(8) unsigned char bytes[512];
};

// The attributes to hand CreateFileA for a new file of the owner alone, in
// room; null where they cannot be made (the file then gets the rights that
// every new file of the process gets).
LPSECURITY_ATTRIBUTES OwnerOnlyAttributes(OwnerOnlyRoom* room);

// True when the file open as `file` (with read access) grants everyone no
// read: on Windows its access list has no entry that allows the Everyone
// group to read it (a missing list grants everything). A replace of such a
// file makes its temporary with OwnerOnlyAttributes, so that the new file is
// no wider than the old one: Wine gives a file made without a descriptor
// the mode of a new file (0644 with the usual mask), whatever the target's
// was. Natively false: the layer keeps the target's mode itself.
bool GrantsEveryoneNoRead(HANDLE file);

}  // namespace runtime

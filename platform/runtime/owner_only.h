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

}  // namespace runtime

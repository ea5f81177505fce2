// Linked into each native library: hands DLL_PROCESS_ATTACH and
// DLL_PROCESS_DETACH to the library's DllMain from the library's own
// constructor and destructor, so both arrive exactly once, also when the
// library is opened by a plain dlopen rather than by LoadLibraryA.
//
// The HINSTANCE is the library's link_map entry, which is what dlopen
// returns for it: the same value LoadLibraryA gives, usable with
// FindResourceA and GetModuleFileNameA. lpReserved is NULL, as Windows
// passes it for a library loaded at run time.
//
// Natively DllMain cannot refuse the attach: dlopen has no way to fail from
// a constructor, so its result is ignored.
#include <dlfcn.h>
#include <link.h>

#include "native/windows_native.h"

extern "C" BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID reserved);

namespace {

HINSTANCE ThisLibrary() {
    Dl_info info;
    struct link_map* map = nullptr;
    if (!dladdr1(reinterpret_cast<void*>(&ThisLibrary), &info, reinterpret_cast<void**>(&map), RTLD_DL_LINKMAP))
        return nullptr;
    return reinterpret_cast<HINSTANCE>(map);
}

__attribute__((constructor)) void AttachLibrary() { DllMain(ThisLibrary(), DLL_PROCESS_ATTACH, nullptr); }

__attribute__((destructor)) void DetachLibrary() { DllMain(ThisLibrary(), DLL_PROCESS_DETACH, nullptr); }

}  // namespace

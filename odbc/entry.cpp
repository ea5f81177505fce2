// The library's entry points: loading it empties the table of open
// connections; unloading does nothing, and connections still open then are
// neither disconnected nor freed.
#include "odbc/connections.h"
#include "windows_api.h"

extern "C" BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID) {
    if (reason == DLL_PROCESS_ATTACH) ResetConnectionTable();
    return TRUE;
}

// The exit procedure of the 16-bit interface; the exit code is not examined.
LIBRARY_EXPORT WORD WINAPI WEP(WORD) { return 1; }

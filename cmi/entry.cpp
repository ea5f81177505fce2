// The library's entry point: loading it into a process empties the two
// cached output paths; nothing else is done on any notification.
#include "cmi/locator.h"
#include "windows_api.h"

extern "C" BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID) {
    if (reason == DLL_PROCESS_ATTACH) {
        OutputFilePath[0] = 0;
        InteractionsFilePath[0] = 0;
    }
    return TRUE;
}

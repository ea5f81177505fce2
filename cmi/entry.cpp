// The library's entry point: loading it into a process empties the
// caches of the handshake; nothing else is done on any notification.
#include "cmi/locator.h"
#include "windows_api.h"

extern "C" BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID) {
    if (reason == DLL_PROCESS_ATTACH) {
        ForgetHandshake();
    }
    return TRUE;
}

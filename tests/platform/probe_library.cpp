// The probe library of the platform tests: its DllMain appends a letter to
// probe-events.txt in the Windows directory for every notification ("A"
// attach, "D" detach), so that a test sees also the detach of a library
// that is no longer loaded.
#include <string.h>

#include "windows_api.h"

static HINSTANCE attachedInstance = nullptr;

static void Record(char letter) {
    char path[MAX_PATH + 32];
    UINT length = GetWindowsDirectoryA(path, MAX_PATH);
    if (length == 0 || length >= MAX_PATH) return;
    strcpy(path + length, "\\probe-events.txt");
    HANDLE file = CreateFileA(path, FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return;
    DWORD written = 0;
    WriteFile(file, &letter, 1, &written, nullptr);
    CloseHandle(file);
}

extern "C" BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID reserved) {
    (void)reserved;
    if (reason == DLL_PROCESS_ATTACH) {
        attachedInstance = instance;
        Record('A');
    } else if (reason == DLL_PROCESS_DETACH) {
        Record('D');
    }
    return TRUE;
}

#if defined(_WIN32)
#define PROBE_EXPORT extern "C" __declspec(dllexport)
#else
#define PROBE_EXPORT extern "C" __attribute__((visibility("default")))
#endif

PROBE_EXPORT HINSTANCE ProbeInstance() { return attachedInstance; }

PROBE_EXPORT int ProbeAdd(int a, int b) { return a + b; }

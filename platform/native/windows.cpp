// Window classes and windows, as far as messages go: a class names a window
// procedure, a window is an instance of a class, and SendMessageA calls the
// procedure synchronously on the caller's thread.
//
// A window handle is odd and fits in 16 bits (index * 2 + 1), so it is never
// 0 and never equal to a memory handle (multiples of 4) or a file handle
// (2 modulo 4). Windows finds a window by the low word of its handle, so a
// handle cut to 16 bits on the way (as a 16-bit caller passes it) still
// reaches the window; the layer looks it up the same way.
#include <string.h>

#include "platform/native/internal.h"
#include "runtime.h"
#include "platform/native/os_calls.h"

namespace {

const unsigned kMaximumClasses = 64;
const unsigned kMaximumWindows = 1024;
const size_t kMaximumClassName = 256;
const ATOM kFirstAtom = 0xC000;

struct WindowClass {
    bool used;
    char name[kMaximumClassName];
    WNDPROC procedure;
    HINSTANCE instance;
};

struct Window {
    bool used;
    unsigned windowClass;
    WNDPROC procedure;
};

pthread_mutex_t windowsMutex = PTHREAD_MUTEX_INITIALIZER;
WindowClass classes[kMaximumClasses];
Window windows[kMaximumWindows];

// The index of a class by name or atom, or kMaximumClasses.
unsigned FindClass(LPCSTR name) {
    if (!name) return kMaximumClasses;
    if (IS_INTRESOURCE(name)) {
        ULONG_PTR atom = reinterpret_cast<ULONG_PTR>(name);
        unsigned index = static_cast<unsigned>(atom - kFirstAtom);
        return atom >= kFirstAtom && index < kMaximumClasses && classes[index].used ? index : kMaximumClasses;
    }
    for (unsigned i = 0; i < kMaximumClasses; ++i)
        if (classes[i].used && TextEqualNoCase(classes[i].name, name)) return i;
    return kMaximumClasses;
}

// The index of a window, looked up by the low word of its handle.
unsigned WindowIndex(HWND window) {
    WORD low = LOWORD(window);
    if ((low & 1) == 0) return kMaximumWindows;
    unsigned index = low / 2u;
    return index < kMaximumWindows && windows[index].used ? index : kMaximumWindows;
}

HWND HandleOf(unsigned index) { return reinterpret_cast<HWND>(static_cast<ULONG_PTR>(index * 2 + 1)); }

// The window's procedure, read under the lock and called outside it, so
// that a procedure may send messages or destroy windows itself.
WNDPROC ProcedureOf(HWND window) {
    os::MutexGuard guard(&windowsMutex);
    unsigned index = guard.held ? WindowIndex(window) : kMaximumWindows;
    return index < kMaximumWindows ? windows[index].procedure : nullptr;
}

}  // namespace

extern "C" {

PLATFORM_API ATOM WINAPI RegisterClassA(const WNDCLASSA* windowClass) {
    if (!windowClass || !windowClass->lpfnWndProc || !windowClass->lpszClassName ||
        IS_INTRESOURCE(windowClass->lpszClassName) || strlen(windowClass->lpszClassName) >= kMaximumClassName) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    os::MutexGuard guard(&windowsMutex);
    if (!guard.held) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return 0;
    }
    if (FindClass(windowClass->lpszClassName) != kMaximumClasses) {
        SetLastError(ERROR_CLASS_ALREADY_EXISTS);
        return 0;
    }
    for (unsigned i = 0; i < kMaximumClasses; ++i) {
        if (classes[i].used) continue;
        classes[i].used = true;
        strcpy(classes[i].name, windowClass->lpszClassName);
        classes[i].procedure = windowClass->lpfnWndProc;
        classes[i].instance = windowClass->hInstance;
        return static_cast<ATOM>(kFirstAtom + i);
    }
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return 0;
}

PLATFORM_API BOOL WINAPI UnregisterClassA(LPCSTR className, HINSTANCE instance) {
    (void)instance;
    os::MutexGuard guard(&windowsMutex);
    unsigned index = guard.held ? FindClass(className) : kMaximumClasses;
    if (index == kMaximumClasses) {
        SetLastError(ERROR_CLASS_DOES_NOT_EXIST);
        return FALSE;
    }
    for (unsigned i = 0; i < kMaximumWindows; ++i)
        if (windows[i].used && windows[i].windowClass == index) {
            SetLastError(ERROR_CLASS_HAS_WINDOWS);
            return FALSE;
        }
    classes[index].used = false;
    return TRUE;
}

PLATFORM_API HWND WINAPI CreateWindowExA(DWORD exStyle, LPCSTR className, LPCSTR windowName, DWORD style, int x, int y,
                                         int width, int height, HWND parent, HMENU menu, HINSTANCE instance,
                                         LPVOID param) {
    HWND window = nullptr;
    WNDPROC procedure = nullptr;
    {
        os::MutexGuard guard(&windowsMutex);
        unsigned classIndex = guard.held ? FindClass(className) : kMaximumClasses;
        if (classIndex == kMaximumClasses) {
            SetLastError(ERROR_CANNOT_FIND_WND_CLASS);
            return nullptr;
        }
        // Index 0 would give handle 1; start at 1 so that no handle looks like TRUE.
        for (unsigned i = 1; i < kMaximumWindows && !window; ++i) {
            if (windows[i].used) continue;
            windows[i] = Window{true, classIndex, classes[classIndex].procedure};
            window = HandleOf(i);
            procedure = windows[i].procedure;
        }
        if (!window) {
            SetLastError(ERROR_NOT_ENOUGH_MEMORY);
            return nullptr;
        }
    }
    // The window learns of its creation; -1 refuses it, as on Windows.
    CREATESTRUCTA create = {param,
                            instance,
                            menu,
                            parent == HWND_MESSAGE ? nullptr : parent,
                            height,
                            width,
                            y,
                            x,
                            static_cast<LONG>(style),
                            windowName,
                            className,
                            exStyle};
    if (procedure(window, WM_CREATE, 0, reinterpret_cast<LPARAM>(&create)) == -1) {
        os::MutexGuard guard(&windowsMutex);
        unsigned index = WindowIndex(window);
        if (index < kMaximumWindows) windows[index].used = false;
        return nullptr;
    }
    return window;
}

PLATFORM_API BOOL WINAPI DestroyWindow(HWND window) {
    WNDPROC procedure = ProcedureOf(window);
    if (!procedure) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    procedure(window, WM_DESTROY, 0, 0);
    os::MutexGuard guard(&windowsMutex);
    unsigned index = guard.held ? WindowIndex(window) : kMaximumWindows;
    if (index < kMaximumWindows) windows[index].used = false;
    return TRUE;
}

PLATFORM_API BOOL WINAPI IsWindow(HWND window) { return ProcedureOf(window) ? TRUE : FALSE; }

PLATFORM_API LRESULT WINAPI SendMessageA(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    WNDPROC procedure = ProcedureOf(window);
    if (!procedure) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return 0;
    }
    return procedure(window, message, wParam, lParam);
}

PLATFORM_API LRESULT WINAPI DefWindowProcA(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    (void)window;
    (void)message;
    (void)wParam;
    (void)lParam;
    return 0;
}

}  // extern "C"

#include "cmi/boundary.h"

#include "runtime.h"

TraceSwitch Vnint32Trace = {"VNINT32_TRACE", "VNINT32", -1};

namespace {
const UINT kStringFlags = GMEM_MOVEABLE | GMEM_ZEROINIT;
}

HGLOBAL HandleAlloc(SIZE_T size) { return GlobalAlloc(kStringFlags, size); }

HGLOBAL HandleAllocUninitialised(SIZE_T size) { return GlobalAlloc(GMEM_MOVEABLE, size); }

HGLOBAL HandleReAlloc(HGLOBAL handle, SIZE_T size) {
    if (!handle) return nullptr;
    return GlobalReAlloc(handle, size, kStringFlags);
}

void* HandleLock(HGLOBAL handle) { return handle ? GlobalLock(handle) : nullptr; }

void HandleUnlock(HGLOBAL handle) {
    if (handle) GlobalUnlock(handle);
}

void HandleFree(HGLOBAL handle) {
    if (handle) GlobalFree(handle);
}

SIZE_T HandleSize(HGLOBAL handle) { return handle ? GlobalSize(handle) : 0; }

HGLOBAL NewStringHandle(const char* text, SIZE_T length) {
    HGLOBAL handle = HandleAlloc(length + 1);
    char* copy = static_cast<char*>(HandleLock(handle));
    if (!copy) {
        HandleFree(handle);
        return nullptr;
    }
    MemoryCopy(copy, text, length);
    copy[length] = 0;
    HandleUnlock(handle);
    return handle;
}

HGLOBAL ToFileLineBreaks(const char* text) {
    if (!text) return nullptr;
    // The text is copied in runs that end at a CR, so that a long body with
    // few lines costs little more than one copy.
    const SIZE_T length = TextLength(text);
    const char* const end = text + length;
    SIZE_T carriageReturns = 0;
    for (const char* cr = MemoryFindByte(text, '\r', length); cr; cr = MemoryFindByte(cr + 1, '\r', end - cr - 1))
        ++carriageReturns;
    HGLOBAL handle = HandleAlloc(length + carriageReturns + 1);
    char* out = static_cast<char*>(HandleLock(handle));
    if (!out) {
        HandleFree(handle);
        return nullptr;
    }
    for (const char* p = text; p < end;) {
        const char* cr = MemoryFindByte(p, '\r', end - p);
        const char* runEnd = cr ? cr + 1 : end;
        MemoryCopy(out, p, runEnd - p);
        out += runEnd - p;
        p = runEnd;
        // *p is the text's NUL behind a CR that ends it.
        if (cr && *p != '\n') *out++ = '\n';
    }
    *out = 0;
    HandleUnlock(handle);
    return handle;
}

void ToHostLineBreaks(HGLOBAL handle) {
    char* text = static_cast<char*>(HandleLock(handle));
    if (!text) return;
    // One pass that keeps every byte but LF gives the same text as moving
    // the rest of the string left at each LF.
    char* out = text;
    for (const char* p = text; *p; ++p)
        if (*p != '\n') *out++ = *p;
    *out = 0;
    HandleUnlock(handle);
}

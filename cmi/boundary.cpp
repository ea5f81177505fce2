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
    OwnedHandle handle(HandleAlloc(length + 1));
    HandleLockGuard locked(handle.get());
    char* copy = locked.get();
    if (!copy) return nullptr;
    MemoryCopy(copy, text, length);
    copy[length] = 0;
    locked.Unlock();
    return handle.release();
}

HGLOBAL ToFileLineBreaks(const char* text) {
    if (!text) return nullptr;
    // The text is looked at eight bytes at a time: a word without a CR is
    // copied whole, and a word with one up to that CR. Host texts hold a
    // CR every few dozen bytes, too often for a search call per line.
    const SIZE_T length = TextLength(text);
    const SIZE_T carriageReturns = CountBytesEqualTo(text, length, '\r');
    // Every byte of the block up to its NUL is written below.
    OwnedHandle handle(HandleAllocUninitialised(length + carriageReturns + 1));
    HandleLockGuard locked(handle.get());
    char* out = locked.get();
    if (!out) return nullptr;
    // A whole word is stored even where only its start is kept: the block
    // has room for it, since at least as many bytes of the text are still to
    // come, and what is not kept is written over next.
    SIZE_T at = 0;
    while (at + 8 <= length) {
        unsigned long long found = BytesEqualTo(text + at, '\r');
        __builtin_memcpy(out, text + at, 8);
        if (!found) {
            out += 8;
            at += 8;
            continue;
        }
        SIZE_T kept = static_cast<SIZE_T>(__builtin_ctzll(found)) / 8 + 1;
        out += kept;
        at += kept;
        // text[at] is the text's NUL behind a CR that ends it.
        if (text[at] != '\n') *out++ = '\n';
    }
    for (; at < length; ++at) {
        *out++ = text[at];
        if (text[at] == '\r' && text[at + 1] != '\n') *out++ = '\n';
    }
    *out = 0;
    locked.Unlock();
    return handle.release();
}

void ToHostLineBreaks(HGLOBAL handle) {
    HandleLockGuard locked(handle);
    char* text = locked.get();
    if (!text) return;
    // One pass that keeps every byte but LF gives the same text as moving
    // the rest of the string left at each LF.
    char* out = text;
    for (const char* p = text; *p; ++p)
        if (*p != '\n') *out++ = *p;
    *out = 0;
}

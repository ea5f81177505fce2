// The host boundary of VNINT32: string handles, the global-memory helpers
// through which the whole library reaches Windows global memory, and the
// conversions between the host's line breaks (CR) and the files' (CR LF).
#pragma once

#include "handle_guards.h"
#include "trace.h"
#include "windows_api.h"

// Movable, zero-initialised blocks (GMEM_MOVEABLE | GMEM_ZEROINIT). Every
// helper accepts the null handle and then makes no platform call.
HGLOBAL HandleAlloc(SIZE_T size);
// A movable block whose bytes are not set, for a caller that fills it whole
// (or up to a NUL it writes itself) before anything reads it.
HGLOBAL HandleAllocUninitialised(SIZE_T size);
// Resizes the block, new bytes zero; gives the new handle, or null (the old
// block then stays as it was and still belongs to the caller).
HGLOBAL HandleReAlloc(HGLOBAL handle, SIZE_T size);
void* HandleLock(HGLOBAL handle);
void HandleUnlock(HGLOBAL handle);
void HandleFree(HGLOBAL handle);
SIZE_T HandleSize(HGLOBAL handle);

// A new string handle holding the host text with every CR followed by LF
// (an existing CR LF is copied as it is, a lone LF stays). Null for a null
// pointer or when memory cannot be had.
HGLOBAL ToFileLineBreaks(const char* text);
// Removes every LF of the handle's string in place; the block keeps its size.
void ToHostLineBreaks(HGLOBAL handle);

// A new string handle holding a copy of the text; null when memory fails.
HGLOBAL NewStringHandle(const char* text, SIZE_T length);

// The guards over these blocks (HandleLockGuard, OwnedHandle) are those of
// platform/include/handle_guards.h.

// VNINT32's trace, switched by VNINT32_TRACE: the locator's lines and one
// line per exported call.
extern TraceSwitch Vnint32Trace;

// The trace line of one exported call, made at its start and sent at its
// end: `ExportedCall call("VNSetScore", score);`, and for a result
// `return call.Returns(...)`.
class ExportedCall : public CallTrace {
  public:
    template <typename... Arguments>
    explicit ExportedCall(const char* function, Arguments... arguments)
        : CallTrace(&Vnint32Trace, function, arguments...) {}
};

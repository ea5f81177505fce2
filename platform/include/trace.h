// The libraries' trace: when the library's environment variable (for
// example VNINT32_TRACE) is set to anything but an empty text or "0", the
// lookups report what they read or wrote, or why they found nothing, one
// line each through OutputDebugStringA (KERNEL32 on Windows, standard error
// natively). Off, a call costs one test of a flag cached at the first call.
#pragma once

#include <stddef.h>

// True when the trace is on. The variable is read once per process.
bool TraceOn(const char* variable);

// The text in double quotes, cut after 60 characters ("..." then follows),
// or null for a null pointer, in buffer; returns buffer.
const size_t kTraceQuotedSize = 72;
const char* TraceQuoted(const char* text, char* buffer);

// Formats one line (FormatText's notation) and sends it with a line end.
// A line longer than 600 bytes is cut.
void TraceLine(const char* format, ...);

// The interactions file: one comma-separated record per interaction, under
// a header line that names every column. Each custom value goes under the
// column of its name; a name the header lacks extends the header and every
// earlier record. A record reaches the file whole or not at all.
#pragma once

#include <stddef.h>

#include "windows_api.h"

// Custom data splits into at most this many tokens, name and value in turn.
const size_t kMaxCustomTokens = 100;

struct CustomToken {
    const char* text;  // points into the custom data; not NUL-terminated
    size_t length;
};

// Splits the custom data into tokens, line by line (CR, LF or CR LF end a
// line; an empty line gives nothing). A line holding "=" gives two: the
// text before its first "=" and the rest of the line, which may be empty or
// hold "=". A line without "=" gives one, the whole line. Gives the number
// of tokens stored (at most the maximum; a name that fills the last place
// loses its value).
size_t SplitCustomData(const char* data, CustomToken* tokens, size_t maximum);

LIBRARY_EXPORT void WINAPI VNAddInteraction(const char* date, const char* time, const char* interactionId,
                                            const char* objectiveId, const char* type, const char* correctResponse,
                                            const char* studentResponse, const char* result, const char* weight,
                                            const char* latency);
LIBRARY_EXPORT void WINAPI VNAddInteractionEx(const char* date, const char* time, const char* interactionId,
                                              const char* objectiveId, const char* type, const char* correctResponse,
                                              const char* studentResponse, const char* result, const char* weight,
                                              const char* latency, const char* customData);

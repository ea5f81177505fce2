// The interactions file: one comma-separated line per interaction, under a
// header line that the call creating the file writes.
#pragma once

#include <stddef.h>

#include "windows_api.h"

// Custom data splits into at most this many tokens, name and value in turn.
const size_t kMaxCustomTokens = 100;

struct CustomToken {
    const char* text;  // points into the custom data; not NUL-terminated
    size_t length;
};

// Splits the custom data into tokens: a token is a longest run of characters
// other than "=", CR and LF, and any run of those separates two tokens. A
// separator run at the start gives an empty first token, one at the end
// gives nothing. Gives the number of tokens stored (at most the maximum).
size_t SplitCustomData(const char* data, CustomToken* tokens, size_t maximum);

LIBRARY_EXPORT void WINAPI VNAddInteraction(const char* date, const char* time, const char* interactionId,
                                            const char* objectiveId, const char* type, const char* correctResponse,
                                            const char* studentResponse, const char* result, const char* weight,
                                            const char* latency);
LIBRARY_EXPORT void WINAPI VNAddInteractionEx(const char* date, const char* time, const char* interactionId,
                                              const char* objectiveId, const char* type, const char* correctResponse,
                                              const char* studentResponse, const char* result, const char* weight,
                                              const char* latency, const char* customData);

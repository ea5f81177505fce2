// Text work on far memory (the caller's strings, the field buffer and the
// result block), in near chunks that the shared rules can read.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "odbc16/glue/ne16.h"

// The length of a far NUL-terminated text, at most `limit`; 0 for a null
// pointer, which counts as the empty text.
uint32_t FarTextLength(FarPointer text, uint32_t limit);
// Copies a far text into `buffer` of `size` bytes, cut at size - 1 bytes,
// always ended with a NUL. Gives whether it was copied whole.
bool CopyFarText(char* buffer, size_t size, FarPointer text);
// The length of the far text of `length` bytes without its trailing blanks.
uint32_t FarLengthWithoutTrailingBlanks(FarPointer text, uint32_t length);
// What WholeCharacterLength (odbc/utf8.h) gives for the far text of
// `length` bytes that holds no NUL.
uint32_t FarWholeCharacterLength(FarPointer text, uint32_t length, bool cut, bool* utf8);
// Writes one byte.
void PutFarByte(FarPointer at, char value);

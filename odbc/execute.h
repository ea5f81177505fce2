// Statement execution: the growth of the result text.
#pragma once

#include "windows_api.h"

// Appends the piece to the text of the result block and returns the block,
// whose handle changes when it grows. A piece that would carry the text
// with its NUL past 32,000 bytes is not appended. Null once the block could
// not grow (it is then freed). The used length is read and updated in place.
HGLOBAL AppendResultText(HGLOBAL block, const char* piece, DWORD* usedLength);

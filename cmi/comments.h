// Lesson comments: each call adds one numbered record of a single line at
// the end of section "comments" of the output file.
#pragma once

#include "windows_api.h"

// The record "<index>comment<e.index>" with every CR of the comment written
// as "<cr>" and every LF left out. A string handle; null when memory fails.
HGLOBAL CommentRecord(LONG index, const char* comment);

LIBRARY_EXPORT void WINAPI VNAddComment(LONG index, const char* comment);

// The one line-break scanner of the libraries. A line ends at CR, at LF or
// at CR LF (IsLineBreak, byte_words.h, says which bytes those are); every
// walk over lines (the profile parser, the INI layer's body copy, the
// interactions file's custom data, the native section read) finds a line's
// end and the next line's start here.
#pragma once

#include <stddef.h>

#include "platform/runtime/byte_words.h"

// The first CR or LF at or after begin, or size. A line's first 256 bytes
// are looked at eight at a time, the rest in windows, so that a file with
// only one kind of line break does not make each line search the rest of
// the file for the other kind.
size_t TextLineEnd(const char* bytes, size_t begin, size_t size);

// The first CR, LF or "=" at or after begin, or size: the end of a key
// line's name, or of a line without one. Eight bytes at a time; inline, as
// the lines it is used on are short.
inline size_t TextLineEndOrEquals(const char* bytes, size_t begin, size_t size) {
    size_t at = begin;
    for (; at + 8 <= size; at += 8)
        if (size_t found = LineBreakOrEqualsInWord(bytes + at); found < 8) return at + found;
    while (at < size && !IsLineBreak(bytes[at]) && bytes[at] != '=') ++at;
    return at;
}

// Where the line after one that ends at `end` (a line break, or size)
// starts: behind one CR LF, one CR or one LF.
inline size_t NextLineStart(const char* bytes, size_t end, size_t size) {
    if (end >= size) return size;
    return end + (bytes[end] == '\r' && end + 1 < size && bytes[end + 1] == '\n' ? 2 : 1);
}

// The small set of C-library services that the libraries need, written over
// the Windows API so that the PE libraries need no C runtime DLL. The same
// code serves the native build, where the Windows API is our own layer.
#pragma once

#include <stdarg.h>
#include <stddef.h>

#include "platform/runtime/byte_words.h"
#include "windows_api.h"

// Text. All texts are NUL-terminated 8-bit strings; a null pointer counts as
// the empty text wherever a function reads one.
size_t TextLength(const char* text);
// Copies source with its NUL to destination; returns destination.
char* TextCopy(char* destination, const char* source);
// Copies at most count bytes of memory.
void MemoryCopy(void* destination, const void* source, size_t count);
// Copies count bytes where the two ranges may overlap.
void MemoryMove(void* destination, const void* source, size_t count);
void MemoryFill(void* destination, int value, size_t count);
// The search of MemoryFindByte past its first words: natively the C
// library's memchr.
const char* MemoryFindByteFar(const char* bytes, char c, size_t count);
// The first of the count bytes at bytes that equals c, or null. Most
// searches end within a line of a lesson file, a few dozen bytes: the first
// 32 bytes are looked at here, eight at a time and without a call, and only
// the rest by MemoryFindByteFar.
inline const char* MemoryFindByte(const char* bytes, char c, size_t count) {
    size_t at = 0;
    for (; at + 8 <= count; at += 8) {
        if (at == 32) return MemoryFindByteFar(bytes + at, c, count - at);
        if (unsigned long long found = BytesEqualTo(bytes + at, c))
            return bytes + at + static_cast<size_t>(__builtin_ctzll(found)) / 8;
    }
    for (; at < count; ++at)
        if (bytes[at] == c) return bytes + at;
    return nullptr;
}
// How many of the count bytes at bytes equal c, eight at a time.
inline size_t CountBytesEqualTo(const char* bytes, size_t count, char c) {
    size_t found = 0, at = 0;
    for (; at + 8 <= count; at += 8)
        for (unsigned long long matches = BytesEqualTo(bytes + at, c); matches; matches &= matches - 1) ++found;
    for (; at < count; ++at) found += bytes[at] == c;
    return found;
}
// a to z become A to Z; every other byte stays. Inline, as are the two
// helpers below it: the name searches call them once per byte.
inline char AsciiUpper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }
bool IsAsciiLetter(char c);
// Space or tab: the blanks that are trimmed around section names, key names
// and values, and skipped before a header's "[".
inline bool IsBlank(char c) { return c == ' ' || c == '\t'; }
// The upper-case hex digit of the low four bits of value (the names of
// lock files and temporaries).
inline char HexDigit(unsigned long value) { return "0123456789ABCDEF"[value & 15]; }
// True when the count bytes at a and at b are equal ignoring ASCII case; a
// NUL is a byte like any other. Words that are equal byte for byte are
// passed over first, then the rest is compared from its end: names of one
// file tend to share their start and differ in their last digits
// ("field1", "field2").
inline bool BytesEqualNoCase(const char* a, const char* b, size_t count) {
    size_t same = 0;
    for (; same + 8 <= count; same += 8) {
        unsigned long long x, y;
        __builtin_memcpy(&x, a + same, sizeof x);
        __builtin_memcpy(&y, b + same, sizeof y);
        if (x != y) break;
    }
    for (size_t i = count; i-- > same;)
        if (a[i] != b[i] && AsciiUpper(a[i]) != AsciiUpper(b[i])) return false;
    return true;
}
// True when the two texts are equal ignoring ASCII case.
bool TextEqualNoCase(const char* a, const char* b);
// True when the first count bytes of a and b are equal ignoring ASCII case;
// a shorter text is compared with its NUL.
bool TextEqualNoCaseN(const char* a, const char* b, size_t count);

// The 64-bit number of the two 32-bit halves in which the Windows API hands
// file sizes, offsets and FILETIMEs.
inline unsigned long long JoinHighLow(DWORD high, DWORD low) {
    return (static_cast<unsigned long long>(high) << 32) | low;
}

// The decimal reading of atol: white space skipped, one optional sign, then
// digits up to the first other character; no digits give 0. The value wraps
// modulo 2^32 instead of overflowing.
LONG ParseDecimalLong(const char* text);

// A subset of snprintf: %s, %.Ns, %c, %d, %ld, %hd, %u, %lu, %%, with a
// width and the '0' and '-' flags. Writes at most size bytes, NUL included,
// and returns the length the whole result would have.
size_t FormatText(char* buffer, size_t size, const char* format, ...);
size_t FormatTextV(char* buffer, size_t size, const char* format, va_list arguments);

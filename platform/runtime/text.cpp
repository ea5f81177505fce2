/*
 * Text and memory primitives that accept null text, with ASCII-only case folding and decimal
 * parsing. Null text counts as empty: TextLength returns 0 for it, and TextCopy and the
 * comparisons build on the same rule. The block routines skip the built-in when the count is zero,
 * so a null pointer paired with a zero count never reaches it.
 */
#include "runtime.h"

// The compiler's built-ins become the C library's calls natively and those
// of freestanding.cpp in the PE libraries.
size_t TextLength(const char* text) { return text ? __builtin_strlen(text) : 0; }

// The destination needs room for the source's length plus the NUL, and must not overlap the
// source; a null source leaves just the NUL.
char* TextCopy(char* destination, const char* source) {
    size_t length = TextLength(source);
    if (length) __builtin_memcpy(destination, source, length);
    destination[length] = 0;
    return destination;
}

void MemoryCopy(void* destination, const void* source, size_t count) {
    if (count) __builtin_memcpy(destination, source, count);
}

void MemoryMove(void* destination, const void* source, size_t count) {
    if (count) __builtin_memmove(destination, source, count);
}

void MemoryFill(void* destination, int value, size_t count) {
    if (count) __builtin_memset(destination, value, count);
}

const char* MemoryFindByteFar(const char* bytes, char c, size_t count) {
    return count ? static_cast<const char*>(__builtin_memchr(bytes, c, count)) : nullptr;
}

bool IsAsciiLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

bool TextEqualNoCase(const char* a, const char* b) {
    if (!a) a = "";
    if (!b) b = "";
    for (;; ++a, ++b) {
        if (AsciiUpper(*a) != AsciiUpper(*b)) return false;
        if (!*a) return true;
    }
}

// Stops at a NUL both texts share, so a large count never reads past their ends; a count of 0
// compares equal.
bool TextEqualNoCaseN(const char* a, const char* b, size_t count) {
    if (!a) a = "";
    if (!b) b = "";
    for (; count; --count, ++a, ++b) {
        if (AsciiUpper(*a) != AsciiUpper(*b)) return false;
        if (!*a) return true;
    }
    return true;
}

static bool IsSpace(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

LONG ParseDecimalLong(const char* text) {
    if (!text) return 0;
    while (IsSpace(*text)) ++text;
    bool negative = false;
    if (*text == '+' || *text == '-') negative = (*text++ == '-');
    // Summed unsigned so that overflow wraps instead of being undefined: "4294967295" gives -1.
    DWORD value = 0;
    while (*text >= '0' && *text <= '9') value = value * 10u + static_cast<DWORD>(*text++ - '0');
    if (negative) value = 0u - value;
    return static_cast<LONG>(value);
}

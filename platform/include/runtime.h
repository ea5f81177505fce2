// The small set of C-library services that the libraries need, written over
// the Windows API so that the PE libraries need no C runtime DLL. The same
// code serves the native build, where the Windows API is our own layer.
#pragma once

#include <stdarg.h>
#include <stddef.h>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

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
// The eight bytes at `bytes` as one word, the first byte in the lowest bits.
inline unsigned long long LoadWord(const char* bytes) {
    unsigned long long word;
    __builtin_memcpy(&word, bytes, sizeof word);
    if (__BYTE_ORDER__ != __ORDER_LITTLE_ENDIAN__) word = __builtin_bswap64(word);
    return word;
}
// The high bit of each zero byte of the word, every other bit clear.
inline unsigned long long ZeroBytes(unsigned long long word) {
    const unsigned long long lows = 0x7F7F7F7F7F7F7F7FULL;
    return ~(((word & lows) + lows) | word | lows);
}
// The high bit of each of the eight bytes at `bytes` that equals c, the
// first byte in the lowest bits, every other bit clear: the loops over long
// texts look at eight bytes at a time with it. Inline, so that such a loop
// makes no call per word.
inline unsigned long long BytesEqualTo(const char* bytes, char c) {
    return ZeroBytes(LoadWord(bytes) ^ (0x0101010101010101ULL * static_cast<unsigned char>(c)));
}
// The same for an ASCII letter (given in lower case) in either case: a byte
// matches when, with bit 0x20 set, it equals the letter.
inline unsigned long long LettersEqualTo(const char* bytes, char letter) {
    return ZeroBytes((LoadWord(bytes) | 0x2020202020202020ULL) ^
                     (0x0101010101010101ULL * static_cast<unsigned char>(letter)));
}
// Where the first CR or LF of the eight bytes at `bytes` is, 8 for none.
// Most words of a text hold no byte below 0x0E, where CR, LF and the other
// control bytes sort: one test passes them over, and only a word with one
// is matched against CR and LF.
inline size_t LineBreakInWord(const char* bytes) {
    const unsigned long long ones = 0x0101010101010101ULL, highs = 0x8080808080808080ULL;
    unsigned long long word = LoadWord(bytes);
    if (!((word - ones * 0x0E) & ~word & highs)) return 8;
    unsigned long long breaks = BytesEqualTo(bytes, '\r') | BytesEqualTo(bytes, '\n');
    return breaks ? static_cast<size_t>(__builtin_ctzll(breaks)) / 8 : 8;
}
// One bit for each of the 64 bytes at `bytes`, the first byte in bit 0, set
// where the byte equals c and the byte `distance` bytes behind it is the
// letter in either case (as LettersEqualTo matches); bytes + distance + 64
// must be readable. The walks over long lists take 64 bytes a step with it
// and branch once per step; with SSE2 the bytes are compared sixteen at a
// time.
#if defined(__SSE2__)
inline unsigned long long ByteBeforeLetterMask64(const char* bytes, char c, size_t distance, char letter) {
    const __m128i sought = _mm_set1_epi8(c), soughtLetter = _mm_set1_epi8(letter), caseBit = _mm_set1_epi8(0x20);
    unsigned long long mask = 0;
#pragma GCC unroll 4
    for (int part = 0; part < 4; ++part) {
        __m128i here = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + 16 * part));
        __m128i behind = _mm_or_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + distance + 16 * part)),
                                      caseBit);
        __m128i both = _mm_and_si128(_mm_cmpeq_epi8(here, sought), _mm_cmpeq_epi8(behind, soughtLetter));
        mask |= static_cast<unsigned long long>(static_cast<unsigned>(_mm_movemask_epi8(both))) << (16 * part);
    }
    return mask;
}
#else
inline unsigned long long ByteBeforeLetterMask64(const char* bytes, char c, size_t distance, char letter) {
    unsigned long long mask = 0;
    for (int word = 0; word < 8; ++word) {
        unsigned long long highs = BytesEqualTo(bytes + 8 * word, c) & LettersEqualTo(bytes + distance + 8 * word, letter);
        // The high bit of each byte, gathered into the low 8 bits.
        mask |= (((highs >> 7) * 0x0102040810204080ULL) >> 56) << (8 * word);
    }
    return mask;
}
#endif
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
// The first CR or LF at or after begin, or size. A line's first 256 bytes
// are looked at eight at a time, the rest in windows, so that a file with
// only one kind of line break does not make each line search the rest of
// the file for the other kind.
size_t TextLineEnd(const char* bytes, size_t begin, size_t size);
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

// The bit-parallel helpers of the text loops: eight bytes looked at as one
// word, or 64 bytes as the bits of one mask, instead of byte by byte. Every
// loop of the libraries that looks at more than one byte a step takes its
// tests from here, so that each trick is written and tested once
// (tests/runtime/byte_words_test.cpp). The helpers are inline, so that such
// a loop makes no call per word. Where the compiler has SSE2, the 64-byte
// masks compare sixteen bytes at a time; the portable half, eight bytes a
// word, is always built as well, so that both can be tested on one machine.
#pragma once

#include <stddef.h>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

// CR and LF: the bytes that end a line of a profile or a text, alone or as
// CR LF.
inline bool IsLineBreak(char c) { return c == '\r' || c == '\n'; }

// The eight bytes at `bytes` as one word, the first byte in the lowest bits.
inline unsigned long long LoadWord(const char* bytes) {
    unsigned long long word;
    __builtin_memcpy(&word, bytes, sizeof word);
    if (__BYTE_ORDER__ != __ORDER_LITTLE_ENDIAN__) word = __builtin_bswap64(word);
    return word;
}
// The high bit of each zero byte of the word, every other bit clear. Unlike
// the shorter (word - 0x01...) & ~word test, no byte above a zero byte is
// marked falsely, so every bit set stands for a byte.
inline unsigned long long ZeroBytes(unsigned long long word) {
    const unsigned long long lows = 0x7F7F7F7F7F7F7F7FULL;
    return ~(((word & lows) + lows) | word | lows);
}
// The high bit of each of the eight bytes at `bytes` that equals c, the
// first byte in the lowest bits, every other bit clear.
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
// Where the first CR, LF or "=" of the eight bytes at `bytes` is, 8 for none.
inline size_t LineBreakOrEqualsInWord(const char* bytes) {
    unsigned long long found = BytesEqualTo(bytes, '\r') | BytesEqualTo(bytes, '\n') | BytesEqualTo(bytes, '=');
    return found ? static_cast<size_t>(__builtin_ctzll(found)) / 8 : 8;
}
// The high bits of the bytes of a word (as the helpers above give them),
// gathered into its low eight bits: bit i for byte i.
inline unsigned long long GatherHighBits(unsigned long long highs) {
    return ((highs >> 7) * 0x0102040810204080ULL) >> 56;
}

// One bit for each of the 64 bytes at `bytes`, the first byte in bit 0, set
// where the byte equals c, or (the Any forms) a, b or c (give one twice for
// a set of two). The
// walks over long texts take 64 bytes a step with such masks and branch once
// per step.
inline unsigned long long BytesEqualToMask64Portable(const char* bytes, char c) {
    unsigned long long mask = 0;
    for (int word = 0; word < 8; ++word) mask |= GatherHighBits(BytesEqualTo(bytes + 8 * word, c)) << (8 * word);
    return mask;
}
inline unsigned long long BytesEqualToAnyMask64Portable(const char* bytes, char a, char b, char c) {
    unsigned long long mask = 0;
    for (int word = 0; word < 8; ++word) {
        const char* at = bytes + 8 * word;
        mask |= GatherHighBits(BytesEqualTo(at, a) | BytesEqualTo(at, b) | BytesEqualTo(at, c)) << (8 * word);
    }
    return mask;
}
// One bit for each of the 64 bytes at `bytes`, set where the byte equals c
// and the byte `distance` bytes behind it is the letter in either case (as
// LettersEqualTo matches); bytes + distance + 64 must be readable.
inline unsigned long long ByteBeforeLetterMask64Portable(const char* bytes, char c, size_t distance, char letter) {
    unsigned long long mask = 0;
    for (int word = 0; word < 8; ++word) {
        unsigned long long highs =
            BytesEqualTo(bytes + 8 * word, c) & LettersEqualTo(bytes + distance + 8 * word, letter);
        mask |= GatherHighBits(highs) << (8 * word);
    }
    return mask;
}

#if defined(__SSE2__)
inline unsigned long long BytesEqualToMask64Vector(const char* bytes, char c) {
    const __m128i sought = _mm_set1_epi8(c);
    unsigned long long mask = 0;
#pragma GCC unroll 4
    for (int part = 0; part < 4; ++part) {
        __m128i here = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + 16 * part));
        mask |= static_cast<unsigned long long>(static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(here, sought))))
                << (16 * part);
    }
    return mask;
}
inline unsigned long long BytesEqualToAnyMask64Vector(const char* bytes, char a, char b, char c) {
    const __m128i soughtA = _mm_set1_epi8(a), soughtB = _mm_set1_epi8(b), soughtC = _mm_set1_epi8(c);
    unsigned long long mask = 0;
#pragma GCC unroll 4
    for (int part = 0; part < 4; ++part) {
        __m128i here = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + 16 * part));
        __m128i any = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(here, soughtA), _mm_cmpeq_epi8(here, soughtB)),
                                   _mm_cmpeq_epi8(here, soughtC));
        mask |= static_cast<unsigned long long>(static_cast<unsigned>(_mm_movemask_epi8(any))) << (16 * part);
    }
    return mask;
}
inline unsigned long long ByteBeforeLetterMask64Vector(const char* bytes, char c, size_t distance, char letter) {
    const __m128i sought = _mm_set1_epi8(c), soughtLetter = _mm_set1_epi8(letter), caseBit = _mm_set1_epi8(0x20);
    unsigned long long mask = 0;
#pragma GCC unroll 4
    for (int part = 0; part < 4; ++part) {
        __m128i here = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + 16 * part));
        __m128i behind =
            _mm_or_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + distance + 16 * part)), caseBit);
        __m128i both = _mm_and_si128(_mm_cmpeq_epi8(here, sought), _mm_cmpeq_epi8(behind, soughtLetter));
        mask |= static_cast<unsigned long long>(static_cast<unsigned>(_mm_movemask_epi8(both))) << (16 * part);
    }
    return mask;
}
#endif

// The half that the libraries use: the vector one where it is built.
inline unsigned long long BytesEqualToMask64(const char* bytes, char c) {
#if defined(__SSE2__)
    return BytesEqualToMask64Vector(bytes, c);
#else
    return BytesEqualToMask64Portable(bytes, c);
#endif
}
inline unsigned long long BytesEqualToAnyMask64(const char* bytes, char a, char b, char c) {
#if defined(__SSE2__)
    return BytesEqualToAnyMask64Vector(bytes, a, b, c);
#else
    return BytesEqualToAnyMask64Portable(bytes, a, b, c);
#endif
}
inline unsigned long long ByteBeforeLetterMask64(const char* bytes, char c, size_t distance, char letter) {
#if defined(__SSE2__)
    return ByteBeforeLetterMask64Vector(bytes, c, distance, letter);
#else
    return ByteBeforeLetterMask64Portable(bytes, c, distance, letter);
#endif
}

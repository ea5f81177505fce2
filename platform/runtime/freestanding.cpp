// The few C-library symbols that the compiler itself may call (block copies,
// zeroing of records), for the PE libraries, which link no C runtime. The
// runtime's own copies and searches come here too, so the copies and the
// search move eight bytes at a time where they can.
#include <stddef.h>

#include "runtime.h"

extern "C" {

namespace {

void CopyWord(unsigned char* out, const unsigned char* in) {
    unsigned long long word;
    __builtin_memcpy(&word, in, sizeof word);
    __builtin_memcpy(out, &word, sizeof word);
}

}  // namespace

void* memcpy(void* destination, const void* source, size_t count) {
    unsigned char* out = static_cast<unsigned char*>(destination);
    const unsigned char* in = static_cast<const unsigned char*>(source);
    for (; count >= 8; count -= 8, out += 8, in += 8) CopyWord(out, in);
    while (count--) *out++ = *in++;
    return destination;
}

// Each word is read whole before it is written, so a word copied towards
// the start of an overlapping range (or towards its end, from the back)
// never writes over bytes still to be read.
void* memmove(void* destination, const void* source, size_t count) {
    unsigned char* out = static_cast<unsigned char*>(destination);
    const unsigned char* in = static_cast<const unsigned char*>(source);
    if (out < in) {
        for (; count >= 8; count -= 8, out += 8, in += 8) CopyWord(out, in);
        while (count--) *out++ = *in++;
    } else if (out > in) {
        out += count;
        in += count;
        for (; count >= 8; count -= 8) {
            out -= 8;
            in -= 8;
            CopyWord(out, in);
        }
        while (count--) *--out = *--in;
    }
    return destination;
}

void* memset(void* destination, int value, size_t count) {
    unsigned char* out = static_cast<unsigned char*>(destination);
    while (count--) *out++ = static_cast<unsigned char>(value);
    return destination;
}

size_t strlen(const char* text) {
    const char* end = text;
    while (*end) ++end;
    return static_cast<size_t>(end - text);
}

void* memchr(const void* bytes, int value, size_t count) {
    const char* in = static_cast<const char*>(bytes);
    const char c = static_cast<char>(value);
    for (; count >= 8; count -= 8, in += 8)
        if (unsigned long long found = BytesEqualTo(in, c)) return const_cast<char*>(in + __builtin_ctzll(found) / 8);
    for (; count; --count, ++in)
        if (*in == c) return const_cast<char*>(in);
    return nullptr;
}

int memcmp(const void* a, const void* b, size_t count) {
    const unsigned char* x = static_cast<const unsigned char*>(a);
    const unsigned char* y = static_cast<const unsigned char*>(b);
    for (; count; --count, ++x, ++y)
        if (*x != *y) return *x < *y ? -1 : 1;
    return 0;
}
}

// The few C-library symbols that the compiler itself may call (block copies,
// zeroing of records), for the PE libraries, which link no C runtime.
#include <stddef.h>

extern "C" {

void* memcpy(void* destination, const void* source, size_t count) {
    unsigned char* out = static_cast<unsigned char*>(destination);
    const unsigned char* in = static_cast<const unsigned char*>(source);
    while (count--) *out++ = *in++;
    return destination;
}

void* memmove(void* destination, const void* source, size_t count) {
    unsigned char* out = static_cast<unsigned char*>(destination);
    const unsigned char* in = static_cast<const unsigned char*>(source);
    if (out < in) {
        while (count--) *out++ = *in++;
    } else if (out > in) {
        out += count;
        in += count;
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
    const unsigned char* in = static_cast<const unsigned char*>(bytes);
    for (; count; --count, ++in)
        if (*in == static_cast<unsigned char>(value)) return const_cast<unsigned char*>(in);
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

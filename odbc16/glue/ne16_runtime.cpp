// The C library functions that g++ may call by itself (block copies and
// fills of structures), for the freestanding 16-bit modules.
#include <stddef.h>

extern "C" {

// Copies upward, so a destination overlapping above the source would reread bytes already
// overwritten; memmove handles that case.
void* memcpy(void* destination, const void* source, size_t count) {
    unsigned char* to = static_cast<unsigned char*>(destination);
    const unsigned char* from = static_cast<const unsigned char*>(source);
    while (count-- > 0) *to++ = *from++;
    return destination;
}

void* memmove(void* destination, const void* source, size_t count) {
    unsigned char* to = static_cast<unsigned char*>(destination);
    const unsigned char* from = static_cast<const unsigned char*>(source);
    // An upward copy reads overlapping bytes before overwriting them only when the destination is
    // lower. Otherwise it runs downward: with to = from + 1 and count 3, bytes 2, 1, 0.
    if (to < from) {
        while (count-- > 0) *to++ = *from++;
    } else {
        while (count-- > 0) to[count] = from[count];
    }
    return destination;
}

// Only the low eight bits of value count: 0x1FF fills with 0xFF.
void* memset(void* destination, int value, size_t count) {
    unsigned char* to = static_cast<unsigned char*>(destination);
    while (count-- > 0) *to++ = static_cast<unsigned char>(value);
    return destination;
}

int memcmp(const void* a, const void* b, size_t count) {
    const unsigned char* x = static_cast<const unsigned char*>(a);
    const unsigned char* y = static_cast<const unsigned char*>(b);
    for (; count > 0; --count, ++x, ++y) {
        // Unsigned bytes rank 0x80 above 0x7F.
        if (*x != *y) return *x < *y ? -1 : 1;
    }
    return 0;
}

// The scan has no bound, so text must end in NUL.
size_t strlen(const char* text) {
    size_t length = 0;
    while (text[length] != '\0') ++length;
    return length;
}
}

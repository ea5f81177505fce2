// The C++ half of the proof library: each export checks one thing the glue
// must get right.
#include <stdint.h>

#include "odbc16/glue/ne16.h"

extern "C" {
uint32_t KernelLocalAlloc(uint32_t flags, uint32_t bytes);
uint32_t KernelLstrlen(FarPointer text);

uint32_t NeLibraryMain(uint32_t) { return 1; }

uint32_t ProofWepMain(uint32_t) { return 1; }

// Two words in Pascal order: the result shows which arrived first.
uint32_t ProofAddMain(uint32_t first, uint32_t second) { return first * 100 + second; }

namespace {
// Data in DGROUP that must survive between calls.
uint32_t callCount = 0;
}  // namespace

// Writes "<prefix> heap=<ok> calls=<n> prefix-length=<n>" into the caller's
// buffer of size bytes; returns the length written.
uint32_t ProofTextMain(FarPointer prefix, uint32_t size, FarPointer buffer) {
    ++callCount;
    char text[96];
    uint32_t length = NeFarStringLength(prefix, 40);
    FarRead(text, prefix, length);
    const uint32_t fromKernel = KernelLstrlen(prefix);
    const bool heap = KernelLocalAlloc(0x0040, 16) != 0;  // LMEM_ZEROINIT from the local heap
    auto append = [&](const char* piece) {
        while (*piece && length < sizeof text - 1) text[length++] = *piece++;
    };
    auto number = [&](uint32_t value) {
        char digits[12];
        int count = 0;
        do {
            digits[count++] = static_cast<char>('0' + value % 10);
            value /= 10;
        } while (value != 0 && count < 11);
        while (count > 0 && length < sizeof text - 1) text[length++] = digits[--count];
    };
    append(heap ? " heap=yes" : " heap=no");
    append(" calls=");
    number(callCount);
    append(" lstrlen=");
    number(fromKernel);
    text[length] = '\0';
    if (length + 1 > size) return 0;
    FarWrite(buffer, text, length + 1);
    return length;
}
}

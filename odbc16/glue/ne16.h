// What the C++ code of a 16-bit module gets from the glue (odbc16/glue):
// far pointers, the far-memory helpers and the far call. The code is
// compiled with g++ -m16: pointers are 32 bits wide but only offsets into
// the module's data segment (DGROUP); memory outside it (the caller's
// strings, global memory blocks) is reached through FarPointer values and
// the helpers below.
#ifndef ODBC16_GLUE_NE16_H
#define ODBC16_GLUE_NE16_H

#include <stddef.h>
#include <stdint.h>

// A far pointer: offset in the low half, selector in the high half.
using FarPointer = uint32_t;

extern "C" {
uint32_t NeDataSelector();
void NeFarCopy(FarPointer destination, FarPointer source, uint32_t count);
void NeFarFill(FarPointer destination, uint32_t value, uint32_t count);
uint32_t NeFarStringLength(FarPointer text, uint32_t limit);
uint32_t NeCallFar(FarPointer function, const uint16_t* words, uint32_t count);
}

inline FarPointer MakeFarPointer(uint16_t selector, uint16_t offset) {
    return (static_cast<uint32_t>(selector) << 16) | offset;
}
// The far address of something in DGROUP.
inline FarPointer FarAddress(const void* nearPointer) {
    return MakeFarPointer(static_cast<uint16_t>(NeDataSelector()),
                          static_cast<uint16_t>(reinterpret_cast<uintptr_t>(nearPointer)));
}
inline FarPointer FarOffset(FarPointer pointer, uint32_t bytes) {
    return (pointer & 0xFFFF0000u) | ((pointer + bytes) & 0xFFFFu);
}
inline void FarRead(void* destination, FarPointer source, uint32_t count) {
    NeFarCopy(FarAddress(destination), source, count);
}
inline void FarWrite(FarPointer destination, const void* source, uint32_t count) {
    NeFarCopy(destination, FarAddress(source), count);
}

#endif

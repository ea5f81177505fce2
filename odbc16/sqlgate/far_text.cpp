// Text work on far memory (far_text.h).
#include "odbc16/sqlgate/far_text.h"

#include "odbc/sqlgate_rules.h"
#include "odbc/utf8.h"

uint32_t FarTextLength(FarPointer text, uint32_t limit) {
    if ((text >> 16) == 0) return 0;
    return NeFarStringLength(text, limit > 0xFFFF ? 0xFFFF : limit);
}

bool CopyFarText(char* buffer, size_t size, FarPointer text) {
    uint32_t length = FarTextLength(text, static_cast<uint32_t>(size));
    bool whole = length < size;
    if (!whole) length = static_cast<uint32_t>(size - 1);
    if (length > 0) FarRead(buffer, text, length);
    buffer[length] = 0;
    return whole;
}

uint32_t FarLengthWithoutTrailingBlanks(FarPointer text, uint32_t length) {
    char chunk[256];
    // Each round looks at the last chunk of what is left; a value of 29,998
    // blanks takes 118 rounds.
    for (int round = 0; round < 200 && length > 0; ++round) {
        uint32_t size = length < sizeof chunk ? length : static_cast<uint32_t>(sizeof chunk);
        FarRead(chunk, FarOffset(text, length - size), size);
        size_t kept = LengthWithoutTrailingBlanks(chunk, size);
        length -= size - static_cast<uint32_t>(kept);
        if (kept > 0) break;
    }
    return length;
}

uint32_t FarWholeCharacterLength(FarPointer text, uint32_t length, bool cut, bool* utf8) {
    const uint32_t kChunk = 1024;
    char chunk[kChunk + 1];
    uint32_t start = 0;  // where the chunk starts: always at a character's start
    // Each round but the last moves on by at least kChunk - 7 bytes.
    for (int round = 0; round < 100; ++round) {
        uint32_t size = length - start < kChunk ? length - start : kChunk;
        if (size > 0) FarRead(chunk, FarOffset(text, start), size);
        chunk[size] = 0;
        if (start + size == length) {
            uint32_t whole = static_cast<uint32_t>(WholeCharacterLength(chunk, cut, utf8));
            return *utf8 ? start + whole : length;
        }
        // The characters that lie whole within the chunk: each takes at
        // most 4 bytes.
        uint32_t at = 0;
        while (at + 4 <= size) {
            size_t characterLength = Utf8CharacterLength(reinterpret_cast<const unsigned char*>(chunk + at));
            if (characterLength == 0) {
                *utf8 = false;
                return length;
            }
            at += static_cast<uint32_t>(characterLength);
        }
        start += at;
    }
    *utf8 = false;
    return length;
}

void PutFarByte(FarPointer at, char value) { FarWrite(at, &value, 1); }

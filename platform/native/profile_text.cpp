// The text of a profile file as the private-profile reads take it. Windows
// (and Wine) read a file that begins with a byte-order mark as UTF-8 or
// UTF-16 and hand each character to the ANSI calls as its byte of the ANSI
// code page; every other file is taken byte by byte. The layer's ANSI code
// page is cp1252, Wine's in a western locale.
#include <stdint.h>

#include "platform/native/os_calls.h"
#include "platform/native/profile_file.h"

namespace layer {

namespace {

// The characters of cp1252's bytes 0x80 to 0x9F; zero where the byte is
// not assigned, which Windows maps to the control character of its value.
const uint16_t kWindows1252High[32] = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0,      0x017D, 0,      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178,
};

// The byte of one character in cp1252, "?" where it has none. (Windows
// maps some characters without a byte of their own to a near one, "A" for
// "Ā"; the layer gives "?" for all of them.)
char AnsiByte(uint32_t character) {
    if (character < 0x80 || (character >= 0xA0 && character <= 0xFF)) return static_cast<char>(character);
    for (int at = 0; at < 32; ++at)
        if (kWindows1252High[at] == character) return static_cast<char>(0x80 + at);
    if (character >= 0x80 && character <= 0x9F && !kWindows1252High[character - 0x80])
        return static_cast<char>(character);
    return '?';
}

// Decodes UTF-8 from bytes[from, length) into bytes from 0, in place (the
// result is never longer); gives its length. A byte that does not start a
// whole, shortest sequence becomes one "?", as in Windows' conversion.
size_t Utf8ToAnsi(char* bytes, size_t from, size_t length) {
    size_t used = 0;
    for (size_t at = from; at < length;) {
        unsigned char lead = static_cast<unsigned char>(bytes[at]);
        size_t count = lead < 0x80                    ? 0
                       : lead >= 0xC2 && lead <= 0xDF ? 1
                       : lead >= 0xE0 && lead <= 0xEF ? 2
                       : lead >= 0xF0 && lead <= 0xF4 ? 3
                                                      : 4;
        uint32_t character = count == 0 ? lead : count == 1 ? lead & 0x1F : count == 2 ? lead & 0x0F : lead & 0x07;
        bool whole = count < 4 && at + count < length;
        for (size_t next = 1; whole && next <= count; ++next) {
            unsigned char c = static_cast<unsigned char>(bytes[at + next]);
            whole = (c & 0xC0) == 0x80;
            character = character << 6 | (c & 0x3F);
        }
        // Overlong forms, surrogates and values past U+10FFFF are not whole.
        if (whole && ((count == 2 && (character < 0x800 || (character >= 0xD800 && character <= 0xDFFF))) ||
                      (count == 3 && (character < 0x10000 || character > 0x10FFFF))))
            whole = false;
        if (!whole) {
            bytes[used++] = '?';
            ++at;
            continue;
        }
        // A character beyond the 16-bit range is two UTF-16 units, and two
        // "?" in the ANSI code page.
        if (character > 0xFFFF) bytes[used++] = '?';
        bytes[used++] = AnsiByte(character);
        at += count + 1;
    }
    return used;
}

// Decodes UTF-16 from bytes[from, length) into bytes from 0, in place; a
// last odd byte is left out. Each unit is one character, so the halves of
// a pair become one "?" each.
size_t Utf16ToAnsi(char* bytes, size_t from, size_t length, bool bigEndian) {
    size_t used = 0;
    for (size_t at = from; at + 1 < length; at += 2) {
        unsigned char first = static_cast<unsigned char>(bytes[at]), second = static_cast<unsigned char>(bytes[at + 1]);
        uint32_t unit = bigEndian ? (first << 8 | second) : (second << 8 | first);
        bytes[used++] = AnsiByte(unit);
    }
    return used;
}

}  // namespace

void DecodeProfileText(ProfileFile* file) {
    char* bytes = file->bytes;
    size_t length = file->length;
    if (length >= 3 && bytes[0] == '\xEF' && bytes[1] == '\xBB' && bytes[2] == '\xBF') {
        file->length = Utf8ToAnsi(bytes, 3, length);
    } else if (length >= 2 && bytes[0] == '\xFF' && bytes[1] == '\xFE') {
        file->length = Utf16ToAnsi(bytes, 2, length, false);
    } else if (length >= 2 && bytes[0] == '\xFE' && bytes[1] == '\xFF') {
        file->length = Utf16ToAnsi(bytes, 2, length, true);
    }
}

}  // namespace layer

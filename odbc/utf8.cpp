// The characters of a text that SQLGATE cuts: UTF-8 where the text is
// valid UTF-8, else bytes.
#include "odbc/utf8.h"

#include "runtime.h"

namespace {

// True when the bytes are the start of a UTF-8 character cut short: a
// lead byte and fewer continuation bytes than it asks for, then the end.
bool IsCutUtf8Character(const unsigned char* text) {
    unsigned char lead = text[0];
    size_t length = 0;
    if (lead >= 0xC2 && lead <= 0xDF) length = 2;
    else if (lead >= 0xE0 && lead <= 0xEF) length = 3;
    else if (lead >= 0xF0 && lead <= 0xF4) length = 4;
    size_t present = 1;
    while (text[present] >= 0x80 && text[present] <= 0xBF) ++present;
    return length != 0 && text[present] == 0 && present < length;
}

}  // namespace

size_t Utf8CharacterLength(const unsigned char* text) {
    unsigned char lead = text[0];
    if (lead < 0x80) return 1;
    size_t length = 0;
    unsigned char low = 0x80, high = 0xBF;  // the range of the second byte
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        if (lead == 0xE0) low = 0xA0;
        if (lead == 0xED) high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        if (lead == 0xF0) low = 0x90;
        if (lead == 0xF4) high = 0x8F;
    } else {
        return 0;
    }
    if (text[1] < low || text[1] > high) return 0;
    for (size_t i = 2; i < length; ++i)
        if (text[i] < 0x80 || text[i] > 0xBF) return 0;
    return length;
}

size_t WholeCharacterLength(const char* text, bool cut, bool* utf8) {
    const unsigned char* bytes = reinterpret_cast<const unsigned char*>(text ? text : "");
    size_t at = 0;
    while (bytes[at]) {
        size_t length = Utf8CharacterLength(bytes + at);
        if (length == 0) {
            *utf8 = cut && IsCutUtf8Character(bytes + at);
            return *utf8 ? at : TextLength(text);
        }
        at += length;
    }
    *utf8 = true;
    return at;
}

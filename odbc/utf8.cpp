// The characters of a text that SQLGATE cuts: UTF-8 where the text is
// valid UTF-8, else bytes.
#include "odbc/utf8.h"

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
            if (*utf8) return at;
            while (bytes[at]) ++at;  // the length in bytes
            return at;
        }
        at += length;
    }
    *utf8 = true;
    return at;
}

bool MendDoubleUtf8(const char* text, char* mended, size_t size) {
    if (!text || size == 0) return false;
    const unsigned char* bytes = reinterpret_cast<const unsigned char*>(text);
    size_t out = 0;
    for (size_t at = 0; bytes[at];) {
        unsigned char c = bytes[at];
        if (c >= 0x80) {
            // Only the two-byte characters up to U+00FF (lead C2 or C3);
            // a lead byte at the very end is a character cut short, left out.
            if (c != 0xC2 && c != 0xC3) return false;
            if (bytes[at + 1] == 0) break;
            if (bytes[at + 1] < 0x80 || bytes[at + 1] > 0xBF) return false;
            c = static_cast<unsigned char>(((c & 0x03) << 6) | (bytes[at + 1] & 0x3F));
            ++at;
        }
        ++at;
        if (out + 1 >= size) return false;
        mended[out++] = static_cast<char>(c);
    }
    mended[out] = 0;
    // At least one whole character beyond ASCII must come of it: a lone
    // Latin-1 letter at the end of a correct text also reads as a
    // character cut short.
    bool utf8 = false;
    const size_t whole = WholeCharacterLength(mended, true, &utf8);
    bool wholeBeyondAscii = false;
    for (size_t at = 0; at < whole; ++at)
        if (static_cast<unsigned char>(mended[at]) >= 0x80) wholeBeyondAscii = true;
    return utf8 && wholeBeyondAscii;
}

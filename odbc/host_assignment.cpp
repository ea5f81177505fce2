// The assignment text of the lesson's error variable (host_assignment.h).
#include "odbc/host_assignment.h"

#include "odbc/utf8.h"

namespace {

void CopyBytes(char* destination, const char* source, size_t count) {
    for (size_t at = 0; at < count; ++at) destination[at] = source[at];
}

// Appends one byte to the assignment; false once the buffer is full.
bool Put(char* buffer, size_t* used, char c) {
    if (*used + 1 >= kHostExpressionLimit) return false;
    buffer[(*used)++] = c;
    return true;
}

bool PutText(char* buffer, size_t* used, const char* text) {
    for (; text && *text; ++text)
        if (!Put(buffer, used, *text)) return false;
    return true;
}

// The first `length` bytes of the text as the inside of a host string
// literal. Each character (each UTF-8 character where `utf8`, else each
// byte) goes whole, with its escape, or not at all: nothing goes past
// `limit` bytes of the buffer. False when the text did not fit whole.
bool PutLiteralText(char* buffer, size_t* used, const char* text, size_t length, bool utf8, size_t limit) {
    for (size_t at = 0; at < length;) {
        const char c = text[at];
        char escaped[2] = {'\\', c};
        const char* bytes = escaped;  // what is written for the character
        size_t size = 2;
        size_t taken = 1;  // the bytes of the text it stands for
        if (c == '\r' || c == '\n') {
            escaped[1] = 'r';
            if (c == '\r' && at + 1 < length && text[at + 1] == '\n') taken = 2;
        } else if (c != '"' && c != '\\') {
            bytes = text + at;
            size = taken = utf8 ? Utf8CharacterLength(reinterpret_cast<const unsigned char*>(bytes)) : 1;
        }
        if (*used + size > limit) return false;
        CopyBytes(buffer + *used, bytes, size);
        *used += size;
        at += taken;
    }
    return true;
}

const char kCutMark[] = "...";
const size_t kCutMarkLength = sizeof kCutMark - 1;

}  // namespace

size_t BuildHostAssignment(char* buffer, const char* name, const char* text, bool cut) {
    size_t used = 0;
    // The literal ends before the closing quote and the NUL.
    const size_t literalLimit = kHostExpressionLimit - 2;
    if (!PutText(buffer, &used, name) || !PutText(buffer, &used, ":=\"")) return 0;
    size_t literalStart = used;
    if (literalStart > literalLimit) return 0;  // no room for the closing quote
    bool utf8 = false;
    const size_t length = WholeCharacterLength(text, cut, &utf8);
    if (cut || !PutLiteralText(buffer, &used, text, length, utf8, literalLimit)) {
        // A name so long that not even the mark fits cannot be assigned a
        // cut message.
        if (literalStart + kCutMarkLength > literalLimit) return 0;
        used = literalStart;
        PutLiteralText(buffer, &used, text, length, utf8, literalLimit - kCutMarkLength);
        CopyBytes(buffer + used, kCutMark, kCutMarkLength);
        used += kCutMarkLength;
    }
    buffer[used++] = '"';
    buffer[used] = 0;
    return used;
}

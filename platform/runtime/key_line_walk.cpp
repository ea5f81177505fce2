#include "platform/runtime/key_line_walk.h"

#include "platform/runtime/byte_words.h"
#include "platform/runtime/line_breaks.h"

// The walk of a section's key lines, for the lists. Most key lines of a
// lesson's sections are shorter than 64 bytes and have nothing to trim: the
// line breaks, "=" signs, blanks and ";" of 64 bytes are found at once, as
// bit masks that serve every line ending in those bytes, and such a line is
// split on the masks alone. Every other line (one with a blank or a ";", or
// one that does not end within its 64 bytes, and the lines of the last 63
// bytes) is parsed by ParseLine, whose result the masks only ever give
// faster.
namespace profile {

namespace {

typedef unsigned long long (*MaskOf)(const char* bytes, char c);

// The one line at *position, by ParseLine; a listed key line goes to out.
inline void TakeParsedLine(Text text, size_t* position, KeyLine* out, size_t* count) {
    Line line;
    ParseLine(text, position, &line);
    if (line.kind == kKeyLine && IsListedKey(text, line.nameStart, line.nameEnd))
        out[(*count)++] = KeyLine{line.nameStart, line.nameEnd, line.valueStart, line.valueEnd};
}

template <MaskOf maskOf>
size_t WalkKeyLines(Text whole, size_t end, size_t* position, KeyLine* out, size_t room) {
    // The range ends the text: no line reaches past end.
    const Text text = {whole.bytes, end};
    const char* bytes = text.bytes;
    size_t count = 0, at = *position;
    while (at < end && count < room) {
        if (at + 64 > end) {
            TakeParsedLine(text, &at, out, &count);
            continue;
        }
        const char* block = bytes + at;
        const unsigned long long breaks = maskOf(block, '\r') | maskOf(block, '\n');
        const unsigned long long equals = maskOf(block, '=');
        const unsigned long long marks = maskOf(block, ' ') | maskOf(block, '\t') | maskOf(block, ';');
        // offset: where the next line starts, from the block's first byte.
        size_t offset = 0;
        while (offset < 64 && count < room) {
            const unsigned long long breaksAhead = breaks >> offset;
            if (!breaksAhead) break;  // the line ends beyond the block
            const size_t lineEnd = offset + static_cast<size_t>(__builtin_ctzll(breaksAhead));
            const unsigned long long lineBits = ((1ULL << (lineEnd - offset)) - 1) << offset;
            if ((marks & lineBits) == 0) {
                if (const unsigned long long equalsHere = equals & lineBits) {
                    const size_t sign = static_cast<size_t>(__builtin_ctzll(equalsHere));
                    out[count++] = KeyLine{at + offset, at + sign, at + sign + 1, at + lineEnd};
                }
                offset = NextLineStart(bytes, at + lineEnd, end) - at;
            } else {
                size_t line = at + offset;
                TakeParsedLine(text, &line, out, &count);
                offset = line - at;
            }
        }
        if (offset == 0 && count < room) {
            // A line of 64 bytes or more.
            TakeParsedLine(text, &at, out, &count);
            continue;
        }
        at += offset;
    }
    *position = at;
    return count;
}

}  // namespace

size_t NextKeyLinesPortable(Text text, size_t end, size_t* position, KeyLine* out, size_t room) {
    return WalkKeyLines<BytesEqualToMask64Portable>(text, end, position, out, room);
}

#if defined(__SSE2__)
size_t NextKeyLinesVector(Text text, size_t end, size_t* position, KeyLine* out, size_t room) {
    return WalkKeyLines<BytesEqualToMask64Vector>(text, end, position, out, room);
}
#endif

size_t NextKeyLines(Text text, size_t end, size_t* position, KeyLine* out, size_t room) {
#if defined(__SSE2__)
    return NextKeyLinesVector(text, end, position, out, room);
#else
    return NextKeyLinesPortable(text, end, position, out, room);
#endif
}

}  // namespace profile

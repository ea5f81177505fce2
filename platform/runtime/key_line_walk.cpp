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

typedef unsigned long long (*MaskOf)(const char* bytes, char a, char b, char c);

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
        const unsigned long long returns = maskOf(block, '\r', '\r', '\r');
        const unsigned long long feeds = maskOf(block, '\n', '\n', '\n');
        const unsigned long long equals = maskOf(block, '=', '=', '=');
        const unsigned long long marks = maskOf(block, ' ', '\t', ';');
        // The first byte of each line break (a CR, or an LF after no CR),
        // and the CRs that an LF follows, the byte behind the block
        // included: a line's end and its next line's start come from the
        // masks alone, so that no line waits for the one before it.
        const unsigned long long feedsBehind = (feeds >> 1) | (at + 64 < end && block[64] == '\n' ? 1ULL << 63 : 0);
        const unsigned long long wideBreaks = returns & feedsBehind;
        unsigned long long lineEnds = returns | (feeds & ~(returns << 1));
        // start: where the next line starts, from the block's first byte.
        size_t start = 0;
        for (; lineEnds && count < room; lineEnds &= lineEnds - 1) {
            const size_t lineEnd = static_cast<size_t>(__builtin_ctzll(lineEnds));
            const unsigned long long lineBits = (1ULL << lineEnd) - (1ULL << start);
            if ((marks & lineBits) == 0) {
                if (const unsigned long long equalsHere = equals & lineBits) {
                    const size_t sign = static_cast<size_t>(__builtin_ctzll(equalsHere));
                    out[count++] = KeyLine{at + start, at + sign, at + sign + 1, at + lineEnd};
                }
            } else {
                size_t line = at + start;
                TakeParsedLine(text, &line, out, &count);
            }
            start = lineEnd + 1 + ((wideBreaks >> lineEnd) & 1);
        }
        if (start == 0) {
            // A line of 64 bytes or more.
            TakeParsedLine(text, &at, out, &count);
            continue;
        }
        at += start;
    }
    *position = at;
    return count;
}

}  // namespace

size_t NextKeyLinesPortable(Text text, size_t end, size_t* position, KeyLine* out, size_t room) {
    return WalkKeyLines<BytesEqualToAnyMask64Portable>(text, end, position, out, room);
}

#if defined(__SSE2__)
size_t NextKeyLinesVector(Text text, size_t end, size_t* position, KeyLine* out, size_t room) {
    return WalkKeyLines<BytesEqualToAnyMask64Vector>(text, end, position, out, room);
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

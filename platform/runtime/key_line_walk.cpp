#include "platform/runtime/key_line_walk.h"

#include "platform/runtime/byte_words.h"
#include "platform/runtime/line_breaks.h"

// The walk of a section's key lines, for the lists. Most key lines of a
// lesson's sections have nothing to trim: the line breaks, "=" signs, blanks
// and ";" of 64 bytes are found at once, as bit masks that serve every line
// in those bytes (a line that runs on into the next 64 bytes carries what
// they showed of it), and such a line is split on the masks alone. Every
// other line (one with a blank or a ";") is parsed by ParseLine, whose
// result the masks only ever give faster.
namespace profile {

namespace {

typedef unsigned long long (*MaskOf)(const char* bytes, char c);
typedef unsigned long long (*MaskOfAny)(const char* bytes, char a, char b, char c);

// The one line at *position, by ParseLine; a listed key line goes to out.
inline void TakeParsedLine(Text text, size_t* position, KeyLine* out, size_t* count) {
    Line line;
    ParseLine(text, position, &line);
    if (line.kind == kKeyLine && IsListedKey(text, line.nameStart, line.nameEnd))
        out[(*count)++] = KeyLine{line.nameStart, line.nameEnd, line.valueStart, line.valueEnd};
}

const size_t kNoSign = ~static_cast<size_t>(0);

template <MaskOf maskOf, MaskOfAny maskOfAny>
size_t WalkKeyLines(Text whole, size_t end, size_t* position, KeyLine* out, size_t room) {
    // The range ends the text: no line reaches past end.
    const Text text = {whole.bytes, end};
    const char* bytes = text.bytes;
    size_t count = 0;
    // The line not yet taken, and what the blocks before showed of it: a
    // blank or ";" in it, and its first "=".
    size_t lineStart = *position, lineSign = kNoSign;
    bool lineMarked = false;
    for (size_t at = lineStart; count < room && at < end; at += 64) {
        const char* block = bytes + at;
        // The last bytes, fewer than 64, are looked at in a copy padded with
        // bytes that are none of those sought, the text's end standing for
        // a line break.
        char padded[65];
        unsigned long long endBit = 0;
        if (end - at < 64) {
            __builtin_memcpy(padded, block, end - at);
            __builtin_memset(padded + (end - at), 'x', sizeof padded - (end - at));
            block = padded;
            endBit = 1ULL << (end - at);
        }
        const unsigned long long returns = maskOf(block, '\r');
        const unsigned long long feeds = maskOf(block, '\n');
        const unsigned long long equals = maskOf(block, '=');
        const unsigned long long marks = maskOfAny(block, ' ', '\t', ';');
        // The first byte of each line break (a CR, or an LF after no CR),
        // and the CRs that an LF follows, the byte behind the block
        // included: a line's end and the next line's start come from the
        // masks alone, so that no line waits for the one before it. The
        // LF of a CR LF that the block before ended with is no line end.
        const size_t firstBit = lineStart > at ? lineStart - at : 0;
        const unsigned long long feedsBehind = (feeds >> 1) | (at + 64 < end && block[64] == '\n' ? 1ULL << 63 : 0);
        const unsigned long long wideBreaks = returns & feedsBehind;
        unsigned long long lineEnds = (returns | (feeds & ~(returns << 1)) | endBit) & (~0ULL << firstBit);
        // The first line that ends in the block may have begun in the
        // blocks before and carry what they showed of it.
        if (lineEnds && (lineMarked || lineSign != kNoSign || lineStart < at)) {
            const size_t lineEnd = static_cast<size_t>(__builtin_ctzll(lineEnds));
            const unsigned long long lineBits = (1ULL << lineEnd) - 1;
            if (!lineMarked && (marks & lineBits) == 0) {
                const unsigned long long equalsHere = equals & lineBits;
                const size_t sign =
                    lineSign != kNoSign
                        ? lineSign
                        : (equalsHere ? at + static_cast<size_t>(__builtin_ctzll(equalsHere)) : kNoSign);
                if (sign != kNoSign) out[count++] = KeyLine{lineStart, sign, sign + 1, at + lineEnd};
            } else {
                size_t line = lineStart;
                TakeParsedLine(text, &line, out, &count);
            }
            lineStart = at + lineEnd + 1 + ((wideBreaks >> lineEnd) & 1);
            lineSign = kNoSign;
            lineMarked = false;
            lineEnds &= lineEnds - 1;
        }
        // The lines that start and end in the block: written whether or not
        // the line has an "=", and counted only when it has, so that there
        // is no branch on a plain line's kind. Where none of them has a
        // blank or a ";", they go without a test of their own.
        size_t startBit = lineStart - at;
        if (lineEnds) {
            const size_t lastEnd = 63 - static_cast<size_t>(__builtin_clzll(lineEnds));
            const unsigned long long covered = ((2ULL << lastEnd) - 1) & (~0ULL << startBit);
            if ((marks & covered) == 0) {
                KeyLine* next = out + count;
                KeyLine* const last = out + room;
                for (; lineEnds && next < last; lineEnds &= lineEnds - 1) {
                    const size_t lineEnd = static_cast<size_t>(__builtin_ctzll(lineEnds));
                    const unsigned long long equalsHere = equals & ((1ULL << lineEnd) - (1ULL << startBit));
                    const size_t sign = at + static_cast<size_t>(__builtin_ctzll(equalsHere | (1ULL << 63)));
                    *next = KeyLine{at + startBit, sign, sign + 1, at + lineEnd};
                    next += equalsHere != 0;
                    startBit = lineEnd + 1 + ((wideBreaks >> lineEnd) & 1);
                }
                count = static_cast<size_t>(next - out);
            }
        }
        for (; lineEnds && count < room; lineEnds &= lineEnds - 1) {
            const size_t lineEnd = static_cast<size_t>(__builtin_ctzll(lineEnds));
            const unsigned long long lineBits = (1ULL << lineEnd) - (1ULL << startBit);
            if ((marks & lineBits) == 0) {
                const unsigned long long equalsHere = equals & lineBits;
                const size_t sign = at + static_cast<size_t>(__builtin_ctzll(equalsHere | (1ULL << 63)));
                out[count] = KeyLine{at + startBit, sign, sign + 1, at + lineEnd};
                count += equalsHere != 0;
            } else {
                size_t line = at + startBit;
                TakeParsedLine(text, &line, out, &count);
            }
            startBit = lineEnd + 1 + ((wideBreaks >> lineEnd) & 1);
        }
        lineStart = at + startBit;
        if (count == room) break;
        // The rest of the block belongs to the line at lineStart.
        if (lineStart < at + 64) {
            const unsigned long long restBits = ~0ULL << (lineStart > at ? lineStart - at : 0);
            lineMarked = lineMarked || (marks & restBits) != 0;
            if (lineSign == kNoSign && (equals & restBits))
                lineSign = at + static_cast<size_t>(__builtin_ctzll(equals & restBits));
        }
    }
    // A last line without a line break that fills the last 64 bytes to the
    // end ends in no block; behind one that ends in the padded copy, the
    // start of the next line is the text's end.
    while (count < room && lineStart < end) TakeParsedLine(text, &lineStart, out, &count);
    *position = lineStart < end ? lineStart : end;
    return count;
}

}  // namespace

size_t NextKeyLinesPortable(Text text, size_t end, size_t* position, KeyLine* out, size_t room) {
    return WalkKeyLines<BytesEqualToMask64Portable, BytesEqualToAnyMask64Portable>(text, end, position, out, room);
}

#if defined(__SSE2__)
size_t NextKeyLinesVector(Text text, size_t end, size_t* position, KeyLine* out, size_t room) {
    return WalkKeyLines<BytesEqualToMask64Vector, BytesEqualToAnyMask64Vector>(text, end, position, out, room);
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

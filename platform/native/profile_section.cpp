// GetPrivateProfileSectionA: the key lines of one section in one call, over
// the same parser rules as the key read of profile.cpp.
#include <stdint.h>
#include <string.h>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "platform/native/internal.h"
#include "runtime.h"
#include "platform/native/profile_file.h"
#include "platform/runtime/profile_parser.h"

namespace {

// The "name=value" list of a section, cut as Windows cuts it: the list and
// its closing NUL must leave one byte of the buffer free; a list that does
// not fit keeps its first size - 2 bytes, then two NULs, and counts size - 2.
struct SectionList {
    LPSTR buffer;
    DWORD size;
    size_t used;
    void Put(const char* bytes, size_t length) {
        size_t room = used + 2 < size ? size - 2 - used : 0;
        memcpy(buffer + used, bytes, length < room ? length : room);
        used += length;
    }
    // An entry and its closing NUL; the same as Put(bytes, length) then
    // Put("", 1), with one copy where the entry fits whole.
    void PutEntry(const char* bytes, size_t length) {
        if (used + length + 3 <= size) {
            memcpy(buffer + used, bytes, length);
            buffer[used + length] = '\0';
            used += length + 1;
            return;
        }
        Put(bytes, length);
        Put("", 1);
    }
    DWORD Finish() {
        if (used + 2 <= size) {
            buffer[used] = '\0';
            return static_cast<DWORD>(used);
        }
        if (size < 2) {
            buffer[0] = '\0';
            return 0;
        }
        buffer[size - 2] = '\0';
        buffer[size - 1] = '\0';
        return size - 2;
    }
};

bool IsLineBreakByte(char c) { return c == '\r' || c == '\n'; }

// The first CR or LF in [from, end), or end; with stopAtEquals, the first
// "=" too. Sixteen bytes are tested at a time (eight without SSE2, then the
// rest one by one), so a section is walked at close to the pace of reading
// it. It is inlined into the line walk: on the short lines of a section a
// call per search costs as much as the search.
inline __attribute__((always_inline)) size_t FirstLineBreak(const char* bytes, size_t from, size_t end,
                                                             bool stopAtEquals = false) {
#if defined(__SSE2__)
    // Sixteen at a time where the processor has the instructions: most key
    // lines then take one load to their "=" and one to their end.
    const __m128i carriageReturn = _mm_set1_epi8('\r'), lineFeed = _mm_set1_epi8('\n'),
                  equalsSign = _mm_set1_epi8(stopAtEquals ? '=' : '\n');
    for (; from + 16 <= end; from += 16) {
        __m128i chunk = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + from));
        __m128i sought = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(chunk, carriageReturn), _mm_cmpeq_epi8(chunk, lineFeed)),
                                      _mm_cmpeq_epi8(chunk, equalsSign));
        unsigned mask = static_cast<unsigned>(_mm_movemask_epi8(sought));
        if (mask) return from + static_cast<size_t>(__builtin_ctz(mask));
    }
#endif
    const uint64_t ones = 0x0101010101010101ULL, highs = 0x8080808080808080ULL;
    const uint64_t equalsSigns = stopAtEquals ? ones * '=' : ones * '\n';
    for (; from + 8 <= end; from += 8) {
        uint64_t word;
        memcpy(&word, bytes + from, 8);
        uint64_t carriageReturns = word ^ (ones * '\r'), lineFeeds = word ^ (ones * '\n'),
                 equals = word ^ equalsSigns;
        // A byte sought that is zero here sets its high bit; bits above the
        // first such byte may be set falsely, never bits below it.
        uint64_t zeros = (((carriageReturns - ones) & ~carriageReturns) | ((lineFeeds - ones) & ~lineFeeds) |
                          ((equals - ones) & ~equals)) &
                         highs;
        if (zeros) {
            if (__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__) return from + static_cast<size_t>(__builtin_ctzll(zeros) / 8);
            break;
        }
    }
    while (from < end && !IsLineBreakByte(bytes[from]) && !(stopAtEquals && bytes[from] == '=')) ++from;
    return from;
}

#if defined(__SSE2__)
// Most key lines of a section are shorter than 64 bytes and have nothing to
// trim. The line breaks, "=" signs, blanks and ";" of 64 bytes at a time are
// found at once, as bit masks that serve every line ending in those bytes;
// such a line goes into the list as it stands in the file, in 16-byte
// stores, and its line break becomes the entry's NUL. A line without "=" is
// no key line and is passed over. Takes the lines from lineStart on while
// they are of that kind and gives the start of the first one that is not,
// or of the last 96 bytes of the body, which the general way lists: every
// load and store here stays inside the body and the list. The body holds
// no NUL byte.
size_t ListPlainKeyLines(const char* bytes, size_t lineStart, size_t end, SectionList* list) {
    // The list's fields are kept in locals: the stores into the list are
    // char stores, which the compiler must otherwise assume change them.
    char* const listBytes = list->buffer;
    const size_t listSize = list->size;
    size_t used = list->used;
    const __m128i carriageReturn = _mm_set1_epi8('\r'), lineFeed = _mm_set1_epi8('\n'),
                  equalsSign = _mm_set1_epi8('='), space = _mm_set1_epi8(' '), tab = _mm_set1_epi8('\t'),
                  semicolon = _mm_set1_epi8(';');
    while (lineStart + 96 <= end) {
        const char* block = bytes + lineStart;
        // blankMask: the blanks, and the ";" that may start a comment.
        uint64_t returnMask = 0, feedMask = 0, equalsMask = 0, blankMask = 0;
#pragma GCC unroll 4
        for (int part = 0; part < 4; ++part) {
            __m128i chunk = _mm_loadu_si128(reinterpret_cast<const __m128i*>(block + 16 * part));
            auto maskOf = [](__m128i found) { return uint64_t(static_cast<unsigned>(_mm_movemask_epi8(found))); };
            returnMask |= maskOf(_mm_cmpeq_epi8(chunk, carriageReturn)) << (16 * part);
            feedMask |= maskOf(_mm_cmpeq_epi8(chunk, lineFeed)) << (16 * part);
            equalsMask |= maskOf(_mm_cmpeq_epi8(chunk, equalsSign)) << (16 * part);
            blankMask |= maskOf(_mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(chunk, space), _mm_cmpeq_epi8(chunk, tab)),
                                             _mm_cmpeq_epi8(chunk, semicolon)))
                         << (16 * part);
        }
        const uint64_t breakMask = returnMask | feedMask;
        if (!breakMask) break;  // a line of 64 bytes or more

        // Where every line that ends in the block breaks the same way (all
        // CR LF, or all LF) and every one of them is a key line with nothing
        // to trim and no ";", the lines are checked all at once on the masks
        // and then only copied, most of them in two 16-byte stores.
        // lineEnds: the first byte of each line break; the line starts are
        // the block's first byte and the bytes behind the breaks. A line
        // without "=" shows in the sum: a carry that starts at a line start
        // runs over the bytes that are neither "=" nor a line end and stops
        // at the first that is, a line end when the line has no "=".
        bool crLf = returnMask != 0;
        const uint64_t lineEnds = crLf ? returnMask : feedMask;
        const size_t breakWidth = crLf ? 2 : 1;
        const size_t lastEnd = 63 - static_cast<size_t>(__builtin_clzll(lineEnds));
        const uint64_t covered = lastEnd == 63 ? ~uint64_t(0) : (uint64_t(1) << (lastEnd + 1)) - 1;
        const uint64_t starts = (1 | (lineEnds << breakWidth)) & covered;
        const uint64_t other = ~(equalsMask | lineEnds);
        const uint64_t stops = (other + starts) & ~other;
        bool sameBreaks = crLf ? feedMask == returnMask << 1 && (lastEnd < 63 || block[64] == '\n') : true;
        if (sameBreaks && !(blankMask & covered) && !(starts & equalsMask) && !(stops & lineEnds) &&
            used + 96 + 2 < listSize) {
            size_t from = 0;
            for (uint64_t ends = lineEnds; ends; ends &= ends - 1) {
                size_t to = static_cast<size_t>(__builtin_ctzll(ends));
                size_t length = to - from;
                char* out = listBytes + used;
                const char* line = block + from;
                _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm_loadu_si128(reinterpret_cast<const __m128i*>(line)));
                _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 16),
                                 _mm_loadu_si128(reinterpret_cast<const __m128i*>(line + 16)));
                for (size_t copied = 32; copied < length; copied += 16)
                    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + copied),
                                     _mm_loadu_si128(reinterpret_cast<const __m128i*>(line + copied)));
                out[length] = '\0';
                used += length + 1;
                from = to + breakWidth;
            }
            lineStart += from;
            continue;
        }

        // The lines that end in the block, one by one; offset is where the
        // next one starts, from the block's first byte.
        size_t offset = 0;
        while (offset < 64) {
            uint64_t breaksAhead = breakMask >> offset;
            if (!breaksAhead) break;  // the line ends beyond the block
            if (used + 64 + 2 >= listSize) {
                list->used = used;
                return lineStart + offset;
            }
            size_t length = static_cast<size_t>(__builtin_ctzll(breaksAhead));
            const char* line = block + offset;
            size_t next = offset + length + (line[length] == '\r' && line[length + 1] == '\n' ? 2 : 1);
            uint64_t lineBits = (uint64_t(1) << length) - 1;
            uint64_t before = (equalsMask >> offset) & lineBits;
            if (!before) {  // no "=": no key line
                offset = next;
                continue;
            }
            size_t equals = static_cast<size_t>(__builtin_ctzll(before));
            // Nothing to trim: no blank in the line at all, or none at its
            // start, around the "=" and at its end. A name that looks like
            // a comment takes the general way.
            bool noBlank = !((blankMask >> offset) & lineBits);
            if (equals == 0 || line[0] == ';' ||
                !(noBlank || (!IsBlank(line[0]) && !IsBlank(line[equals - 1]) &&
                              (equals + 1 == length || (!IsBlank(line[equals + 1]) && !IsBlank(line[length - 1])))))) {
                list->used = used;
                return lineStart + offset;
            }
            char* to = listBytes + used;
            for (size_t copied = 0; copied < length; copied += 16)
                _mm_storeu_si128(reinterpret_cast<__m128i*>(to + copied),
                                 _mm_loadu_si128(reinterpret_cast<const __m128i*>(line + copied)));
            to[length] = '\0';
            used += length + 1;
            offset = next;
        }
        lineStart += offset;
    }
    list->used = used;
    return lineStart;
}
#endif

// Adds the key lines of a section body [start, end) to the list. Within a
// body no line is a header, so a key line is any line holding "=", and its
// name and value are what ParseLine gives: split at the first "=", blanks
// and tabs trimmed (as TrimBlanks trims them). The walk is ParseLine's, with
// a faster search for the line end.
void ListKeyLines(const char* bytes, size_t start, size_t end, SectionList* list) {
    // Only a section that holds a NUL byte needs each name and value
    // looked at for one.
    bool hasNul = memchr(bytes + start, '\0', end - start) != nullptr;
    for (size_t lineStart = start; lineStart < end;) {
#if defined(__SSE2__)
        if (!hasNul) {
            lineStart = ListPlainKeyLines(bytes, lineStart, end, list);
            if (lineStart >= end) break;
        }
#endif
        size_t equals = FirstLineBreak(bytes, lineStart, end, true);
        bool isKeyLine = equals < end && bytes[equals] == '=';
        size_t lineEnd = isKeyLine ? FirstLineBreak(bytes, equals + 1, end) : equals;
        size_t next = lineEnd;
        if (next < end) next += (bytes[next] == '\r' && next + 1 < end && bytes[next + 1] == '\n') ? 2 : 1;
        size_t nameStart = lineStart;
        lineStart = next;
        if (!isKeyLine) continue;

        size_t nameEnd = equals;
        while (nameStart < nameEnd && IsBlank(bytes[nameStart])) ++nameStart;
        while (nameEnd > nameStart && IsBlank(bytes[nameEnd - 1])) --nameEnd;
        size_t valueStart = equals + 1, valueEnd = lineEnd;
        while (valueStart < valueEnd && IsBlank(bytes[valueStart])) ++valueStart;
        while (valueEnd > valueStart && IsBlank(bytes[valueEnd - 1])) --valueEnd;
        const char* name = bytes + nameStart;
        size_t nameLength = nameEnd - nameStart;
        if ((nameLength > 0 && name[0] == ';') || (hasNul && memchr(name, '\0', nameLength))) continue;
        size_t valueLength = valueEnd - valueStart;
        if (hasNul && memchr(bytes + valueStart, '\0', valueLength)) {
            // The key read takes the quotes off the whole value and the NUL
            // then ends it; the list holds that text, quoted again where a
            // reader would otherwise take quotes off it.
            profile::Unquote(bytes, &valueStart, &valueEnd);
            const char* value = bytes + valueStart;
            valueLength = static_cast<size_t>(static_cast<const char*>(memchr(value, '\0', valueEnd - valueStart)) - value);
            bool quoted = valueLength >= 2 && (value[0] == '"' || value[0] == '\'') && value[valueLength - 1] == value[0];
            list->Put(name, nameLength);
            list->Put(quoted ? "=\"" : "=", quoted ? 2 : 1);
            list->Put(value, valueLength);
            list->Put(quoted ? "\"" : "", quoted ? 2 : 1);
            continue;
        }
        if (nameEnd == equals && valueStart == equals + 1) {
            // Nothing trimmed around the "=": the entry stands in the file
            // as it is listed.
            list->PutEntry(name, nameLength + 1 + valueLength);
            continue;
        }
        list->Put(name, nameLength);
        list->Put("=", 1);
        list->Put(bytes + valueStart, valueLength);
        list->Put("", 1);
    }
}

}  // namespace

extern "C" {

// The key lines of the first section of the name, as the key read sees
// them: a line without "=" is no key here, so it is not listed (Windows
// lists it). Names that look like comments are left out, as Windows leaves
// them out. A value that holds a NUL byte is listed as the key read gives
// it (see ListKeyLines); a name that holds one matches no key and is not
// listed.
PLATFORM_API DWORD WINAPI GetPrivateProfileSectionA(LPCSTR section, LPSTR buffer, DWORD size, LPCSTR fileName) {
    if (!section || !buffer) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    if (size == 0) return 0;
    SectionList list = {buffer, size, 0};
    layer::NativePath path;
    layer::ProfileFile file;
    if (!layer::ToProfilePath(fileName, &path) || layer::ReadProfileFile(path.text, &file) != layer::kRead) {
        if (size > 1) buffer[1] = '\0';
        return list.Finish();
    }
    layer::DecodeProfileText(&file);
    profile::Text text = {file.bytes, file.length};
    // Unlike the key read, the section read matches the argument untrimmed.
    profile::Section found = profile::FindSection(text, section, strlen(section));
    if (found.found) ListKeyLines(file.bytes, found.bodyStart, found.end, &list);
    DWORD count = list.Finish();
    // An empty list ends in two NULs, as Windows ends it.
    if (count == 0 && size > 1) buffer[1] = '\0';
    return count;
}

}  // extern "C"

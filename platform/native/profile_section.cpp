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

// Adds the key lines of a section body [start, end) to the list. Within a
// body no line is a header, so a key line is any line holding "=", and its
// name and value are what ParseLine gives: split at the first "=", blanks
// and tabs trimmed (as TrimBlanks trims them). The walk is ParseLine's, with
// a faster search for the line end.
void ListKeyLines(const char* bytes, size_t start, size_t end, SectionList* list) {
    // Only a section that holds a NUL byte needs each name and value
    // looked at for one.
    bool hasNul = memchr(bytes + start, '\0', end - start) != nullptr;
#if defined(__SSE2__)
    // Where the masks of the line breaks and of the "=" signs of the 64
    // bytes from blockStart hold; SIZE_MAX: none yet.
    size_t blockStart = SIZE_MAX;
    uint64_t breakMask = 0, equalsMask = 0, blankMask = 0;
#endif
    for (size_t lineStart = start; lineStart < end;) {
#if defined(__SSE2__)
        // Most key lines of a section are shorter than 64 bytes and have
        // nothing to trim. The line breaks and "=" signs of 64 bytes at a
        // time are found at once, as two bit masks that serve every line
        // starting in those bytes; such a line goes into the list as it
        // stands in the file, in 16-byte stores, and its line break becomes
        // the entry's NUL. Any other line takes the general way below.
        if (!hasNul && lineStart + 64 <= end && list->used + 64 + 2 < list->size) {
            if (blockStart == SIZE_MAX || lineStart - blockStart >= 64 || !(breakMask >> (lineStart - blockStart))) {
                blockStart = lineStart;
                const __m128i carriageReturn = _mm_set1_epi8('\r'), lineFeed = _mm_set1_epi8('\n'),
                              equalsSign = _mm_set1_epi8('='), space = _mm_set1_epi8(' '), tab = _mm_set1_epi8('\t');
                breakMask = equalsMask = blankMask = 0;
                for (int part = 0; part < 4; ++part) {
                    __m128i chunk = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + lineStart + 16 * part));
                    uint64_t breaks = static_cast<unsigned>(_mm_movemask_epi8(
                        _mm_or_si128(_mm_cmpeq_epi8(chunk, carriageReturn), _mm_cmpeq_epi8(chunk, lineFeed))));
                    uint64_t equals = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(chunk, equalsSign)));
                    uint64_t blanks = static_cast<unsigned>(
                        _mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi8(chunk, space), _mm_cmpeq_epi8(chunk, tab))));
                    breakMask |= breaks << (16 * part);
                    equalsMask |= equals << (16 * part);
                    blankMask |= blanks << (16 * part);
                }
            }
            size_t offset = lineStart - blockStart;
            uint64_t breaksAhead = breakMask >> offset;
            if (breaksAhead) {
                size_t length = static_cast<size_t>(__builtin_ctzll(breaksAhead));
                size_t lineEnd = lineStart + length;
                bool crLf = bytes[lineEnd] == '\r' && lineEnd + 1 < end && bytes[lineEnd + 1] == '\n';
                size_t next = lineEnd + (crLf ? 2 : 1);
                uint64_t lineBits = (uint64_t(1) << length) - 1;
                uint64_t before = (equalsMask >> offset) & lineBits;
                if (!before) {  // no "=": no key line
                    lineStart = next;
                    continue;
                }
                size_t equals = lineStart + static_cast<size_t>(__builtin_ctzll(before));
                const char* line = bytes + lineStart;
                // Nothing to trim: no blank in the line at all, or none at
                // its start, around the "=" and at its end.
                bool noBlank = !((blankMask >> offset) & lineBits);
                if (equals > lineStart && line[0] != ';' &&
                    (noBlank || (!IsBlank(line[0]) && !IsBlank(bytes[equals - 1]) &&
                                 (equals + 1 == lineEnd || (!IsBlank(bytes[equals + 1]) && !IsBlank(bytes[lineEnd - 1])))))) {
                    char* to = list->buffer + list->used;
                    for (size_t copied = 0; copied < length; copied += 16)
                        _mm_storeu_si128(reinterpret_cast<__m128i*>(to + copied),
                                         _mm_loadu_si128(reinterpret_cast<const __m128i*>(line + copied)));
                    to[length] = '\0';
                    list->used += length + 1;
                    lineStart = next;
                    continue;
                }
            }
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

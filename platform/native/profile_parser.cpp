/*
 * Splits a profile text into lines and finds a section or a key in it, working on offsets into the
 * caller's bytes without copying or changing them. NextLine classifies one line and moves the
 * position on. FindSection runs it from the start of the text, and FindKey runs it again over the
 * section that FindSection gave. Both take the first match.
 */
#include "platform/native/profile_parser.h"

#include "platform/native/internal.h"

namespace profile {

static bool IsBlank(char c) { return c == ' ' || c == '\t'; }

void TrimBlanks(const char* bytes, size_t* start, size_t* end) {
    while (*start < *end && IsBlank(bytes[*start])) ++*start;
    while (*end > *start && IsBlank(bytes[*end - 1])) --*end;
}

// Takes off one matching pair only, and blanks inside it stay. The length test keeps a lone quote
// from counting as both ends.
void Unquote(const char* bytes, size_t* start, size_t* end) {
    if (*end - *start < 2) return;
    char first = bytes[*start];
    if ((first == '"' || first == '\'') && bytes[*end - 1] == first) {
        ++*start;
        --*end;
    }
}

bool NextLine(Text text, size_t* position, Line* line) {
    size_t start = *position;
    if (start >= text.length) return false;
    const char* bytes = text.bytes;
    size_t end = start;
    while (end < text.length && bytes[end] != '\n' && bytes[end] != '\r') ++end;
    size_t next = end;
    if (next < text.length) {
        if (bytes[next] == '\r' && next + 1 < text.length && bytes[next + 1] == '\n') next += 2;
        else next += 1;
    }
    *position = next;
    *line = Line{start, end, next, kOtherLine, start, start, start, start};

    size_t first = start;
    while (first < end && IsBlank(bytes[first])) ++first;
    if (first < end && bytes[first] == '[') {
        // Searches back for the last "]", so "[a]b] x" names "a]b" and "[]" an empty name. Without
        // a "]" the line can still be a key line: "[a=b" has the key "[a".
        size_t close = end;
        while (close > first + 1 && bytes[close - 1] != ']') --close;
        if (close > first + 1) {
            line->kind = kSectionLine;
            line->nameStart = first + 1;
            line->nameEnd = close - 1;
            TrimBlanks(bytes, &line->nameStart, &line->nameEnd);
            return true;
        }
    }
    // The first "=" splits the line, so "a=b=c" gives "b=c". A leading ";" is not special here.
    size_t equals = start;
    while (equals < end && bytes[equals] != '=') ++equals;
    if (equals < end) {
        line->kind = kKeyLine;
        line->nameStart = start;
        line->nameEnd = equals;
        TrimBlanks(bytes, &line->nameStart, &line->nameEnd);
        line->valueStart = equals + 1;
        line->valueEnd = end;
        TrimBlanks(bytes, &line->valueStart, &line->valueEnd);
    }
    return true;
}

static bool IsBlankLine(Text text, const Line& line) {
    for (size_t i = line.start; i < line.end; ++i)
        if (!IsBlank(text.bytes[i])) return false;
    return true;
}

Section FindSection(Text text, const char* name, size_t nameLength) {
    Section section = {false, 0, text.length, text.length, false};
    size_t position = 0;
    Line line;
    while (NextLine(text, &position, &line)) {
        if (section.found) {
            if (line.kind == kSectionLine) {
                section.end = line.start;
                return section;
            }
            if (!IsBlankLine(text, line)) {
                // Blank lines don't move the insertion point: in "[a]\nx=1\n\n[b]" it is 8, before
                // the blank line, while the section ends at 9.
                section.insertAt = line.next;
                // True only for a last line that the text ends without a line break.
                section.insertNeedsBreak = line.next == line.end;
            }
        } else if (line.kind == kSectionLine &&
                   layer::EqualNoCase(text.bytes + line.nameStart, line.nameEnd - line.nameStart, name, nameLength)) {
            section.found = true;
            section.headerStart = line.start;
            section.insertAt = line.next;
            section.insertNeedsBreak = line.next == line.end;
        }
    }
    return section;
}

bool FindKey(Text text, const Section& section, const char* name, size_t nameLength, Line* line) {
    if (!section.found) return false;
    // The header is parsed again just to step over it. On a miss, *line may hold the last line
    // looked at.
    size_t position = section.headerStart;
    Line header;
    NextLine(text, &position, &header);
    while (position < section.end && NextLine(text, &position, line)) {
        if (line->kind == kKeyLine &&
            layer::EqualNoCase(text.bytes + line->nameStart, line->nameEnd - line->nameStart, name, nameLength))
            return true;
    }
    return false;
}

}  // namespace profile

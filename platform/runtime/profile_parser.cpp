#include "platform/runtime/profile_parser.h"

#include "runtime.h"

// The searches run through MemoryFindByte (natively memchr), so that finding a key costs little next
// to reading its file: only the "[" bytes of the text are candidates for a
// section header, and only the "=" bytes of the section for its key line.
namespace profile {

void TrimBlanks(const char* bytes, size_t* start, size_t* end) {
    while (*start < *end && IsBlank(bytes[*start])) ++*start;
    while (*end > *start && IsBlank(bytes[*end - 1])) --*end;
}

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
    size_t end = TextLineEnd(bytes, start, text.length);
    size_t next = end;
    if (next < text.length) {
        if (bytes[next] == '\r' && next + 1 < text.length && bytes[next + 1] == '\n') next += 2;
        else next += 1;
    }
    *position = next;
    *line = Line{start, end, next, kOtherLine, false, start, start, start, start};

    size_t first = start;
    while (first < end && IsBlank(bytes[first])) ++first;
    if (first < end && bytes[first] == '[') {
        line->kind = kSectionLine;
        size_t close = end;
        while (close > first + 1 && bytes[close - 1] != ']') --close;
        if (close > first + 1) {
            line->named = true;
            line->nameStart = first + 1;
            line->nameEnd = close - 1;
            TrimBlanks(bytes, &line->nameStart, &line->nameEnd);
        }
        return true;
    }
    const char* found = MemoryFindByte(bytes + start, '=', end - start);
    if (found) {
        size_t equals = static_cast<size_t>(found - bytes);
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

// The next section header line at or after *from, which then moves behind
// it. A header starts with "[" after blanks at the start of a line, so only
// the "[" bytes of the text are candidates.
static bool NextHeaderLine(Text text, size_t* from, Line* line) {
    const char* bytes = text.bytes;
    while (*from < text.length) {
        const char* bracket = MemoryFindByte(bytes + *from, '[', text.length - *from);
        if (!bracket) break;
        size_t start = static_cast<size_t>(bracket - bytes);
        while (start > 0 && IsBlank(bytes[start - 1])) --start;
        if (start > 0 && bytes[start - 1] != '\n' && bytes[start - 1] != '\r') {
            *from = static_cast<size_t>(bracket - bytes) + 1;
            continue;
        }
        size_t position = start;
        NextLine(text, &position, line);
        *from = line->next;
        if (line->kind == kSectionLine) return true;
    }
    *from = text.length;
    return false;
}

Section FindSection(Text text, const char* name, size_t nameLength) {
    Section section = {false, 0, text.length, text.length, false};
    size_t from = 0;
    Line header;
    for (;;) {
        if (!NextHeaderLine(text, &from, &header)) return section;
        if (header.named && header.nameEnd - header.nameStart == nameLength &&
            BytesEqualNoCase(text.bytes + header.nameStart, name, nameLength))
            break;
    }
    section.found = true;
    section.headerStart = header.start;
    Line next;
    size_t after = header.next;
    if (NextHeaderLine(text, &after, &next)) section.end = next.start;

    // New keys go behind the last line of the section that is not blank:
    // the line that holds the last byte that is neither a blank nor a line
    // break. Without one they go right behind the header.
    size_t last = section.end;
    while (last > header.next && (IsBlank(text.bytes[last - 1]) || text.bytes[last - 1] == '\n' ||
                                  text.bytes[last - 1] == '\r'))
        --last;
    if (last > header.next) {
        size_t position = last - 1;
        while (position > header.next && text.bytes[position - 1] != '\n' && text.bytes[position - 1] != '\r')
            --position;
        Line line;
        NextLine(text, &position, &line);
        section.insertAt = line.next;
        section.insertNeedsBreak = line.next == line.end;
    } else {
        section.insertAt = header.next;
        section.insertNeedsBreak = header.next == header.end;
    }
    return section;
}

bool FindKey(Text text, const Section& section, const char* name, size_t nameLength, Line* line) {
    if (!section.found) return false;
    // A line's name ends at its first "=", holds no line break and has its
    // blanks trimmed, so a key that does not look so matches nothing.
    if (nameLength > 0 && (IsBlank(name[0]) || IsBlank(name[nameLength - 1]))) return false;
    for (size_t i = 0; i < nameLength; ++i)
        if (name[i] == '=' || name[i] == '\r' || name[i] == '\n') return false;
    size_t position = section.headerStart;
    Line header;
    NextLine(text, &position, &header);
    // Only the "=" bytes of the section are looked at: a key line is one
    // whose name, blanks and line start precede such a byte.
    const char* bytes = text.bytes;
    const size_t bodyStart = position;
    for (size_t from = bodyStart; from < section.end;) {
        const char* equals = MemoryFindByte(bytes + from, '=', section.end - from);
        if (!equals) return false;
        size_t at = static_cast<size_t>(equals - bytes);
        from = at + 1;
        size_t nameEnd = at;
        while (nameEnd > bodyStart && IsBlank(bytes[nameEnd - 1])) --nameEnd;
        if (nameEnd - bodyStart < nameLength) continue;
        size_t nameStart = nameEnd - nameLength;
        if (!BytesEqualNoCase(bytes + nameStart, name, nameLength)) continue;
        size_t start = nameStart;
        while (start > bodyStart && IsBlank(bytes[start - 1])) --start;
        if (start > bodyStart && bytes[start - 1] != '\n' && bytes[start - 1] != '\r') continue;
        NextLine(text, &start, line);
        if (line->kind == kKeyLine) return true;
    }
    return false;
}

}  // namespace profile

#include "platform/runtime/profile_parser.h"

#include "platform/runtime/line_breaks.h"
#include "runtime.h"

// The searches run through MemoryFindByte (natively memchr), so that finding
// a key costs little next to reading its file: only the "[" bytes of the
// text are candidates for a section header, and only the "=" bytes of the
// section for its key line. The plans only count and point; they copy no
// byte and allocate nothing.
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

bool ParseLine(Text text, size_t* position, Line* line) {
    size_t start = *position;
    if (start >= text.length) return false;
    const char* bytes = text.bytes;
    size_t end = TextLineEnd(bytes, start, text.length);
    size_t next = NextLineStart(bytes, end, text.length);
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
static bool FindHeaderLine(Text text, size_t* from, Line* line) {
    const char* bytes = text.bytes;
    while (*from < text.length) {
        const char* bracket = MemoryFindByte(bytes + *from, '[', text.length - *from);
        if (!bracket) break;
        size_t start = static_cast<size_t>(bracket - bytes);
        while (start > 0 && IsBlank(bytes[start - 1])) --start;
        if (start > 0 && !IsLineBreak(bytes[start - 1])) {
            *from = static_cast<size_t>(bracket - bytes) + 1;
            continue;
        }
        size_t position = start;
        ParseLine(text, &position, line);
        *from = line->next;
        if (line->kind == kSectionLine) return true;
    }
    *from = text.length;
    return false;
}

Section FindSection(Text text, const char* name, size_t nameLength) {
    Section section = {false, 0, text.length, text.length, text.length, false};
    size_t from = 0;
    Line header;
    for (;;) {
        if (!FindHeaderLine(text, &from, &header)) return section;
        if (header.named && header.nameEnd - header.nameStart == nameLength &&
            BytesEqualNoCase(text.bytes + header.nameStart, name, nameLength))
            break;
    }
    section.found = true;
    section.headerStart = header.start;
    section.bodyStart = header.next;
    Line next;
    size_t after = header.next;
    if (FindHeaderLine(text, &after, &next)) section.end = next.start;

    // New keys go behind the last line of the section that is not blank:
    // the line that holds the last byte that is neither a blank nor a line
    // break. Without one they go right behind the header.
    size_t last = section.end;
    while (last > header.next && (IsBlank(text.bytes[last - 1]) || IsLineBreak(text.bytes[last - 1]))) --last;
    if (last > header.next) {
        size_t position = last - 1;
        while (position > header.next && !IsLineBreak(text.bytes[position - 1])) --position;
        Line line;
        ParseLine(text, &position, &line);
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
        if (name[i] == '=' || IsLineBreak(name[i])) return false;
    // Only the "=" bytes of the section are looked at: a key line is one
    // whose name, blanks and line start precede such a byte.
    const char* bytes = text.bytes;
    const size_t bodyStart = section.bodyStart;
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
        if (start > bodyStart && !IsLineBreak(bytes[start - 1])) continue;
        ParseLine(text, &start, line);
        if (line->kind == kKeyLine) return true;
    }
    return false;
}

bool IsListedKey(Text text, size_t nameStart, size_t nameEnd) {
    return nameEnd == nameStart || text.bytes[nameStart] != ';';
}

size_t ReplacedSectionEnd(Text text, const Section& section) {
    size_t rest = section.end;
    if (!section.found || rest >= text.length) return text.length;
    --rest;
    if (text.bytes[rest] == '\n' && rest > section.headerStart && text.bytes[rest - 1] == '\r') --rest;
    return rest;
}

Text TrimmedName(const char* name) {
    size_t start = 0, end = TextLength(name);
    TrimBlanks(name, &start, &end);
    return Text{name + start, end - start};
}

size_t PlannedContent(Text text, const Plan& plan, Piece* out) {
    size_t count = 0;
    if (plan.cutStart) out[count++] = Piece{text.bytes, plan.cutStart};
    for (size_t i = 0; i < plan.count; ++i)
        if (plan.pieces[i].length) out[count++] = plan.pieces[i];
    if (plan.cutEnd < text.length) out[count++] = Piece{text.bytes + plan.cutEnd, text.length - plan.cutEnd};
    return count;
}

size_t PlannedLength(Text text, const Plan& plan) {
    size_t length = plan.cutStart + (text.length - plan.cutEnd);
    for (size_t i = 0; i < plan.count; ++i) length += plan.pieces[i].length;
    return length;
}

namespace {

const Piece kLineBreak = {"\r\n", 2};

void Add(Plan* plan, Piece piece) { plan->pieces[plan->count++] = piece; }

Plan Unchanged(Text text) { return Plan{false, text.length, text.length, 0, {}}; }

}  // namespace

Plan PlanSetKey(Text text, const char* section, const char* key, const char* value) {
    Text sectionName = TrimmedName(section);
    Section found = FindSection(text, sectionName.bytes, sectionName.length);
    Plan plan = Unchanged(text);
    if (!key) {
        if (!found.found) return plan;
        plan.changes = true;
        plan.cutStart = found.headerStart;
        plan.cutEnd = found.end;
        return plan;
    }
    Text keyName = TrimmedName(key);
    Line line;
    bool keyFound = FindKey(text, found, keyName.bytes, keyName.length, &line);
    if (!value) {
        if (!keyFound) return plan;
        plan.changes = true;
        plan.cutStart = line.start;
        plan.cutEnd = line.next;
        return plan;
    }
    plan.changes = true;
    while (IsBlank(*value)) ++value;
    Piece valuePiece = {value, TextLength(value)};
    if (keyFound) {
        // The key keeps the spelling it has in the file.
        plan.cutStart = line.start;
        plan.cutEnd = line.end;
        Add(&plan, Piece{text.bytes + line.nameStart, line.nameEnd - line.nameStart});
        Add(&plan, Piece{"=", 1});
        Add(&plan, valuePiece);
        return plan;
    }
    if (found.found) {
        plan.cutStart = plan.cutEnd = found.insertAt;
        if (found.insertNeedsBreak) Add(&plan, kLineBreak);
    } else {
        char last = text.length ? text.bytes[text.length - 1] : '\n';
        if (!IsLineBreak(last)) Add(&plan, kLineBreak);
        Add(&plan, Piece{"[", 1});
        Add(&plan, Piece{sectionName.bytes, sectionName.length});
        Add(&plan, Piece{"]\r\n", 3});
    }
    Add(&plan, Piece{keyName.bytes, keyName.length});
    Add(&plan, Piece{"=", 1});
    Add(&plan, valuePiece);
    Add(&plan, kLineBreak);
    return plan;
}

Plan PlanReplaceSection(Text text, bool fileExists, const Section& section, Text header, const Piece* body,
                        size_t bodyCount) {
    Plan plan = Unchanged(text);
    plan.changes = true;
    if (section.found) {
        plan.cutStart = section.headerStart;
        plan.cutEnd = ReplacedSectionEnd(text, section);
    } else if (fileExists) {
        Add(&plan, kLineBreak);
    }
    Add(&plan, Piece{"[", 1});
    Add(&plan, Piece{header.bytes, header.length});
    Add(&plan, Piece{"]\r\n", 3});
    if (bodyCount > kMostBodyPieces) bodyCount = kMostBodyPieces;
    for (size_t i = 0; i < bodyCount; ++i) Add(&plan, body[i]);
    return plan;
}

}  // namespace profile

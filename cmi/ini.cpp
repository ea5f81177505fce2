#include "cmi/ini.h"

#include "cmi/boundary.h"
#include "platform/runtime/line_breaks.h"
#include "platform/runtime/profile_parser.h"
#include "runtime.h"
#include "runtime_files.h"
#include "target_lock.h"

namespace {

const DWORD kValueBufferSize = 65535;
// Room for the values a lesson reads (identifiers, names, paths, numbers).
const DWORD kShortValueSize = 512;
const size_t kSectionReadLimit = 30000;

// The markers that the section rewrite puts before a body line that some
// reader would take for more than a line of text (see EscapeBodyLine).
const char kMarker = '\\';
const char kCommentMarker = ';';

// White space as some reader skips it at the start of a line: besides space
// and tab, vertical tab, form feed, Ctrl-Z, the separators 0x1C-0x1F, and
// any byte of 0x80 and above, which covers the no-break space and the other
// spaces of Latin-1 and UTF-8. Escaping a line that no reader would take
// for white space costs one byte and reads back the same.
bool IsEscapeBlank(char c) {
    unsigned char u = static_cast<unsigned char>(c);
    return u == ' ' || u == '\t' || u == '\v' || u == '\f' || u == 0x1A || (u >= 0x1C && u <= 0x1F) || u >= 0x80;
}

// True for a line that is blank: nothing, or spaces and tabs only. Such
// lines at the start and the end of a body are layout, not data.
bool IsBlankLine(const char* line, size_t length) {
    for (size_t at = 0; at < length; ++at)
        if (!IsBlank(line[at])) return false;
    return true;
}

// The "\" form: markers, then white space, "[" or "=" (a section header, a
// continuation line or a key without a name to one reader or another), or,
// for the first and the last line of a body, nothing at all (a blank edge
// line, which readers drop as layout). Every line of this form gets one
// more marker in the file and loses one on the read.
bool HasMarkerForm(const char* line, size_t length, bool edge) {
    size_t at = 0;
    while (at < length && line[at] == kMarker) ++at;
    if (at == length) return edge;
    return IsEscapeBlank(line[at]) || line[at] == '[' || line[at] == '=';
}

// The ";" form, for PHP's parse_ini_string, which a ";" at the start of a
// line makes pass over it: after any ";" markers, a line that has the
// header form behind its "\" markers and white space (PHP refuses a "\"
// before a "["), a tab before blanks and a "[" (PHP starts a section there,
// behind a key without a value), or a quote after its first "=" or "["
// (PHP's normal scanner runs a quoted value on over the lines after it).
// With inside false the caller knows that the text holds no tab and no
// quote, and only the start of the line is looked at.
bool HasCommentMarkerForm(const char* line, size_t length, bool inside = true) {
    size_t at = 0;
    while (at < length && line[at] == kCommentMarker) ++at;
    size_t first = at;
    while (first < length && line[first] == kMarker) ++first;
    while (first < length && IsEscapeBlank(line[first])) ++first;
    if (first < length && line[first] == '[') return true;
    if (!inside) return false;
    bool valueStarted = false;
    for (; at < length; ++at) {
        char c = line[at];
        if (c == '\t') {
            size_t next = at + 1;
            while (next < length && IsBlank(line[next])) ++next;
            if (next < length && line[next] == '[') return true;
        } else if (c == '=' || c == '[') {
            valueStarted = true;
        } else if ((c == '"' || c == '\'') && valueStarted) {
            return true;
        }
    }
    return false;
}

// How many markers a stored line loses on the read: one ";" when it has the
// ";" form, then one "\" when what is left has the "\" form.
size_t EscapedPrefix(const char* line, size_t length, bool edge) {
    size_t skip = 0;
    if (length && line[0] == kCommentMarker && HasCommentMarkerForm(line, length)) skip = 1;
    if (skip < length && line[skip] == kMarker && HasMarkerForm(line + skip, length - skip, edge)) ++skip;
    return skip;
}

}  // namespace

HGLOBAL GetProfileText(const char* path, const char* section, const char* key) {
    // Most values are short: they are read into a small buffer on the stack
    // and copied into a block of their own length. Only a value that may
    // have been cut there is read again, into a block of the longest length
    // a value can have.
    char shortValue[kShortValueSize];
    DWORD length = GetPrivateProfileStringA(section, key, "", shortValue, kShortValueSize, path);
    if (length + 2 < kShortValueSize) return NewStringHandle(shortValue, TextLength(shortValue));

    // The read always ends the text with its NUL, so the block is not
    // zero-filled first.
    OwnedHandle block(HandleAllocUninitialised(kValueBufferSize));
    SIZE_T valueLength = 0;
    {
        HandleLockGuard value(block.get());
        if (!value) return nullptr;
        GetPrivateProfileStringA(section, key, "", value.get(), kValueBufferSize, path);
        valueLength = TextLength(value.get());
    }
    if (HGLOBAL shrunk = HandleReAlloc(block.get(), valueLength + 1)) {
        block.Reallocated(shrunk);
        return block.release();
    }
    // A block that cannot shrink still holds the value whole; the bytes
    // behind it are cleared, as in every other string handle.
    HandleLockGuard text(block.get());
    if (text) MemoryFill(text.get() + valueLength, 0, kValueBufferSize - valueLength);
    text.Unlock();
    return block.release();
}

BOOL PutProfileText(const char* path, const char* section, const char* key, const char* value, const TargetLock* held) {
    return ProfileSetKey(path, section, key, value, held) ? TRUE : FALSE;
}

void TrimLineEnd(char* text) {
    size_t length = TextLength(text);
    while (length && IsLineBreak(text[length - 1])) text[--length] = 0;
}

// The end of the lines of [begin, end) that the reading limit lets through:
// a line is taken while twice the length gathered before it (each line end
// counted as two) plus one stays within the limit. *cut tells whether lines
// were left out.
static size_t TakenBodyEnd(const char* bytes, size_t begin, size_t end, bool* cut) {
    *cut = false;
    // A short body never reaches the limit: counted as the limit counts
    // it, it is at most twice its bytes.
    if (end - begin <= (kSectionReadLimit - 1) / 4) return end;
    size_t gathered = 0;
    for (size_t p = begin; p < end;) {
        if (2 * gathered + 1 > kSectionReadLimit) {
            *cut = true;
            return p;
        }
        size_t lineEnd = TextLineEnd(bytes, p, end);
        gathered += lineEnd - p + 2;
        p = NextLineStart(bytes, lineEnd, end);
    }
    return end;
}

// The host form of the body lines in [begin, end), written to out (room
// for end - begin + 1 bytes); gives its length. Blank lines at the start
// and, unless the body was cut, at the end are layout and left out; the
// lines left are joined by CR, each without the markers of its escape; a
// NUL byte ends its line, as it would for the host.
static size_t BodyText(const char* bytes, size_t begin, size_t end, bool cut, char* out) {
    size_t first = begin;
    while (first < end) {
        size_t lineEnd = TextLineEnd(bytes, first, end);
        if (!IsBlankLine(bytes + first, lineEnd - first)) break;
        first = NextLineStart(bytes, lineEnd, end);
    }
    // The end of the last line that is not blank: found from the back, past
    // the blanks and line breaks that end the body.
    size_t last = end;
    while (last > first && (IsBlank(bytes[last - 1]) || IsLineBreak(bytes[last - 1]))) --last;
    if (last > first) last = TextLineEnd(bytes, last, end);
    size_t used = 0;
    // A NUL byte is looked for in each line only when the body holds one.
    const bool holdsNul = last > first && MemoryFindByte(bytes + first, 0, last - first);
    for (size_t p = first; p < last;) {
        size_t lineEnd = TextLineEnd(bytes, p, last);
        if (!holdsNul && bytes[p] != kMarker && bytes[p] != kCommentMarker) {
            // The common line, without markers or NUL bytes, is copied as
            // it is found.
            if (p != first) out[used++] = '\r';
            MemoryCopy(out + used, bytes + p, lineEnd - p);
            used += lineEnd - p;
            p = NextLineStart(bytes, lineEnd, last);
            continue;
        }
        const char* line = bytes + p;
        size_t length = lineEnd - p;
        bool edge = p == first || (lineEnd == last && !cut);
        if (length && (line[0] == kMarker || line[0] == kCommentMarker)) {
            size_t skip = EscapedPrefix(line, length, edge);
            line += skip;
            length -= skip;
        }
        if (holdsNul)
            if (const char* nul = MemoryFindByte(line, 0, length)) length = static_cast<size_t>(nul - line);
        if (p != first) out[used++] = '\r';
        MemoryCopy(out + used, line, length);
        used += length;
        p = NextLineStart(bytes, lineEnd, last);
    }
    return used;
}

HGLOBAL ReadSectionText(const char* path, const char* section) {
    if (!path || !*path) return nullptr;
    size_t size = 0;
    OwnedHandle file(FileReadWhole(path, &size));
    HandleLockGuard fileBytes(file.get());
    if (!fileBytes) return nullptr;
    const char* bytes = fileBytes.get();

    // The section is found by the parser's rules, as the writer finds the
    // section it replaces.
    profile::Text name = profile::TrimmedName(section);
    profile::Section found = profile::FindSection(profile::Text{bytes, size}, name.bytes, name.length);
    if (!found.found) return NewStringHandle("", 0);
    size_t begin = found.bodyStart;
    bool cut = false;
    size_t end = TakenBodyEnd(bytes, begin, found.end, &cut);
    // The text is never longer than the lines it comes from; the copy fills
    // the block up to its NUL, so it is not zero-filled first.
    OwnedHandle result(HandleAllocUninitialised(end - begin + 1));
    HandleLockGuard text(result.get());
    if (!text) return nullptr;
    text.get()[BodyText(bytes, begin, end, cut, text.get())] = 0;
    return result.release();
}

// The markers that one line of a body in file form gets: a ";" first when
// the line (with its "\") has the ";" form, and a "\" when the line has the
// "\" form. Gives their number and writes them to prefix.
static size_t EscapeBodyLine(const char* line, size_t length, bool edge, bool inside, char* prefix) {
    size_t count = 0;
    bool marker = HasMarkerForm(line, length, edge);
    // The "\" changes nothing that the ";" form looks at: the line's start
    // behind its markers, its tabs, quotes, "=" and "[".
    if (HasCommentMarkerForm(line, length, inside)) prefix[count++] = kCommentMarker;
    if (marker) prefix[count++] = kMarker;
    return count;
}

// True when a line that starts with c may have a form of the escape without
// being an edge line or holding a tab or a quote.
bool MayStartAForm(char c) { return c == kMarker || c == kCommentMarker || c == '[' || c == '=' || IsEscapeBlank(c); }

// The lines of a body in file form (CR LF or LF between them) with the
// markers of the escape, so that no line of it reads as a section header,
// a continuation or layout to any reader and the read can take the markers
// off again. Takes the body's handle: gives it back when no line needs a
// marker, else a new one with the old one freed; null when the body is
// null or memory fails.
static HGLOBAL EscapeBodyLines(HGLOBAL body) {
    OwnedHandle old(body);
    // The lines that get markers, remembered for the copy while they fit.
    struct Marked {
        size_t start;
        size_t count;
        char prefix[2];
    };
    const size_t kMarkedRoom = 64;
    Marked marked[kMarkedRoom];
    size_t markedCount = 0, count = 0, length = 0;
    bool inside = true;
    {
        HandleLockGuard text(old.get());
        if (!text) return nullptr;
        const char* bytes = text.get();
        length = TextLength(bytes);
        // Most texts hold no tab and no quote: then only the edge lines and
        // the lines that start with one of a few bytes can get a marker.
        inside = MemoryFindByte(bytes, '\t', length) || MemoryFindByte(bytes, '"', length) ||
                 MemoryFindByte(bytes, '\'', length);
        size_t lastStart = length;
        while (lastStart > 0 && bytes[lastStart - 1] != '\n') --lastStart;
        auto look = [&](size_t p) {
            if (p != 0 && p != lastStart && !inside && (p >= length || !MayStartAForm(bytes[p]))) return;
            const char* lineFeed = p < length ? MemoryFindByte(bytes + p, '\n', length - p) : nullptr;
            size_t lineEnd = lineFeed ? static_cast<size_t>(lineFeed - bytes) : length;
            if (lineFeed && lineEnd > p && bytes[lineEnd - 1] == '\r') --lineEnd;
            Marked mark;
            mark.start = p;
            mark.count = EscapeBodyLine(bytes + p, lineEnd - p, p == 0 || p == lastStart, inside, mark.prefix);
            if (!mark.count) return;
            count += mark.count;
            if (markedCount < kMarkedRoom) marked[markedCount] = mark;
            ++markedCount;
        };
        // The empty text has no lines; every other has one at 0 and one
        // after each LF (an empty one after a LF that ends it).
        if (length) look(0);
        size_t at = 0;
        for (; at + 8 <= length; at += 8)
            for (unsigned long long feeds = BytesEqualTo(bytes + at, '\n'); feeds; feeds &= feeds - 1)
                look(at + static_cast<size_t>(__builtin_ctzll(feeds)) / 8 + 1);
        for (; at < length; ++at)
            if (bytes[at] == '\n') look(at + 1);
    }
    if (!count) return old.release();

    OwnedHandle escaped(HandleAllocUninitialised(length + count + 1));
    HandleLockGuard text(old.get());
    HandleLockGuard out(escaped.get());
    if (!text || !out) return nullptr;
    const char* bytes = text.get();
    char* to = out.get();
    if (markedCount <= kMarkedRoom) {
        // The runs between the marked lines are copied whole.
        size_t copied = 0;
        for (size_t i = 0; i < markedCount; ++i) {
            MemoryCopy(to, bytes + copied, marked[i].start - copied);
            to += marked[i].start - copied;
            MemoryCopy(to, marked[i].prefix, marked[i].count);
            to += marked[i].count;
            copied = marked[i].start;
        }
        MemoryCopy(to, bytes + copied, length - copied + 1);
        return escaped.release();
    }
    for (size_t p = 0; p < length;) {
        const char* lineFeed = MemoryFindByte(bytes + p, '\n', length - p);
        size_t next = lineFeed ? static_cast<size_t>(lineFeed - bytes) + 1 : length;
        size_t lineEnd = lineFeed ? next - 1 : length;
        if (lineFeed && lineEnd > p && bytes[lineEnd - 1] == '\r') --lineEnd;
        bool edge = p == 0 || !lineFeed;
        to += EscapeBodyLine(bytes + p, lineEnd - p, edge, inside, to);
        MemoryCopy(to, bytes + p, next - p);
        to += next - p;
        if (lineFeed && next == length) to += EscapeBodyLine(bytes + next, 0, true, inside, to);
        p = next;
    }
    *to = 0;
    return escaped.release();
}

bool ReplaceSectionText(const char* path, const char* section, const char* text) {
    if (!path || !*path) return false;
    if (!section) section = "";
    OwnedHandle converted(EscapeBodyLines(ToFileLineBreaks(text)));
    HandleLockGuard body(converted.get());
    if (!body) return false;
    size_t bodyLength = TextLength(body.get());

    return ProfileReplaceSection(path, section, body.get(), bodyLength);
}

namespace {

// Room for the key lines of a section of about a hundred objectives; a
// larger section is read again into a larger block.
const DWORD kFirstKeyListSize = 16 * 1024;

}  // namespace

HGLOBAL GetProfileKeyList(const char* path, const char* section, size_t* length) {
    if (!path || !*path) return nullptr;
    for (DWORD size = kFirstKeyListSize;; size *= 4) {
        // The section read ends the list itself, and its readers stop there.
        OwnedHandle block(HandleAllocUninitialised(size));
        DWORD count;
        {
            HandleLockGuard list(block.get());
            if (!list) return nullptr;
            count = GetPrivateProfileSectionA(section, list.get(), size, path);
        }
        // A list that does not fit comes back cut, counting size - 2.
        if (count + 2 < size) {
            if (count == 0 && !FileStatus(path, nullptr)) return nullptr;
            if (length) *length = count;
            return block.release();
        }
        if (size > 0x7FFFFFFF / 4) return nullptr;
    }
}

bool NextProfileKey(const char** cursor, ProfileKey* key) {
    const char* entry = *cursor;
    if (!entry || !*entry) return false;
    size_t length = TextLength(entry);
    *cursor = entry + length + 1;
    const char* equals = MemoryFindByte(entry, '=', length);
    key->name = entry;
    key->nameLength = equals ? static_cast<size_t>(equals - entry) : length;
    key->value = equals ? equals + 1 : nullptr;
    key->valueLength = equals ? length - key->nameLength - 1 : 0;
    if (key->valueLength >= 2) {
        char first = key->value[0];
        if ((first == '"' || first == '\'') && key->value[key->valueLength - 1] == first) {
            ++key->value;
            key->valueLength -= 2;
        }
    }
    return true;
}

#include "cmi/ini.h"

#include "cmi/boundary.h"
#include "runtime.h"

namespace {

const DWORD kValueBufferSize = 65535;
// Room for the values a lesson reads (identifiers, names, paths, numbers).
const DWORD kShortValueSize = 512;
const size_t kSectionReadLimit = 30000;

// The marker that the section rewrite puts before a body line that would
// otherwise read as a section header.
const char kMarker = '\\';

bool IsLineBreak(char c) { return c == '\r' || c == '\n'; }

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

// What may stand between the markers and the "[" of a line that gets
// escaped: besides space and tab, every byte that some reader skips as
// white space before a header (vertical tab, form feed, Ctrl-Z, the
// separators 0x1C-0x1F, and any byte of 0x80 and above, which covers the
// no-break space and the other spaces of Latin-1 and UTF-8). Escaping a
// line that no reader would take for a header costs one byte and reads back
// the same.
bool IsEscapeBlank(char c) {
    unsigned char u = static_cast<unsigned char>(c);
    return u == ' ' || u == '\t' || u == '\v' || u == '\f' || u == 0x1A || (u >= 0x1C && u <= 0x1F) || u >= 0x80;
}

// Where the next line starts after a line ending at end: one CR LF, one CR
// or one LF is one line break.
size_t NextLine(const char* bytes, size_t end, size_t size) {
    if (end >= size) return size;
    if (bytes[end] == '\r' && end + 1 < size && bytes[end + 1] == '\n') return end + 2;
    return end + 1;
}

// True when the line is markers, then blanks, then "[" (and anything after
// it). Without markers that is a section header to every reader that skips
// blanks; with markers it is a body line that the section rewrite escaped.
bool HasHeaderForm(const char* line, size_t length) {
    size_t at = 0;
    while (at < length && line[at] == kMarker) ++at;
    while (at < length && IsEscapeBlank(line[at])) ++at;
    return at < length && line[at] == '[';
}

// The start of the line that holds the "[" at bracket when only markers and
// then blanks stand before it on its line, that is when the line has the
// header form; otherwise size, which no line starts at.
size_t HeaderFormLineStart(const char* bytes, size_t bracket, size_t size) {
    size_t start = bracket;
    while (start > 0 && IsEscapeBlank(bytes[start - 1])) --start;
    while (start > 0 && bytes[start - 1] == kMarker) --start;
    return start == 0 || IsLineBreak(bytes[start - 1]) ? start : size;
}

// True when the "[" at bracket starts the header of the section: blanks
// before it on its line, then the name (ASCII case ignored) between blanks,
// then the line's last "]". These are the profile parser's rules.
bool IsHeaderOf(const char* bytes, size_t bracket, size_t size, const char* section, size_t sectionLength) {
    size_t start = bracket;
    while (start > 0 && IsBlank(bytes[start - 1])) --start;
    if (start > 0 && !IsLineBreak(bytes[start - 1])) return false;
    size_t at = bracket + 1;
    while (at < size && IsBlank(bytes[at])) ++at;
    if (size - at < sectionLength || !TextEqualNoCaseN(bytes + at, section, sectionLength)) return false;
    at += sectionLength;
    while (at < size && IsBlank(bytes[at])) ++at;
    if (at >= size || bytes[at] != ']') return false;
    size_t end = TextLineEnd(bytes, at, size);
    return !MemoryFindByte(bytes + at + 1, ']', end - at - 1);
}

// Where the body of the first section of that name starts (the line after
// its header), or size + 1 when the file lacks it. Only a "[" can start a
// header, so the search jumps from one to the next.
size_t FindBodyStart(const char* bytes, size_t size, const char* section) {
    size_t sectionLength = TextLength(section);
    const char* end = bytes + size;
    for (const char* bracket = MemoryFindByte(bytes, '[', size); bracket;
         bracket = MemoryFindByte(bracket + 1, '[', end - bracket - 1)) {
        size_t p = static_cast<size_t>(bracket - bytes);
        if (IsHeaderOf(bytes, p, size, section, sectionLength)) return NextLine(bytes, TextLineEnd(bytes, p, size), size);
    }
    return size + 1;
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
    HGLOBAL block = HandleAllocUninitialised(kValueBufferSize);
    char* value = static_cast<char*>(HandleLock(block));
    if (!value) {
        HandleFree(block);
        return nullptr;
    }
    GetPrivateProfileStringA(section, key, "", value, kValueBufferSize, path);
    SIZE_T valueLength = TextLength(value);
    HandleUnlock(block);
    HGLOBAL shrunk = HandleReAlloc(block, valueLength + 1);
    if (shrunk) return shrunk;
    // A block that cannot shrink still holds the value whole; the bytes
    // behind it are cleared, as in every other string handle.
    if (char* text = static_cast<char*>(HandleLock(block))) {
        MemoryFill(text + valueLength, 0, kValueBufferSize - valueLength);
        HandleUnlock(block);
    }
    return block;
}

BOOL PutProfileText(const char* path, const char* section, const char* key, const char* value,
                    const TargetLock* held) {
    return ProfileSetKey(path, section, key, value, held) ? TRUE : FALSE;
}

void TrimLineEnd(char* text) {
    size_t length = TextLength(text);
    while (length && IsLineBreak(text[length - 1])) text[--length] = 0;
}

// Walks the body lines from begin up to the next header line (one whose
// first non-blank byte is "[", as Windows reads it) or the reading limit,
// and gives the length of the body in host form; with out, writes it there
// too. A line that the section rewrite escaped loses its first marker.
static size_t GatherSectionBody(const char* bytes, size_t size, size_t begin, char* out) {
    size_t used = 0;      // host-form length so far
    size_t gathered = 0;  // the text's length so far, each line end counted as CR LF
    bool anyLine = false;
    for (size_t p = begin; p < size;) {
        size_t end = TextLineEnd(bytes, p, size);
        const char* line = bytes + p;
        size_t length = end - p;
        size_t first = 0;
        while (first < length && IsBlank(line[first])) ++first;
        if (first < length && line[first] == '[') {
            if (anyLine) --used;  // the last body line keeps no CR
            break;
        }
        if (2 * gathered + 1 > kSectionReadLimit) break;
        if (length && line[0] == kMarker && HasHeaderForm(line, length)) {
            ++line;
            --length;
        }
        gathered += length + 2;
        // A NUL byte inside the line ends it, as it would for the host.
        if (const char* nul = MemoryFindByte(line, 0, length)) length = static_cast<size_t>(nul - line);
        if (out) {
            MemoryCopy(out + used, line, length);
            out[used + length] = '\r';
        }
        used += length + 1;
        anyLine = true;
        p = NextLine(bytes, end, size);
    }
    return used;
}

// The start of the first header line at or after begin (a line whose first
// non-blank byte is "["), or size. begin is the start of a line.
static size_t NextHeaderLine(const char* bytes, size_t size, size_t begin) {
    const char* end = bytes + size;
    for (const char* bracket = MemoryFindByte(bytes + begin, '[', size - begin); bracket;
         bracket = MemoryFindByte(bracket + 1, '[', end - bracket - 1)) {
        size_t start = static_cast<size_t>(bracket - bytes);
        while (start > begin && IsBlank(bytes[start - 1])) --start;
        if (start == begin || IsLineBreak(bytes[start - 1])) return start;
    }
    return size;
}

// A body that is short enough never reaches the reading limit: its host
// form, counted as the limit counts it, is at most twice its bytes.
const size_t kShortBodySpan = (kSectionReadLimit - 1) / 4;

// The host form of the body lines in [begin, end) of a short body without
// NUL bytes, written to out (room for end - begin + 1 bytes); gives its
// length. The same text as GatherSectionBody, made in runs from one LF to
// the next instead of line by line.
static size_t ShortSectionBody(const char* bytes, size_t begin, size_t end, bool atHeader, char* out) {
    size_t used = 0;
    for (size_t from = begin; from < end;) {
        const char* lineFeed = MemoryFindByte(bytes + from, '\n', end - from);
        size_t stop = lineFeed ? static_cast<size_t>(lineFeed - bytes) : end;
        MemoryCopy(out + used, bytes + from, stop - from);
        used += stop - from;
        // A CR LF keeps its CR; a lone LF becomes one. A lone CR is already
        // the host's line break.
        if (lineFeed && !(stop > from && bytes[stop - 1] == '\r')) out[used++] = '\r';
        from = lineFeed ? stop + 1 : end;
    }
    if (atHeader) {
        if (used) --used;  // the line break before the next header
    } else if (used && out[used - 1] != '\r') {
        out[used++] = '\r';
    }
    // Every line of the body that has the header form was escaped (without a
    // marker it would have been the header that ends the body): drop one
    // marker from each, moving the text between them left.
    size_t kept = 0, copied = 0;
    const char* last = out + used;
    for (const char* bracket = MemoryFindByte(out, '[', used); bracket;
         bracket = MemoryFindByte(bracket + 1, '[', last - bracket - 1)) {
        size_t start = HeaderFormLineStart(out, static_cast<size_t>(bracket - out), used);
        if (start >= used || out[start] != kMarker) continue;
        MemoryMove(out + kept, out + copied, start - copied);
        kept += start - copied;
        copied = start + 1;
    }
    MemoryMove(out + kept, out + copied, used - copied);
    return kept + used - copied;
}

HGLOBAL ReadSectionText(const char* path, const char* section) {
    if (!path || !*path) return nullptr;
    size_t size = 0;
    OwnedHandle file(FileReadWhole(path, &size));
    HandleLockGuard fileBytes(file.get());
    if (!fileBytes) return nullptr;
    const char* bytes = fileBytes.get();

    size_t begin = FindBodyStart(bytes, size, section);
    if (begin > size) return NewStringHandle("", 0);
    size_t end = NextHeaderLine(bytes, size, begin);
    if (end - begin <= kShortBodySpan && !MemoryFindByte(bytes + begin, 0, end - begin)) {
        OwnedHandle result(HandleAlloc(end - begin + 2));
        HandleLockGuard text(result.get());
        if (!text) return nullptr;
        text.get()[ShortSectionBody(bytes, begin, end, end < size, text.get())] = 0;
        return result.release();
    }
    // A long body: one walk measures it and a second one copies it, so that
    // the result is never larger than the body. The copy fills the block to
    // its NUL, so it is not zero-filled first.
    size_t length = GatherSectionBody(bytes, size, begin, nullptr);
    OwnedHandle result(HandleAllocUninitialised(length + 1));
    HandleLockGuard text(result.get());
    if (!text) return nullptr;
    GatherSectionBody(bytes, size, begin, text.get());
    text.get()[length] = 0;
    return result.release();
}

// Puts one marker before every line of a body in file form that has the
// header form (markers, then blanks, then "["), so that no line of it reads
// as a section header and the reader can take the marker off again; every
// other line stays as it is. Takes the body's handle: gives it back when no
// line needs a marker, else a new one with the old one freed; null when the
// body is null or memory fails.
static HGLOBAL EscapeHeaderLikeLines(HGLOBAL body) {
    OwnedHandle old(body);
    size_t count = 0, length = 0;
    {
        HandleLockGuard text(old.get());
        if (!text) return nullptr;
        const char* bytes = text.get();
        length = TextLength(bytes);
        const char* end = bytes + length;
        for (const char* bracket = MemoryFindByte(bytes, '[', length); bracket;
             bracket = MemoryFindByte(bracket + 1, '[', end - bracket - 1))
            count += HeaderFormLineStart(bytes, static_cast<size_t>(bracket - bytes), length) < length;
    }
    if (!count) return old.release();

    OwnedHandle escaped(HandleAllocUninitialised(length + count + 1));
    HandleLockGuard text(old.get());
    HandleLockGuard out(escaped.get());
    if (!text || !out) return nullptr;
    const char* bytes = text.get();
    const char* end = bytes + length;
    size_t copied = 0, used = 0;
    for (const char* bracket = MemoryFindByte(bytes, '[', length); bracket;
         bracket = MemoryFindByte(bracket + 1, '[', end - bracket - 1)) {
        size_t start = HeaderFormLineStart(bytes, static_cast<size_t>(bracket - bytes), length);
        if (start >= length) continue;
        MemoryCopy(out.get() + used, bytes + copied, start - copied);
        used += start - copied;
        out.get()[used++] = kMarker;
        copied = start;
    }
    MemoryCopy(out.get() + used, bytes + copied, length - copied + 1);
    return escaped.release();
}

bool ReplaceSectionText(const char* path, const char* section, const char* text) {
    if (!path || !*path) return false;
    if (!section) section = "";
    OwnedHandle converted(EscapeHeaderLikeLines(ToFileLineBreaks(text)));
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

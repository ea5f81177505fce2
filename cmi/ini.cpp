#include "cmi/ini.h"

#include "cmi/boundary.h"
#include "runtime.h"

namespace {

const DWORD kValueBufferSize = 65535;
const size_t kSectionReadLimit = 30000;

bool IsLineBreak(char c) { return c == '\r' || c == '\n'; }

// The end of the line that starts at begin: the first CR or LF, or the end.
size_t LineEnd(const char* bytes, size_t begin, size_t size) {
    while (begin < size && !IsLineBreak(bytes[begin])) ++begin;
    return begin;
}

// Where the next line starts after a line ending at end: one CR LF, one CR
// or one LF is one line break.
size_t NextLine(const char* bytes, size_t end, size_t size) {
    if (end >= size) return size;
    if (bytes[end] == '\r' && end + 1 < size && bytes[end + 1] == '\n') return end + 2;
    return end + 1;
}

// True when the line starts with "[" + section + "]", ignoring case.
bool StartsWithHeader(const char* line, size_t length, const char* section, size_t sectionLength) {
    return length >= sectionLength + 2 && line[0] == '[' && TextEqualNoCaseN(line + 1, section, sectionLength) &&
           line[sectionLength + 1] == ']';
}

}  // namespace

HGLOBAL GetProfileText(const char* path, const char* section, const char* key) {
    HGLOBAL block = HandleAlloc(kValueBufferSize);
    char* value = static_cast<char*>(HandleLock(block));
    if (!value) {
        HandleFree(block);
        return nullptr;
    }
    GetPrivateProfileStringA(section, key, "", value, kValueBufferSize, path);
    SIZE_T length = TextLength(value);
    HandleUnlock(block);
    // A block that cannot shrink still holds the value whole.
    HGLOBAL shrunk = HandleReAlloc(block, length + 1);
    return shrunk ? shrunk : block;
}

BOOL PutProfileText(const char* path, const char* section, const char* key, const char* value) {
    return ProfileSetKey(path, section, key, value) ? TRUE : FALSE;
}

void TrimLineEnd(char* text) {
    size_t length = TextLength(text);
    while (length && IsLineBreak(text[length - 1])) text[--length] = 0;
}

// Gathers the body in host form into out, which has room for size + 2 bytes,
// and gives its length.
static size_t GatherSectionBody(const char* bytes, size_t size, const char* section, char* out) {
    size_t sectionLength = TextLength(section);
    size_t used = 0;       // host-form length written so far
    size_t gathered = 0;   // length the body has in file form, each line end counted as CR LF
    size_t lastBreak = 0;  // where the CR behind the last body line stands
    bool haveBreak = false;
    bool found = false;
    for (size_t begin = 0; begin < size;) {
        size_t end = LineEnd(bytes, begin, size);
        size_t next = NextLine(bytes, end, size);
        const char* line = bytes + begin;
        size_t length = end - begin;
        if (!found) {
            // A header line is never part of the body.
            found = StartsWithHeader(line, length, section, sectionLength);
        } else if (length && line[0] == '[') {
            if (haveBreak) used = lastBreak;  // the last body line keeps no CR
            break;
        } else {
            if (2 * gathered + 1 > kSectionReadLimit) break;
            // The line with its own line break, which TrimLineEnd clears; a
            // NUL byte inside the line ends it, as it would for the host.
            MemoryCopy(out + used, line, next - begin);
            out[used + (next - begin)] = 0;
            TrimLineEnd(out + used);
            used += TextLength(out + used);
            lastBreak = used;
            haveBreak = true;
            out[used++] = '\r';
            gathered += length + 2;
        }
        begin = next;
    }
    out[used] = 0;
    return used;
}

HGLOBAL ReadSectionText(const char* path, const char* section) {
    if (!path || !*path) return nullptr;
    size_t size = 0;
    OwnedHandle file(FileReadWhole(path, &size));
    HandleLockGuard fileBytes(file.get());
    if (!fileBytes) return nullptr;

    // The host form of a body is never longer than its file form plus the
    // one CR added behind a last line that has no line break.
    OwnedHandle result(HandleAlloc(size + 2));
    size_t used;
    {
        HandleLockGuard text(result.get());
        if (!text) return nullptr;
        used = GatherSectionBody(fileBytes.get(), size, section, text.get());
    }
    HGLOBAL shrunk = HandleReAlloc(result.get(), used + 1);
    if (shrunk) {
        result.release();
        return shrunk;
    }
    return result.release();
}

void ReplaceSectionText(const char* path, const char* section, const char* text) {
    if (!path || !*path) return;
    if (!section) section = "";
    OwnedHandle converted(ToFileLineBreaks(text));
    HandleLockGuard body(converted.get());
    if (!body) return;
    size_t bodyLength = TextLength(body.get());

    ProfileReplaceSection(path, section, body.get(), bodyLength);
}

namespace {

// Room for the key lines of a section of about a hundred objectives; a
// larger section is read again into a larger block.
const DWORD kFirstKeyListSize = 16 * 1024;

}  // namespace

HGLOBAL GetProfileKeyList(const char* path, const char* section) {
    if (!path || !*path) return nullptr;
    for (DWORD size = kFirstKeyListSize;; size *= 4) {
        OwnedHandle block(HandleAlloc(size));
        DWORD count;
        {
            HandleLockGuard list(block.get());
            if (!list) return nullptr;
            count = GetPrivateProfileSectionA(section, list.get(), size, path);
        }
        // A list that does not fit comes back cut, counting size - 2.
        if (count + 2 < size) {
            if (count == 0 && !FileStatus(path, nullptr)) return nullptr;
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

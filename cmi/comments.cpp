#include "cmi/comments.h"

#include "cmi/boundary.h"
#include "cmi/ini.h"
#include "cmi/locator.h"
#include "runtime.h"

namespace {

const char kCommentsSection[] = "comments";

// Room for "<", a signed 32-bit number and ">".
const size_t kFrameNumberSize = 16;

bool IsLineBreak(char c) { return c == '\r' || c == '\n'; }

// What the section holds as the text to rewrite it from: the bytes between
// its header line and the line break before the next header, as they stand
// (CR LF kept as CR LF), so that every record already stored goes back
// unchanged however long the section is. A body that runs to the end of the
// file gets a CR behind its last line, as a body read line by line would.
struct SectionBody {
    bool fileRead;  // false when the file could not be read
    HGLOBAL text;   // the body; the empty text without the section; null when memory fails
};

// The first line that is the section's header: "[" at the start of the file
// or after a line break, the name in any case, "]". Gives the offset where
// the body starts (after the header line's break), or size + 1 when absent.
size_t FindBodyStart(const char* bytes, size_t size, const char* section) {
    size_t sectionLength = TextLength(section);
    const char* end = bytes + size;
    for (const char* bracket = MemoryFindByte(bytes, '[', size); bracket;
         bracket = MemoryFindByte(bracket + 1, '[', end - bracket - 1)) {
        size_t p = static_cast<size_t>(bracket - bytes);
        if (p > 0 && !IsLineBreak(bytes[p - 1])) continue;
        if (p + 1 + sectionLength >= size || !TextEqualNoCaseN(bytes + p + 1, section, sectionLength) ||
            bytes[p + 1 + sectionLength] != ']')
            continue;
        size_t q = p + 1 + sectionLength;
        while (q < size && !IsLineBreak(bytes[q])) ++q;
        if (q < size && bytes[q] == '\r' && q + 1 < size && bytes[q + 1] == '\n') return q + 2;
        return q < size ? q + 1 : q;
    }
    return size + 1;
}

// Where the body ends: at the line break before the next header, or at the
// end of the file. *atEnd tells which.
size_t FindBodyEnd(const char* bytes, size_t size, size_t begin, bool* atEnd) {
    const char* end = bytes + size;
    for (const char* bracket = MemoryFindByte(bytes + begin, '[', size - begin); bracket;
         bracket = MemoryFindByte(bracket + 1, '[', end - bracket - 1)) {
        size_t p = static_cast<size_t>(bracket - bytes);
        if (p > 0 && IsLineBreak(bytes[p - 1])) {
            *atEnd = false;
            // A body that is not empty stops before the break that ends its
            // last line; that break stays in front of the next header.
            if (p - 1 < begin) return begin;
            return (bytes[p - 1] == '\n' && p >= 2 && p - 2 >= begin && bytes[p - 2] == '\r') ? p - 2 : p - 1;
        }
    }
    *atEnd = true;
    return size;
}

SectionBody ReadWholeSectionBody(const char* path, const char* section) {
    SectionBody result{false, nullptr};
    size_t size = 0;
    OwnedHandle file(FileReadWhole(path, &size));
    HandleLockGuard bytes(file.get());
    if (!bytes) return result;
    result.fileRead = true;

    size_t begin = FindBodyStart(bytes.get(), size, section);
    if (begin > size) {
        result.text = NewStringHandle("", 0);
        return result;
    }
    bool atEnd = false;
    size_t end = FindBodyEnd(bytes.get(), size, begin, &atEnd);
    bool closeLastLine = atEnd && end > begin && !IsLineBreak(bytes.get()[end - 1]);

    OwnedHandle body(HandleAlloc(end - begin + 2));
    HandleLockGuard out(body.get());
    if (!out) return result;
    size_t used = 0;
    // A NUL byte cannot travel in a text; it is left out rather than ending
    // the body there and losing every record after it.
    for (size_t p = begin; p < end;) {
        const char* nul = MemoryFindByte(bytes.get() + p, 0, end - p);
        size_t runEnd = nul ? static_cast<size_t>(nul - bytes.get()) : end;
        MemoryCopy(out.get() + used, bytes.get() + p, runEnd - p);
        used += runEnd - p;
        p = nul ? runEnd + 1 : end;
    }
    if (closeLastLine) out.get()[used++] = '\r';
    out.get()[used] = 0;
    result.text = body.release();
    return result;
}

}  // namespace

HGLOBAL CommentRecord(LONG index, const char* comment) {
    size_t breaks = 0, length = 0;
    for (const char* p = comment; p && *p; ++p, ++length) breaks += *p == '\r';
    // Every CR grows to four characters; LFs only shrink the record.
    OwnedHandle record(HandleAlloc(2 * kFrameNumberSize + 4 + length + 3 * breaks + 1));
    HandleLockGuard out(record.get());
    if (!out) return nullptr;
    char* p = out.get();
    p += FormatText(p, kFrameNumberSize, "<%ld>", static_cast<long>(index));
    for (const char* c = comment; c && *c; ++c) {
        if (*c == '\r') {
            MemoryCopy(p, "<cr>", 4);
            p += 4;
        } else if (*c != '\n') {
            *p++ = *c;
        }
    }
    FormatText(p, kFrameNumberSize, "<e.%ld>", static_cast<long>(index));
    return record.release();
}

LIBRARY_EXPORT void WINAPI VNAddComment(LONG index, const char* comment) {
    OwnedHandle record(CommentRecord(index, comment));
    HandleLockGuard recordText(record.get());
    if (!recordText) return;
    OwnedHandle outputPath(GetCmiValue("Core", "Output_file"));
    HandleLockGuard path(outputPath.get());
    if (!path) return;
    if (!path.get()[0]) return;  // no output file: nothing is written anywhere

    SectionBody old = ReadWholeSectionBody(path.get(), kCommentsSection);
    OwnedHandle oldBody(old.text);
    unsigned long long existingSize = 0;
    if (!old.fileRead && FileStatus(path.get(), &existingSize)) {
        // The file is there but could not be read: rewriting the section
        // from nothing would lose the records it holds.
        return;
    }
    if (old.fileRead && !old.text) return;  // memory failed

    size_t recordLength = TextLength(recordText.get());
    HandleLockGuard oldText(oldBody.get());
    if (oldBody.get() && !oldText) return;  // the stored records cannot be read: keep them
    size_t oldLength = oldText ? TextLength(oldText.get()) : 0;
    OwnedHandle newBody(HandleAlloc(oldLength + 1 + recordLength + 1));
    HandleLockGuard text(newBody.get());
    if (!text) return;
    size_t used = 0;
    if (oldText) {
        // The old body, then one CR, then the record.
        MemoryCopy(text.get(), oldText.get(), oldLength);
        used = oldLength;
        text.get()[used++] = '\r';
    }
    MemoryCopy(text.get() + used, recordText.get(), recordLength + 1);
    ReplaceSectionText(path.get(), kCommentsSection, text.get());
}

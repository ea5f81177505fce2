#include "cmi/comments.h"

#include "cmi/boundary.h"
#include "cmi/ini.h"
#include "cmi/locator.h"
#include "platform/runtime/profile_parser.h"
#include "runtime.h"

namespace {

const char kCommentsSection[] = "comments";

// Room for "<", a signed 32-bit number and ">".
const size_t kFrameNumberSize = 16;

bool IsLineBreak(char c) { return c == '\r' || c == '\n'; }

// Where the section "comments" lies in the file, found by the profile
// parser's rules as the writer finds a section it replaces: its header line
// runs from cut to begin, its body from begin to end, which is the line
// break before the next header line or the end of the file. What follows
// the section is kept from rest on. Without the section, cut and rest are
// the end of the file.
struct CommentsSpan {
    bool found;
    size_t cut, begin, end, rest;
    bool atEnd;  // no header line follows the body
};

CommentsSpan FindComments(const char* bytes, size_t size) {
    profile::Text text = {bytes, size};
    profile::Section section = profile::FindSection(text, kCommentsSection, sizeof kCommentsSection - 1);
    CommentsSpan span{section.found, size, size, size, size, true};
    if (!section.found) return span;
    span.cut = section.headerStart;
    size_t position = section.headerStart;
    profile::Line header;
    profile::NextLine(text, &position, &header);
    span.begin = header.next;
    span.atEnd = section.end >= size;
    span.rest = section.end;
    if (!span.atEnd) {
        // The line break that ends the body's last line (of an empty body,
        // the header's own) stays in front of the next header.
        --span.rest;
        if (bytes[span.rest] == '\n' && span.rest > span.cut && bytes[span.rest - 1] == '\r') --span.rest;
    }
    span.end = span.rest > span.begin ? span.rest : span.begin;
    return span;
}

// True when the stored body goes back as it stands: no NUL byte, and an LF
// behind every CR. A body our own writes made is always so.
bool GoesBackAsItStands(const char* body, size_t length) {
    if (MemoryFindByte(body, 0, length)) return false;
    const char* end = body + length;
    for (const char* cr = MemoryFindByte(body, '\r', length); cr; cr = MemoryFindByte(cr + 2, '\r', end - cr - 2))
        if (cr + 1 == end || cr[1] != '\n') return false;
    return true;
}

// Copies any other body as the section is written back: a NUL byte cannot
// travel in a text and is left out (rather than ending the body there and
// losing every record after it), and a CR that no LF follows gets one, so
// that every line ends with CR LF. A CR at the very end of the body is
// followed by the CR in front of the new record, not by an LF. Without out
// it only counts. Gives the length.
size_t CopyConvertedBody(const char* body, size_t length, char* out) {
    size_t used = 0;
    for (size_t i = 0; i < length; ++i) {
        if (body[i] == 0) continue;
        if (out) out[used] = body[i];
        ++used;
        if (body[i] != '\r') continue;
        size_t next = i + 1;
        while (next < length && body[next] == 0) ++next;
        if (next == length || body[next] != '\n') {
            if (out) out[used] = '\n';
            ++used;
        }
    }
    return used;
}

// Appends bytes to a block being filled.
struct Writer {
    char* out;
    size_t used;
    void Put(const char* bytes, size_t count) {
        MemoryCopy(out + used, bytes, count);
        used += count;
    }
};

const char kHeaderLine[] = "[comments]\r\n";

// The new content of a file that has none yet: the header and the record.
// False when it could not be written.
bool WriteNewFile(const char* path, const char* record, size_t recordLength, const TargetLock& lock) {
    const size_t headerLength = sizeof kHeaderLine - 1;
    OwnedHandle content(HandleAllocUninitialised(headerLength + recordLength));
    HandleLockGuard bytes(content.get());
    if (!bytes) return false;
    Writer writer{bytes.get(), 0};
    writer.Put(kHeaderLine, headerLength);
    writer.Put(record, recordLength);
    return FileReplaceContent(path, bytes.get(), writer.used, &lock);
}

// The trace line of a record written, or not, to the file.
void TraceRecord(const ExportedCall& call, bool written, const char* record, const char* path) {
    DWORD error = GetLastError();
    if (!call.on()) return;
    char quoted[kTraceQuotedSize];
    if (written)
        TraceLine("VNINT32: [%s] record %s written to %s", kCommentsSection, TraceQuoted(record, quoted), path);
    else
        TraceLine("VNINT32: [%s] record %s not written to %s: %s", kCommentsSection, TraceQuoted(record, quoted), path,
                  WriteFailureCause(error));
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

// The file is read once and written once, both under one hold of the
// file's lock, so that no record another writer adds meanwhile is lost:
// the bytes before the section and from the next header on are kept as
// they are, and the section becomes its header line, its stored records
// and the new record behind them. The record starts with "<", so it never
// reads as a header line.
LIBRARY_EXPORT void WINAPI VNAddComment(LONG index, const char* comment) {
    ExportedCall call("VNAddComment", index, comment);
    OwnedHandle record(CommentRecord(index, comment));
    HandleLockGuard recordText(record.get());
    if (!recordText) return;
    OwnedHandle outputPath(GetCmiValue("Core", "Output_file"));
    HandleLockGuard path(outputPath.get());
    if (!path) return;
    if (!path.get()[0]) {
        // No output file: nothing is written anywhere.
        if (call.on()) TraceLine("VNINT32: [%s] record not written: no output file named", kCommentsSection);
        return;
    }
    size_t recordLength = TextLength(recordText.get());

    TargetLock lock(path.get());
    if (!lock.Held()) {
        TraceRecord(call, false, recordText.get(), path.get());
        return;
    }
    size_t size = 0;
    OwnedHandle file(FileReadWhole(path.get(), &size));
    if (!file.get()) {
        // A file that is there but cannot be read keeps the records it
        // holds; only a missing one is created.
        if (!FileStatus(path.get(), nullptr)) {
            bool written = WriteNewFile(path.get(), recordText.get(), recordLength, lock);
            TraceRecord(call, written, recordText.get(), path.get());
        } else if (call.on()) {
            TraceLine("VNINT32: [%s] record not written: %s cannot be read", kCommentsSection, path.get());
        }
        return;
    }
    HandleLockGuard old(file.get());
    if (!old) return;
    CommentsSpan span = FindComments(old.get(), size);

    // The stored body, the CR that closes a last line at the end of the
    // file, then the one line break in front of the record.
    const char* body = old.get() + span.begin;
    size_t bodyLength = span.found ? span.end - span.begin : 0;
    bool closeLastLine = span.found && span.atEnd && bodyLength && !IsLineBreak(body[bodyLength - 1]);
    size_t headerLength = sizeof kHeaderLine - 1;
    bool asItStands = GoesBackAsItStands(body, bodyLength);
    size_t bodyOut = asItStands ? bodyLength : CopyConvertedBody(body, bodyLength, nullptr);
    size_t total = span.cut + (span.found ? 0 : 2) + headerLength + bodyOut +
                   (closeLastLine ? 2 : 0) + 2 + recordLength + (size - span.rest);
    OwnedHandle content(HandleAllocUninitialised(total));
    HandleLockGuard bytes(content.get());
    if (!bytes) return;
    Writer writer{bytes.get(), 0};
    writer.Put(old.get(), span.cut);
    if (!span.found) writer.Put("\r\n", 2);
    writer.Put(kHeaderLine, headerLength);
    if (asItStands) writer.Put(body, bodyLength);
    else writer.used += CopyConvertedBody(body, bodyLength, writer.out + writer.used);
    if (closeLastLine) writer.Put("\r\n", 2);
    writer.Put("\r\n", 2);
    writer.Put(recordText.get(), recordLength);
    writer.Put(old.get() + span.rest, size - span.rest);
    bool written = FileReplaceContent(path.get(), bytes.get(), writer.used, &lock);
    TraceRecord(call, written, recordText.get(), path.get());
}

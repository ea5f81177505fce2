#include "cmi/comments.h"

#include "cmi/boundary.h"
#include "cmi/ini.h"
#include "cmi/locator.h"
#include "platform/runtime/profile_parser.h"
#include "runtime.h"
#include "runtime_files.h"
#include "target_lock.h"

namespace {

const char kCommentsSection[] = "comments";

// Room for "<", a signed 32-bit number and ">".
const size_t kFrameNumberSize = 16;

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

namespace {

// What the comments' section edit needs across its calls: the record, and
// the stored body converted where it does not go back as it stands (the
// block's owner before its lock, so that it is freed unlocked).
struct CommentEdit {
    const char* record;
    size_t recordLength;
    bool asked = false;
    OwnedHandle converted;
    LockedBlock<char> convertedBytes{nullptr};
};

// The section's new body: the stored one, the CR LF that closes a last
// line at the end of the file, then the one line break in front of the
// record, and the record.
bool AddRecord(const profile::Text& text, bool exists, const profile::Section& section, profile::Piece* pieces,
               size_t* count, void* context) {
    CommentEdit* edit = static_cast<CommentEdit*>(context);
    edit->asked = true;
    size_t rest = profile::ReplacedSectionEnd(text, section);
    const char* body = text.bytes + section.bodyStart;
    size_t bodyLength = section.found && rest > section.bodyStart ? rest - section.bodyStart : 0;
    bool closeLastLine =
        section.found && section.end >= text.length && bodyLength && !IsLineBreak(body[bodyLength - 1]);
    if (!GoesBackAsItStands(body, bodyLength)) {
        size_t convertedLength = CopyConvertedBody(body, bodyLength, nullptr);
        edit->convertedBytes.Unlock();
        edit->converted.reset(HandleAllocUninitialised(convertedLength + 1));
        // A block that cannot be had is traced as a record not written.
        if (!edit->convertedBytes.Lock(edit->converted.get())) return false;
        CopyConvertedBody(body, bodyLength, edit->convertedBytes.get());
        body = edit->convertedBytes.get();
        bodyLength = convertedLength;
    }
    *count = 0;
    if (bodyLength) pieces[(*count)++] = profile::Piece{body, bodyLength};
    if (closeLastLine) pieces[(*count)++] = profile::Piece{"\r\n", 2};
    if (exists) pieces[(*count)++] = profile::Piece{"\r\n", 2};
    pieces[(*count)++] = profile::Piece{edit->record, edit->recordLength};
    return true;
}

}  // namespace

// The file is read once and written once, both under one hold of the
// file's lock, so that no record another writer adds meanwhile is lost:
// the writer reads it and hands the stored section to AddRecord, and
// replaces the section as it replaces any (ProfileEditSection): the bytes
// before the section and from the line break before the next header on
// are kept as they are, and the section becomes its header line, its
// stored records and the new record behind them. A missing file gets the
// header and the record. The record starts with "<", so it never reads as
// a header line.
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
    TargetLock lock(path.get());
    if (!lock.Granted()) {
        TraceRecord(call, false, recordText.get(), path.get());
        return;
    }
    CommentEdit edit;
    edit.record = recordText.get();
    edit.recordLength = TextLength(recordText.get());
    bool written = ProfileEditSection(path.get(), kCommentsSection, AddRecord, &edit, &lock);
    // A file that is there but cannot be read keeps the records it holds;
    // only a missing one is created.
    if (!written && !edit.asked && GetLastError() != ERROR_CANT_RESOLVE_FILENAME && FileStatus(path.get(), nullptr)) {
        if (call.on()) TraceLine("VNINT32: [%s] record not written: %s cannot be read", kCommentsSection, path.get());
        return;
    }
    TraceRecord(call, written, recordText.get(), path.get());
}

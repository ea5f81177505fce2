#include "cmi/interactions.h"

#include "cmi/boundary.h"
#include "cmi/locator.h"
#include "platform/runtime/byte_buffer.h"
#include "handle_guards.h"
#include "platform/runtime/file_sharing.h"
#include "platform/runtime/line_breaks.h"
#include "runtime.h"
#include "runtime_files.h"
#include "target_lock.h"

namespace {

struct ColumnName {
    const char* text;
    size_t length;
};
#define COLUMN_NAME(name) \
    { name, sizeof name - 1 }
const ColumnName kColumnNames[] = {
    COLUMN_NAME("course_id"),
    COLUMN_NAME("student_id"),
    COLUMN_NAME("lesson_id"),
    COLUMN_NAME("date"),
    COLUMN_NAME("time"),
    COLUMN_NAME("interaction_id"),
    COLUMN_NAME("objective_id"),
    COLUMN_NAME("type_interaction"),
    COLUMN_NAME("correct_response"),
    COLUMN_NAME("student_response"),
    COLUMN_NAME("result"),
    COLUMN_NAME("weighting"),
    COLUMN_NAME("latency"),
};
#undef COLUMN_NAME
const size_t kColumnCount = sizeof kColumnNames / sizeof kColumnNames[0];
const size_t kMaxPairs = kMaxCustomTokens / 2;
// Enough for the thirteen names and a few custom ones; a longer header is
// read on in larger pieces.
const size_t kFirstHeaderRead = 1024;

// A record line and the start of the file up to the header's end fit here
// in the common case, so that a call allocates nothing for them.
typedef InlineBuffer<kFirstHeaderRead> LineBuffer;

struct Span {
    size_t start;
    size_t length;
};

// One field as the interactions file holds it: in double quotes, each
// double quote doubled, each LF written as CR LF (the file's text mode).
void AddField(ByteBuffer* out, bool first, const char* text, size_t length) {
    // Room for the worst case, every byte doubled, then the bytes straight
    // into the buffer.
    if (length > (~static_cast<size_t>(0) - 3) / 2 || !out->Reserve(2 * length + 3)) return;
    char* at = out->End();
    if (!first) *at++ = ',';
    *at++ = '"';
    // Eight bytes without a quote or an LF go over as they are.
    size_t i = 0;
    for (; i + 8 <= length && !(BytesEqualTo(text + i, '"') | BytesEqualTo(text + i, '\n')); i += 8) {
        __builtin_memcpy(at, text + i, 8);
        at += 8;
    }
    for (; i < length; ++i) {
        char c = text[i];
        if (c == '"') {
            *at++ = '"';
        } else if (c == '\n') {
            *at++ = '\r';
        }
        *at++ = c;
    }
    *at++ = '"';
    out->Grow(static_cast<size_t>(at - out->End()));
}

void AddTextField(ByteBuffer* out, bool first, const char* text) { AddField(out, first, text, TextLength(text)); }

// Names compared without regard to ASCII case.
bool SameName(const char* a, size_t aLength, const char* b, size_t bLength) {
    return aLength == bLength && BytesEqualNoCase(a, b, aLength);
}

// Where the first record of the bytes ends: *end at its line end (a CR
// before the LF belongs to the line end), *next behind it. False when no
// line end stands outside quotes.
bool FindRecordEnd(const char* bytes, size_t size, size_t* end, size_t* next) {
    // Each line feed ends the record unless an odd number of quotes stands
    // before it (in the record): then it is inside a quoted field.
    bool quoted = false;
    size_t at = 0;
    while (at < size) {
        const char* lineFeed = MemoryFindByte(bytes + at, '\n', size - at);
        size_t stop = lineFeed ? static_cast<size_t>(lineFeed - bytes) : size;
        if (CountBytesEqualTo(bytes + at, stop - at, '"') % 2) quoted = !quoted;
        if (!lineFeed) return false;
        if (!quoted) {
            *end = stop > 0 && bytes[stop - 1] == '\r' ? stop - 1 : stop;
            *next = stop + 1;
            return true;
        }
        at = stop + 1;
    }
    return false;
}

// The first double quote at or after at, or size; eight bytes at a time.
size_t NextQuote(const char* bytes, size_t at, size_t size) {
    for (; at + 8 <= size; at += 8)
        if (unsigned long long found = BytesEqualTo(bytes + at, '"'))
            return at + static_cast<size_t>(__builtin_ctzll(found)) / 8;
    while (at < size && bytes[at] != '"') ++at;
    return at;
}

// Up to this many header fields are kept in the header itself (the
// buffer's storage is aligned for the Span records kept in it).
const size_t kInlineFields = 48;
typedef InlineBuffer<kInlineFields * sizeof(Span)> SpanList;

// The fields of one record (no line end in the bytes), read as CSV: a field
// in double quotes may hold anything, "" standing for one quote. Each field
// is unquoted in place (it only gets shorter) and its place goes into
// `fields`.
void ReadFields(char* bytes, size_t size, ByteBuffer* fields) {
    // Fields are short: a byte loop beats a search call per field. Bytes
    // move only behind a doubled quote.
    size_t at = 0;
    for (;;) {
        Span field = {at, 0};
        size_t out = at;
        if (at < size && bytes[at] == '"') {
            field.start = out = ++at;
            bool moving = false;
            for (;;) {
                size_t from = at;
                at = NextQuote(bytes, at, size);
                if (moving) MemoryMove(bytes + out, bytes + from, at - from);
                out += at - from;
                if (at >= size) break;
                if (at + 1 < size && bytes[at + 1] == '"') {
                    bytes[out++] = '"';
                    at += 2;
                    moving = true;
                    continue;
                }
                ++at;
                break;
            }
            // Text after the closing quote belongs to the field too.
            size_t from = at;
            while (at < size && bytes[at] != ',') ++at;
            MemoryMove(bytes + out, bytes + from, at - from);
            out += at - from;
        } else {
            while (at < size && bytes[at] != ',') ++at;
            out = at;
        }
        field.length = out - field.start;
        if (!fields->Reserve(sizeof field)) return;
        __builtin_memcpy(fields->End(), &field, sizeof field);
        fields->Grow(sizeof field);
        if (at >= size) return;
        ++at;  // the comma
    }
}

// The header of the file: its first record, unquoted in place.
struct Header {
    char* bytes = nullptr;  // the header line, its fields unquoted in place
    size_t lineEnd = 0;     // where the header's line end starts
    size_t next = 0;        // the first byte after it
    SpanList fields;        // a Span per field, into bytes
    bool ours = false;      // it begins with the thirteen names
    size_t FieldCount() const { return fields.Size() / sizeof(Span); }
    const Span& Field(size_t i) const { return reinterpret_cast<const Span*>(fields.Data())[i]; }
    const char* Name(size_t i) const { return bytes + Field(i).start; }
};

// Reads the fields of the header line that ends at lineEnd and tells
// whether the header is ours. False when memory fails.
bool ParseHeader(char* bytes, size_t lineEnd, size_t next, Header* header) {
    header->bytes = bytes;
    header->lineEnd = lineEnd;
    header->next = next;
    ReadFields(bytes, lineEnd, &header->fields);
    if (header->fields.Failed()) return false;
    if (header->FieldCount() < kColumnCount) return true;
    for (size_t i = 0; i < kColumnCount; ++i)
        if (!SameName(header->Name(i), header->Field(i).length, kColumnNames[i].text, kColumnNames[i].length))
            return true;
    header->ours = true;
    return true;
}

// Reads from the start of the open file up to the end of its first line
// into `start` and parses the header there. False when the file cannot be
// read. An empty file gives an empty start; a file whose first line never
// ends gives a header that is not ours.
bool ReadHeader(HANDLE file, ByteBuffer* start, Header* header) {
    size_t chunk = kFirstHeaderRead;
    for (;;) {
        if (!start->Reserve(chunk)) return false;
        size_t got = 0;
        if (!RecordFileRead(file, start->End(), chunk, &got)) return false;
        start->Grow(got);
        size_t lineEnd = 0, next = 0;
        if (FindRecordEnd(start->Data(), start->Size(), &lineEnd, &next))
            return ParseHeader(start->Data(), lineEnd, next, header);
        if (got == 0) return true;
        chunk = start->Size();
    }
}

// The pairs of the custom data, in order.
struct Pairs {
    CustomToken tokens[kMaxCustomTokens];
    size_t tokenCount;
    size_t Count() const { return (tokenCount + 1) / 2; }
    const CustomToken& Name(size_t pair) const { return tokens[2 * pair]; }
    // A last name without a value gets the empty value.
    CustomToken Value(size_t pair) const {
        return 2 * pair + 1 < tokenCount ? tokens[2 * pair + 1] : CustomToken{"", 0};
    }
};

// Custom columns: header fields from the 14th on, then the names this call
// adds. The n-th pair of a name (names compared without regard to case)
// goes to the n-th column of that name; a pair without one adds a column.
struct ColumnPlan {
    size_t column[kMaxPairs];  // of each pair, counted from the first custom column
    size_t existing;           // custom columns of the header
    size_t added;              // columns this call adds, in pair order
};

void PlanColumns(const Header& header, const Pairs& pairs, ColumnPlan* plan) {
    plan->existing = header.ours ? header.FieldCount() - kColumnCount : 0;
    plan->added = 0;
    // The common case: the header's custom columns begin with the call's
    // names in the call's order. Each pair then has the column of its own
    // place, which is also the n-th column of its name for the n-th pair of
    // that name.
    size_t same = 0;
    while (same < pairs.Count() && same < plan->existing &&
           SameName(header.Name(kColumnCount + same), header.Field(kColumnCount + same).length, pairs.Name(same).text,
                    pairs.Name(same).length)) {
        plan->column[same] = same;
        ++same;
    }
    if (same == pairs.Count()) return;
    for (size_t pair = 0; pair < pairs.Count(); ++pair) {
        const CustomToken& name = pairs.Name(pair);
        size_t earlier = 0;
        for (size_t before = 0; before < pair; ++before)
            earlier += SameName(pairs.Name(before).text, pairs.Name(before).length, name.text, name.length);
        size_t found = 0;
        plan->column[pair] = plan->existing + plan->added;
        bool placed = false;
        for (size_t c = 0; c < plan->existing && !placed; ++c) {
            const Span& field = header.Field(kColumnCount + c);
            if (SameName(header.Name(kColumnCount + c), field.length, name.text, name.length) && found++ == earlier) {
                plan->column[pair] = c;
                placed = true;
            }
        }
        if (!placed) ++plan->added;
    }
}

void AddHeaderLine(ByteBuffer* out, const Pairs& pairs) {
    for (size_t i = 0; i < kColumnCount; ++i) AddField(out, i == 0, kColumnNames[i].text, kColumnNames[i].length);
    for (size_t pair = 0; pair < pairs.Count(); ++pair)
        AddField(out, false, pairs.Name(pair).text, pairs.Name(pair).length);
    out->Add("\r\n", 2);
}

// The data line: the thirteen fields, then one per custom column, each
// pair's value under its column and the empty field where the call gives
// none.
void AddDataLine(ByteBuffer* out, const char* const* fields, const Pairs& pairs, const ColumnPlan& plan) {
    for (size_t i = 0; i < kColumnCount; ++i) AddTextField(out, i == 0, fields[i]);
    for (size_t column = 0; column < plan.existing + plan.added; ++column) {
        // Each column has at most one pair, most often the one of its place.
        CustomToken value = {"", 0};
        if (column < pairs.Count() && plan.column[column] == column) value = pairs.Value(column);
        else
            for (size_t pair = 0; pair < pairs.Count(); ++pair)
                if (plan.column[pair] == column) value = pairs.Value(pair);
        AddField(out, false, value.text, value.length);
    }
    out->Add("\r\n", 2);
}

// A foreign header: the values by position, as they come.
void AddDataLineByPosition(ByteBuffer* out, const char* const* fields, const Pairs& pairs) {
    for (size_t i = 0; i < kColumnCount; ++i) AddTextField(out, i == 0, fields[i]);
    for (size_t pair = 0; pair < pairs.Count(); ++pair)
        AddField(out, false, pairs.Value(pair).text, pairs.Value(pair).length);
    out->Add("\r\n", 2);
}

// The records after the header, each brought to `width` fields with empty
// ones before its line end; empty lines stay as they are, and so does a
// last record without a line end.
void AddPaddedRecords(ByteBuffer* out, const char* bytes, size_t size, size_t width) {
    size_t at = 0;
    while (at < size) {
        size_t end = 0, next = 0;
        if (!FindRecordEnd(bytes + at, size - at, &end, &next)) {
            out->Add(bytes + at, size - at);
            return;
        }
        size_t fields = 1;
        bool quoted = false;
        for (size_t i = at; i < at + end; ++i) {
            if (bytes[i] == '"') quoted = !quoted;
            else if (bytes[i] == ',' && !quoted) ++fields;
        }
        out->Add(bytes + at, end);
        if (end > 0)
            for (; fields < width; ++fields) out->Add(",\"\"", 3);
        out->Add(bytes + at + end, next - end);
        at += next;
    }
}

// Rewrites the whole file with the header extended by the new columns and
// every record padded to the new width, the new line at the end; the new
// content replaces the file in one step. The columns are planned again on
// the header as the file holds it now. False when the file was left as it
// was.
bool ExtendAndAppend(const char* path, const char* const* fields, const Pairs& pairs, const TargetLock& lock) {
    size_t size = 0;
    OwnedHandle whole(FileReadWhole(path, &size));
    HandleLockGuard bytes(whole.get());
    if (!bytes) return false;
    size_t lineEnd = 0, next = 0;
    InlineBuffer<1> content;
    if (!content.Reserve(size + 4096)) return false;
    Header header;
    if (!FindRecordEnd(bytes.get(), size, &lineEnd, &next)) return false;
    content.Add(bytes.get(), lineEnd);
    if (!ParseHeader(bytes.get(), lineEnd, next, &header) || !header.ours) return false;
    ColumnPlan plan;
    PlanColumns(header, pairs, &plan);
    for (size_t pair = 0; pair < pairs.Count(); ++pair)
        if (plan.column[pair] >= plan.existing)
            AddField(&content, false, pairs.Name(pair).text, pairs.Name(pair).length);
    content.Add(bytes.get() + lineEnd, next - lineEnd);
    AddPaddedRecords(&content, bytes.get() + next, size - next, kColumnCount + plan.existing + plan.added);
    AddDataLine(&content, fields, pairs, plan);
    if (content.Failed()) return false;
    return FileReplaceContent(path, content.Data(), content.Size(), &lock);
}

}  // namespace

size_t SplitCustomData(const char* data, CustomToken* tokens, size_t maximum) {
    size_t count = 0;
    if (!data) return 0;
    const size_t size = TextLength(data);
    size_t p = 0;
    while (p < size && count < maximum) {
        const size_t start = p;
        // The first "=" of the line, if it has one, then its end.
        const size_t equals = TextLineEndOrEquals(data, p, size);
        const size_t end = equals < size && data[equals] == '=' ? TextLineEnd(data, equals + 1, size) : equals;
        p = NextLineStart(data, end, size);
        if (end == start) continue;  // an empty line gives nothing
        tokens[count].text = data + start;
        tokens[count].length = equals - start;
        ++count;
        if (equals == end || count == maximum) continue;
        tokens[count].text = data + equals + 1;
        tokens[count].length = end - equals - 1;
        ++count;
    }
    return count;
}

namespace {

// One interaction record, appended to the interactions file.
void AddInteraction(const char* date, const char* time, const char* interactionId, const char* objectiveId,
                    const char* type, const char* correctResponse, const char* studentResponse, const char* result,
                    const char* weight, const char* latency, const char* customData) {
    // After the handshake the kept path is used where it is kept.
    const char* kept = KeptInteractionsPath();
    OwnedHandle pathHandle(kept ? nullptr : GetCmiValue("Evaluation", "Interactions_File"));
    HandleLockGuard pathLock(pathHandle.get());
    const char* path = kept ? kept : pathLock.get();
    if (!path) return;
    if (!path[0]) {
        if (TraceOn(&Vnint32Trace)) TraceLine("VNINT32: interaction record not written: no interactions file named");
        return;
    }
    Pairs pairs;
    pairs.tokenCount = SplitCustomData(customData, pairs.tokens, kMaxCustomTokens);
    // The identifiers are had before the file is touched, so that a call
    // that cannot get them leaves the file as it was. After the handshake
    // they are the ones it remembered.
    OwnedHandle courseHandle(HandshakeComplete ? nullptr : GetCmiValue("Evaluation", "Course_ID"));
    HandleLockGuard courseLock(courseHandle.get());
    const char* course = HandshakeComplete ? CourseIdentifier : courseLock.get();
    if (!course) return;
    OwnedHandle studentHandle(HandshakeComplete ? nullptr : GetCmiValue("Core", "Student_ID"));
    HandleLockGuard studentLock(studentHandle.get());
    const char* student = HandshakeComplete ? StudentIdentifier : studentLock.get();
    if (!student) return;
    const char* fields[] = {course,          student,         "",     date,   time,   interactionId, objectiveId, type,
                            correctResponse, studentResponse, result, weight, latency};

    // From the read of the header to the append (or the rewrite that widens
    // the header) the file's lock is held, so that every record lands whole,
    // after the others and under the header it was planned for.
    TargetLock lock(path);
    if (!lock.Granted()) {
        DWORD error = GetLastError();
        if (TraceOn(&Vnint32Trace))
            TraceLine("VNINT32: interaction record not written to %s: %s", path, WriteFailureCause(error));
        return;
    }
    bool created = false;
    // The guard closes the file on every way out; Close closes it earlier,
    // before the rewrite and before the removal of a file this call made.
    OwnedFile file(RecordFileOpen(path, &created));
    if (!file) {
        DWORD error = GetLastError();
        if (TraceOn(&Vnint32Trace))
            TraceLine("VNINT32: interaction record not written to %s: %s", path, WriteFailureCause(error));
        return;
    }
    LineBuffer start;
    Header header;
    if (!ReadHeader(file.get(), &start, &header)) return;
    ColumnPlan plan;
    PlanColumns(header, pairs, &plan);
    if (header.ours && plan.added > 0) {
        file.Free();
        bool rewritten = ExtendAndAppend(path, fields, pairs, lock);
        DWORD error = GetLastError();
        if (TraceOn(&Vnint32Trace)) {
            if (rewritten)
                TraceLine("VNINT32: interaction record written to %s, %lu columns added", path,
                          static_cast<unsigned long>(plan.added));
            else
                TraceLine("VNINT32: interaction record not written to %s (%lu columns to add): %s", path,
                          static_cast<unsigned long>(plan.added), WriteFailureCause(error));
        }
        return;
    }
    LineBuffer line;
    bool newFile = start.Size() == 0;
    if (newFile) AddHeaderLine(&line, pairs);
    if (newFile || header.ours) AddDataLine(&line, fields, pairs, plan);
    else AddDataLineByPosition(&line, fields, pairs);
    bool stored = !line.Failed() && RecordFileAppend(file.get(), path, line.Data(), line.Size());
    file.Free();
    // A file this call made and could not fill is not left behind empty.
    if (!stored && created) FileRemove(path);
    if (TraceOn(&Vnint32Trace))
        TraceLine(
            stored ? "VNINT32: interaction record written to %s" : "VNINT32: interaction record not written to %s",
            path);
}

}  // namespace

LIBRARY_EXPORT void WINAPI VNAddInteractionEx(const char* date, const char* time, const char* interactionId,
                                              const char* objectiveId, const char* type, const char* correctResponse,
                                              const char* studentResponse, const char* result, const char* weight,
                                              const char* latency, const char* customData) {
    ExportedCall call("VNAddInteractionEx", date, time, interactionId, objectiveId, type, correctResponse,
                      studentResponse, result, weight, latency, customData);
    AddInteraction(date, time, interactionId, objectiveId, type, correctResponse, studentResponse, result, weight,
                   latency, customData);
}

LIBRARY_EXPORT void WINAPI VNAddInteraction(const char* date, const char* time, const char* interactionId,
                                            const char* objectiveId, const char* type, const char* correctResponse,
                                            const char* studentResponse, const char* result, const char* weight,
                                            const char* latency) {
    ExportedCall call("VNAddInteraction", date, time, interactionId, objectiveId, type, correctResponse,
                      studentResponse, result, weight, latency);
    AddInteraction(date, time, interactionId, objectiveId, type, correctResponse, studentResponse, result, weight,
                   latency, "");
}

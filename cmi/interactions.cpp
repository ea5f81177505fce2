#include "cmi/interactions.h"

#include "cmi/boundary.h"
#include "cmi/locator.h"
#include "runtime.h"

namespace {

const char* const kColumnNames[] = {
    "course_id",      "student_id", "lesson_id", "date",      "time",      "interaction_id", "objective_id",
    "type_interaction", "correct_response", "student_response", "result", "weighting", "latency",
};
const size_t kColumnCount = sizeof kColumnNames / sizeof kColumnNames[0];
const size_t kMaxPairs = kMaxCustomTokens / 2;
const size_t kFirstHeaderRead = 4096;

// Bytes gathered in one movable block that stays locked while it is used.
// Once growing fails, `failed` is set and nothing more is added.
class ByteBuffer {
public:
    ByteBuffer() = default;
    ~ByteBuffer() {
        if (block_) {
            GlobalUnlock(block_);
            GlobalFree(block_);
        }
    }
    ByteBuffer(const ByteBuffer&) = delete;
    ByteBuffer& operator=(const ByteBuffer&) = delete;

    bool Reserve(size_t extra) {
        if (failed_) return false;
        if (used_ + extra <= capacity_) return true;
        size_t wanted = capacity_ ? capacity_ * 2 : 1024;
        if (wanted < used_ + extra) wanted = used_ + extra;
        HGLOBAL grown;
        if (block_) {
            GlobalUnlock(block_);
            grown = GlobalReAlloc(block_, wanted, GMEM_MOVEABLE);
            if (!grown) grown = block_;  // the old block stays whole
        } else {
            grown = GlobalAlloc(GMEM_MOVEABLE, wanted);
        }
        block_ = grown;
        data_ = block_ ? static_cast<char*>(GlobalLock(block_)) : nullptr;
        if (!data_ || GlobalSize(block_) < wanted) {
            failed_ = true;
            return false;
        }
        capacity_ = wanted;
        return true;
    }
    void Add(const char* bytes, size_t count) {
        if (!Reserve(count)) return;
        MemoryCopy(data_ + used_, bytes, count);
        used_ += count;
    }
    void Add(char c) { Add(&c, 1); }
    // Room for count more bytes at End(), which Grow then counts as used.
    char* End() const { return data_ + used_; }
    void Grow(size_t count) { used_ += count; }

    const char* data() const { return data_; }
    size_t size() const { return used_; }
    bool failed() const { return failed_; }

private:
    HGLOBAL block_ = nullptr;
    char* data_ = nullptr;
    size_t used_ = 0;
    size_t capacity_ = 0;
    bool failed_ = false;
};

struct Span {
    size_t start;
    size_t length;
};

// One field as the interactions file holds it: in double quotes, each
// double quote doubled, each LF written as CR LF (the file's text mode).
void AddField(ByteBuffer* out, bool first, const char* text, size_t length) {
    if (!first) out->Add(',');
    out->Add('"');
    size_t start = 0;
    for (size_t i = 0; i < length; ++i) {
        if (text[i] != '"' && text[i] != '\n') continue;
        out->Add(text + start, i - start);
        out->Add(text[i] == '"' ? "\"\"" : "\r\n", 2);
        start = i + 1;
    }
    out->Add(text + start, length - start);
    out->Add('"');
}

void AddTextField(ByteBuffer* out, bool first, const char* text) { AddField(out, first, text, TextLength(text)); }

bool SameName(const char* a, size_t aLength, const char* b, size_t bLength) {
    return aLength == bLength && (aLength == 0 || TextEqualNoCaseN(a, b, aLength));
}

// Where the first record of the bytes ends: *end at its line end (a CR
// before the LF belongs to the line end), *next behind it. False when no
// line end stands outside quotes.
bool FindRecordEnd(const char* bytes, size_t size, size_t* end, size_t* next) {
    bool quoted = false;
    for (size_t i = 0; i < size; ++i) {
        if (bytes[i] == '"') {
            quoted = !quoted;
        } else if (bytes[i] == '\n' && !quoted) {
            *end = i > 0 && bytes[i - 1] == '\r' ? i - 1 : i;
            *next = i + 1;
            return true;
        }
    }
    return false;
}

// The fields of one record (no line end in the bytes), read as CSV: a field
// in double quotes may hold anything, "" standing for one quote. Each field
// goes into `names`, its place into `fields`.
void ReadFields(const char* bytes, size_t size, ByteBuffer* names, ByteBuffer* fields) {
    size_t at = 0;
    for (;;) {
        Span field = {names->size(), 0};
        if (at < size && bytes[at] == '"') {
            for (++at; at < size; ++at) {
                if (bytes[at] != '"') {
                    names->Add(bytes[at]);
                } else if (at + 1 < size && bytes[at + 1] == '"') {
                    names->Add('"');
                    ++at;
                } else {
                    ++at;
                    break;
                }
            }
        }
        while (at < size && bytes[at] != ',') names->Add(bytes[at++]);
        field.length = names->size() - field.start;
        fields->Add(reinterpret_cast<const char*>(&field), sizeof field);
        if (at >= size) return;
        ++at;  // the comma
    }
}

// The header of an existing file: its first record.
struct Header {
    ByteBuffer bytes;        // the file's first bytes, at least the whole header line
    size_t lineEnd = 0;      // where the header's line end starts
    size_t next = 0;         // the first byte after it
    ByteBuffer names;        // the header's fields, unquoted
    ByteBuffer fields;       // a Span per field, into names
    bool ours = false;       // it begins with the thirteen names
    size_t fieldCount() const { return fields.size() / sizeof(Span); }
    const Span& field(size_t i) const { return reinterpret_cast<const Span*>(fields.data())[i]; }
    const char* name(size_t i) const { return names.data() + field(i).start; }
};

// Reads the header from the start of the open file. False when the file
// cannot be read; an empty file gives an empty header.
bool ReadHeader(HANDLE file, Header* header) {
    bool atEnd = false;
    size_t chunk = kFirstHeaderRead;
    while (!atEnd) {
        if (!header->bytes.Reserve(chunk)) return false;
        size_t got = 0;
        if (!RecordFileRead(file, header->bytes.End(), chunk, &got)) return false;
        header->bytes.Grow(got);
        atEnd = got == 0;
        if (FindRecordEnd(header->bytes.data(), header->bytes.size(), &header->lineEnd, &header->next)) break;
        chunk = header->bytes.size();
    }
    if (header->bytes.size() == 0) return true;
    // A first line that never ends is no header of ours.
    if (atEnd) return true;
    ReadFields(header->bytes.data(), header->lineEnd, &header->names, &header->fields);
    if (header->names.failed() || header->fields.failed()) return false;
    if (header->fieldCount() < kColumnCount) return true;
    for (size_t i = 0; i < kColumnCount; ++i)
        if (!SameName(header->name(i), header->field(i).length, kColumnNames[i], TextLength(kColumnNames[i])))
            return true;
    header->ours = true;
    return true;
}

// The pairs of the custom data, in order.
struct Pairs {
    CustomToken tokens[kMaxCustomTokens];
    size_t tokenCount;
    size_t count() const { return (tokenCount + 1) / 2; }
    const CustomToken& name(size_t pair) const { return tokens[2 * pair]; }
    // A last name without a value gets the empty value.
    CustomToken value(size_t pair) const {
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
    plan->existing = header.ours ? header.fieldCount() - kColumnCount : 0;
    plan->added = 0;
    for (size_t pair = 0; pair < pairs.count(); ++pair) {
        const CustomToken& name = pairs.name(pair);
        size_t earlier = 0;
        for (size_t before = 0; before < pair; ++before)
            earlier += SameName(pairs.name(before).text, pairs.name(before).length, name.text, name.length);
        size_t found = 0;
        plan->column[pair] = plan->existing + plan->added;
        bool placed = false;
        for (size_t c = 0; c < plan->existing && !placed; ++c) {
            const Span& field = header.field(kColumnCount + c);
            if (SameName(header.name(kColumnCount + c), field.length, name.text, name.length) && found++ == earlier) {
                plan->column[pair] = c;
                placed = true;
            }
        }
        if (!placed) ++plan->added;
    }
}

void AddHeaderLine(ByteBuffer* out, const Pairs& pairs) {
    for (size_t i = 0; i < kColumnCount; ++i) AddTextField(out, i == 0, kColumnNames[i]);
    for (size_t pair = 0; pair < pairs.count(); ++pair) AddField(out, false, pairs.name(pair).text, pairs.name(pair).length);
    out->Add("\r\n", 2);
}

// The data line: the thirteen fields, then one per custom column, each
// pair's value under its column and the empty field where the call gives
// none.
void AddDataLine(ByteBuffer* out, const char* const* fields, const Pairs& pairs, const ColumnPlan& plan) {
    for (size_t i = 0; i < kColumnCount; ++i) AddTextField(out, i == 0, fields[i]);
    for (size_t column = 0; column < plan.existing + plan.added; ++column) {
        CustomToken value = {"", 0};
        for (size_t pair = 0; pair < pairs.count(); ++pair)
            if (plan.column[pair] == column) value = pairs.value(pair);
        AddField(out, false, value.text, value.length);
    }
    out->Add("\r\n", 2);
}

// A foreign header: the values by position, as they come.
void AddDataLineByPosition(ByteBuffer* out, const char* const* fields, const Pairs& pairs) {
    for (size_t i = 0; i < kColumnCount; ++i) AddTextField(out, i == 0, fields[i]);
    for (size_t pair = 0; pair < pairs.count(); ++pair) AddField(out, false, pairs.value(pair).text, pairs.value(pair).length);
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
// content replaces the file in one step.
void ExtendAndAppend(const char* path, const Header& header, const Pairs& pairs, const ColumnPlan& plan,
                     const ByteBuffer& line) {
    size_t size = 0;
    OwnedHandle whole(FileReadWhole(path, &size));
    HandleLockGuard bytes(whole.get());
    if (!bytes) return;
    // The file as it is now must still begin with the header that was planned for.
    if (size < header.next) return;
    for (size_t i = 0; i < header.next; ++i)
        if (bytes.get()[i] != header.bytes.data()[i]) return;
    ByteBuffer content;
    if (!content.Reserve(size + line.size() + 1024)) return;
    content.Add(bytes.get(), header.lineEnd);
    for (size_t pair = 0; pair < pairs.count(); ++pair)
        if (plan.column[pair] >= plan.existing) AddField(&content, false, pairs.name(pair).text, pairs.name(pair).length);
    content.Add(bytes.get() + header.lineEnd, header.next - header.lineEnd);
    AddPaddedRecords(&content, bytes.get() + header.next, size - header.next,
                     kColumnCount + plan.existing + plan.added);
    content.Add(line.data(), line.size());
    if (content.failed()) return;
    FileReplaceContent(path, content.data(), content.size());
}

bool IsLineEnd(char c) { return c == '\r' || c == '\n'; }

}  // namespace

size_t SplitCustomData(const char* data, CustomToken* tokens, size_t maximum) {
    size_t count = 0;
    if (!data) return 0;
    const char* p = data;
    while (*p && count < maximum) {
        const char* start = p;
        while (*p && !IsLineEnd(*p)) ++p;
        const char* end = p;
        if (*p == '\r' && p[1] == '\n') ++p;
        if (*p) ++p;
        if (end == start) continue;  // an empty line gives nothing
        const char* equals = start;
        while (equals < end && *equals != '=') ++equals;
        tokens[count].text = start;
        tokens[count].length = static_cast<size_t>(equals - start);
        ++count;
        if (equals == end || count == maximum) continue;
        tokens[count].text = equals + 1;
        tokens[count].length = static_cast<size_t>(end - equals - 1);
        ++count;
    }
    return count;
}

LIBRARY_EXPORT void WINAPI VNAddInteractionEx(const char* date, const char* time, const char* interactionId,
                                              const char* objectiveId, const char* type, const char* correctResponse,
                                              const char* studentResponse, const char* result, const char* weight,
                                              const char* latency, const char* customData) {
    OwnedHandle pathHandle(GetCmiValue("Evaluation", "Interactions_File"));
    HandleLockGuard path(pathHandle.get());
    if (!path || !path.get()[0]) return;
    Pairs pairs;
    pairs.tokenCount = SplitCustomData(customData, pairs.tokens, kMaxCustomTokens);
    // The identifiers are had before the file is touched, so that a call
    // that cannot get them leaves the file as it was.
    OwnedHandle courseHandle(GetRememberedValue(CourseIdentifier, "Evaluation", "Course_ID"));
    HandleLockGuard course(courseHandle.get());
    if (!course) return;
    OwnedHandle studentHandle(GetRememberedValue(StudentIdentifier, "Core", "Student_ID"));
    HandleLockGuard student(studentHandle.get());
    if (!student) return;
    const char* fields[] = {course.get(), student.get(), "",     date,   time,   interactionId,  objectiveId,
                            type,         correctResponse, studentResponse, result, weight, latency};

    bool created = false;
    HANDLE file = RecordFileOpen(path.get(), &created);
    if (file == INVALID_HANDLE_VALUE) return;
    Header header;
    unsigned long long lengthBefore = 0;
    if (!ReadHeader(file, &header) || !RecordFileSize(file, &lengthBefore)) {
        CloseHandle(file);
        return;
    }
    ColumnPlan plan;
    PlanColumns(header, pairs, &plan);
    ByteBuffer line;
    bool newFile = header.bytes.size() == 0;
    if (newFile) AddHeaderLine(&line, pairs);
    if (newFile || header.ours)
        AddDataLine(&line, fields, pairs, plan);
    else
        AddDataLineByPosition(&line, fields, pairs);
    if (line.failed()) {
        CloseHandle(file);
        if (created) FileRemove(path.get());
        return;
    }

    if (!newFile && header.ours && plan.added > 0) {
        CloseHandle(file);
        ExtendAndAppend(path.get(), header, pairs, plan, line);
        return;
    }
    bool stored = RecordFileAppend(file, path.get(), lengthBefore, line.data(), line.size());
    CloseHandle(file);
    // A file this call made and could not fill is not left behind empty.
    if (!stored && created) FileRemove(path.get());
}

LIBRARY_EXPORT void WINAPI VNAddInteraction(const char* date, const char* time, const char* interactionId,
                                            const char* objectiveId, const char* type, const char* correctResponse,
                                            const char* studentResponse, const char* result, const char* weight,
                                            const char* latency) {
    VNAddInteractionEx(date, time, interactionId, objectiveId, type, correctResponse, studentResponse, result,
                       weight, latency, "");
}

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

bool IsSeparator(char c) { return c == '=' || c == '\r' || c == '\n'; }

// Writes one field: the text between double quotes, each double quote in it
// doubled so that a CSV reader gives back exactly the text. Everything else
// goes as it is; the text file turns each LF into CR LF.
void WriteField(TextFile* file, bool first, const char* text, size_t length) {
    if (!first) TextFileWrite(file, ",", 1);
    TextFileWrite(file, "\"", 1);
    size_t start = 0;
    for (size_t i = 0; i < length; ++i) {
        if (text[i] != '"') continue;
        TextFileWrite(file, text + start, i + 1 - start);
        TextFileWrite(file, "\"", 1);
        start = i + 1;
    }
    TextFileWrite(file, text + start, length - start);
    TextFileWrite(file, "\"", 1);
}

void WriteTextField(TextFile* file, bool first, const char* text) { WriteField(file, first, text, TextLength(text)); }

// Names sit at the even token positions, values at the odd ones. A last name
// without a value still gets its column, so that header and data lines have
// the same number of fields.
size_t PairCount(size_t tokenCount) { return (tokenCount + 1) / 2; }

void WriteHeaderLine(TextFile* file, const CustomToken* tokens, size_t tokenCount) {
    for (size_t i = 0; i < kColumnCount; ++i) WriteTextField(file, i == 0, kColumnNames[i]);
    for (size_t pair = 0; pair < PairCount(tokenCount); ++pair)
        WriteField(file, false, tokens[2 * pair].text, tokens[2 * pair].length);
    TextFileWrite(file, "\n", 1);
}

void WriteDataLine(TextFile* file, const char* const* fields, size_t fieldCount, const CustomToken* tokens,
                   size_t tokenCount) {
    for (size_t i = 0; i < fieldCount; ++i) WriteTextField(file, i == 0, fields[i]);
    for (size_t pair = 0; pair < PairCount(tokenCount); ++pair) {
        size_t value = 2 * pair + 1;
        if (value < tokenCount)
            WriteField(file, false, tokens[value].text, tokens[value].length);
        else
            WriteField(file, false, "", 0);
    }
    TextFileWrite(file, "\n", 1);
}

}  // namespace

size_t SplitCustomData(const char* data, CustomToken* tokens, size_t maximum) {
    size_t count = 0;
    if (!data || !*data) return 0;
    const char* p = data;
    while (count < maximum) {
        const char* start = p;
        while (*p && !IsSeparator(*p)) ++p;
        tokens[count].text = start;
        tokens[count].length = static_cast<size_t>(p - start);
        ++count;
        while (*p && IsSeparator(*p)) ++p;
        if (!*p) break;
    }
    return count;
}

LIBRARY_EXPORT void WINAPI VNAddInteractionEx(const char* date, const char* time, const char* interactionId,
                                              const char* objectiveId, const char* type, const char* correctResponse,
                                              const char* studentResponse, const char* result, const char* weight,
                                              const char* latency, const char* customData) {
    OwnedHandle pathHandle(GetCmiValue("Evaluation", "Interactions_File"));
    TextFile* file = nullptr;
    CustomToken tokens[kMaxCustomTokens];
    size_t tokenCount = SplitCustomData(customData, tokens, kMaxCustomTokens);
    // The identifiers are had before the file is touched, so that a call
    // that cannot get them leaves the file as it was: no header without a
    // data line.
    OwnedHandle courseHandle(GetCmiValue("Evaluation", "Course_ID"));
    HandleLockGuard course(courseHandle.get());
    if (!course) return;
    OwnedHandle studentHandle(GetCmiValue("Core", "Student_ID"));
    HandleLockGuard student(studentHandle.get());
    if (!student) return;
    {
        HandleLockGuard path(pathHandle.get());
        if (!path) return;
        TextFile* probe = TextFileOpen(path.get(), "r");
        if (probe) TextFileClose(probe);
        // A file that exists but cannot be opened for reading at this moment
        // is appended to as well: creating it anew would truncate the lines
        // it holds.
        unsigned long long size = 0;
        if (probe || FileStatus(path.get(), &size)) {
            file = TextFileOpen(path.get(), "at");
            if (!file) return;
        } else {
            file = TextFileOpen(path.get(), "wt");
            if (!file) return;
            WriteHeaderLine(file, tokens, tokenCount);
        }
    }
    pathHandle.reset(nullptr);

    const char* fields[] = {course.get(), student.get(), "",     date,   time,   interactionId,  objectiveId,
                            type,         correctResponse, studentResponse, result, weight, latency};
    WriteDataLine(file, fields, sizeof fields / sizeof fields[0], tokens, tokenCount);
    // What was queued goes to the file in one write at close, so the file
    // only ever holds whole lines.
    TextFileClose(file);
}

LIBRARY_EXPORT void WINAPI VNAddInteraction(const char* date, const char* time, const char* interactionId,
                                            const char* objectiveId, const char* type, const char* correctResponse,
                                            const char* studentResponse, const char* result, const char* weight,
                                            const char* latency) {
    VNAddInteractionEx(date, time, interactionId, objectiveId, type, correctResponse, studentResponse, result,
                       weight, latency, "");
}

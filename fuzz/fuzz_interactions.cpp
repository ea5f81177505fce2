// The interactions file: the custom-data tokenizer and the line written for
// any arguments.
//
// Input: mode byte ("n": no interactions file yet), then the ten arguments
// and the custom data, separated by NUL bytes.
//
// Invariants: the tokens are the longest runs of characters other than "=",
// CR and LF, at most 100; read with an RFC 4180 reader, the file holds the
// header line (on creation) and one data line whose fields are exactly the
// course, the student, an empty lesson id, the ten arguments and the custom
// values (each LF written as CR LF by the text file); what the file held
// before stays as it was.
#include <string>
#include <vector>

#include "cmi/interactions.h"
#include "fuzz/fuzz_support_cmi.h"
#include "tests/support/csv_reader.h"

namespace {

typedef std::vector<std::string> Record;

// The file read as the course system reads it.
bool ReadCsv(const std::string& text, std::vector<Record>* records) { return test::ReadCsvRecords(text, records); }

bool IsSeparator(char c) { return c == '=' || c == '\r' || c == '\n'; }

std::vector<std::string> ModelTokens(const std::string& data) {
    std::vector<std::string> tokens;
    size_t at = 0;
    while (at < data.size() && tokens.size() < kMaxCustomTokens) {
        size_t end = at;
        while (end < data.size() && !IsSeparator(data[end])) ++end;
        tokens.push_back(data.substr(at, end - at));
        while (end < data.size() && IsSeparator(data[end])) ++end;
        at = end;
    }
    return tokens;
}

std::string TextMode(const std::string& text) {
    std::string out;
    for (char c : text) {
        if (c == '\n') out += '\r';
        out += c;
    }
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1 || size > 100000) return 0;
    bool newFile = data[0] == 'n';
    std::vector<std::string> args = fuzz::SplitFields(data + 1, size - 1, 11);
    args[10] = args[10].substr(0, args[10].find('\0'));  // a C string ends at its NUL
    const std::string& custom = args[10];

    std::vector<std::string> tokens = ModelTokens(custom);
    CustomToken split[kMaxCustomTokens];
    size_t count = SplitCustomData(custom.c_str(), split, kMaxCustomTokens);
    fuzz::Check(count == tokens.size(), "the number of custom tokens");
    for (size_t i = 0; i < count; ++i)
        fuzz::CheckEqual(tokens[i], std::string(split[i].text, split[i].length), "a custom token");

    fuzz::WriteParamFile("Student_ID=S9\r\n");
    std::string path = fuzz::InteractionsPath();
    std::string before;
    if (newFile) fuzz::RemoveFile(path);
    if (!fuzz::ReadWholeFile(path, &before)) before.clear();
    if (before.size() > 200000) {
        fuzz::RemoveFile(path);
        before.clear();
    }
    VNAddInteractionEx(args[0].c_str(), args[1].c_str(), args[2].c_str(), args[3].c_str(), args[4].c_str(),
                       args[5].c_str(), args[6].c_str(), args[7].c_str(), args[8].c_str(), args[9].c_str(),
                       custom.c_str());
    std::string after;
    fuzz::Check(fuzz::ReadWholeFile(path, &after), "the interactions file exists");
    fuzz::Check(after.compare(0, before.size(), before) == 0, "what the file held stays as it was");
    std::vector<Record> records;
    fuzz::Check(ReadCsv(after.substr(before.size()), &records), "the new lines are well-formed CSV");

    Record header = {"course_id", "student_id", "lesson_id", "date", "time", "interaction_id", "objective_id",
                     "type_interaction", "correct_response", "student_response", "result", "weighting", "latency"};
    Record line = {"C7", "S9", ""};
    for (size_t i = 0; i < 10; ++i) line.push_back(TextMode(args[i]));
    for (size_t pair = 0; 2 * pair < tokens.size(); ++pair) {
        header.push_back(TextMode(tokens[2 * pair]));
        line.push_back(2 * pair + 1 < tokens.size() ? TextMode(tokens[2 * pair + 1]) : std::string());
    }
    bool created = before.empty();
    fuzz::Check(records.size() == (created ? 2u : 1u), "a call writes one line, and the header on creation");
    if (created) fuzz::Check(records[0] == header, "the header line names every column");
    fuzz::Check(records.back() == line, "the data line holds exactly the fields passed");
    return 0;
}

// The interactions file: the custom-data tokenizer and the line written for
// any arguments.
//
// Input: mode byte ("n": no interactions file yet), then the ten arguments
// and the custom data, separated by NUL bytes.
//
// Invariants: the tokens follow the line model (a line with "=" gives the
// text before its first "=" and the rest, a line without one gives itself,
// empty lines give nothing; at most 100); read with an RFC 4180 reader, the
// file is well-formed, every record has the header's number of fields, the
// call added exactly one record (and the header on creation), the earlier
// records keep their fields (a widened header only adds empty ones), and the
// new record holds the course, the student, an empty lesson id, the ten
// arguments, and each custom value under the column of its name (the n-th
// pair of a name under the n-th column of that name, names compared without
// regard to case), the empty field elsewhere.
#include <string>
#include <vector>

#include "cmi/interactions.h"
#include "fuzz/fuzz_support_cmi.h"
#include "tests/support/csv_reader.h"

namespace {

typedef std::vector<std::string> Record;

// The file read as the course system reads it.
bool ReadCsv(const std::string& text, std::vector<Record>* records) { return test::ReadCsvRecords(text, records); }

std::vector<std::string> ModelTokens(const std::string& data) {
    std::vector<std::string> tokens;
    size_t at = 0;
    while (at < data.size() && tokens.size() < kMaxCustomTokens) {
        size_t end = at;
        while (end < data.size() && data[end] != '\r' && data[end] != '\n') ++end;
        std::string line = data.substr(at, end - at);
        at = end;
        if (at < data.size() && data[at] == '\r' && at + 1 < data.size() && data[at + 1] == '\n') ++at;
        if (at < data.size()) ++at;
        if (line.empty()) continue;
        size_t equals = line.find('=');
        tokens.push_back(line.substr(0, equals));
        if (equals != std::string::npos && tokens.size() < kMaxCustomTokens) tokens.push_back(line.substr(equals + 1));
    }
    return tokens;
}

std::string Upper(std::string text) {
    for (char& c : text)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return text;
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
    std::vector<Record> earlier;
    fuzz::Check(ReadCsv(before, &earlier), "the file was well-formed before");
    VNAddInteractionEx(args[0].c_str(), args[1].c_str(), args[2].c_str(), args[3].c_str(), args[4].c_str(),
                       args[5].c_str(), args[6].c_str(), args[7].c_str(), args[8].c_str(), args[9].c_str(),
                       custom.c_str());
    std::string after;
    fuzz::Check(fuzz::ReadWholeFile(path, &after), "the interactions file exists");
    std::vector<Record> records;
    fuzz::Check(ReadCsv(after, &records), "the file is well-formed CSV");

    Record standard = {"course_id",
                       "student_id",
                       "lesson_id",
                       "date",
                       "time",
                       "interaction_id",
                       "objective_id",
                       "type_interaction",
                       "correct_response",
                       "student_response",
                       "result",
                       "weighting",
                       "latency"};
    bool created = earlier.empty();
    fuzz::Check(records.size() == (created ? 2u : earlier.size() + 1),
                "a call adds one record, and the header on creation");
    const Record& header = records[0];
    fuzz::Check(header.size() >= standard.size() && Record(header.begin(), header.begin() + 13) == standard,
                "the header begins with the thirteen names");
    for (const Record& record : records)
        fuzz::Check(record.size() == header.size(), "every record has the header's width");
    for (size_t i = 0; i < earlier.size(); ++i) {
        fuzz::Check(Record(records[i].begin(), records[i].begin() + earlier[i].size()) == earlier[i],
                    "earlier records keep their fields");
        for (size_t f = earlier[i].size(); f < records[i].size(); ++f)
            fuzz::Check(i == 0 || records[i][f].empty(), "a widened header gives earlier records empty fields");
    }
    const Record& line = records.back();
    Record expected = {"C7", "S9", ""};
    for (size_t i = 0; i < 10; ++i) expected.push_back(TextMode(args[i]));
    fuzz::Check(Record(line.begin(), line.begin() + 13) == expected, "the thirteen fields are the ones passed");
    std::vector<bool> given(header.size(), false);
    for (size_t pair = 0; 2 * pair < tokens.size(); ++pair) {
        std::string name = Upper(TextMode(tokens[2 * pair]));
        std::string value = 2 * pair + 1 < tokens.size() ? TextMode(tokens[2 * pair + 1]) : std::string();
        size_t occurrence = 0;
        for (size_t before = 0; before < pair; ++before) occurrence += Upper(TextMode(tokens[2 * before])) == name;
        size_t column = 13;
        for (size_t seen = 0; column < header.size(); ++column)
            if (Upper(header[column]) == name && seen++ == occurrence) break;
        fuzz::Check(column < header.size(), "every custom name has its column");
        fuzz::CheckEqual(value, line[column], "a custom value under its name");
        given[column] = true;
    }
    for (size_t column = 13; column < header.size(); ++column)
        fuzz::Check(given[column] || line[column].empty(), "a column the call does not give is empty");
    return 0;
}

// A strict RFC 4180 reader, as the course system reads the interactions
// file: records end with CR LF, fields are separated by commas, a field in
// double quotes may hold anything, with "" for one double quote.
#pragma once

#include <string>
#include <vector>

namespace test {

typedef std::vector<std::string> CsvRecord;

// False for text that is not well-formed (records then holds what was read
// before the fault). With quotedOnly, a field without quotes is a fault too.
inline bool ReadCsvRecords(const std::string& text, std::vector<CsvRecord>* records, bool quotedOnly = false) {
    size_t at = 0;
    while (at < text.size()) {
        CsvRecord record;
        for (;;) {
            std::string field;
            if (at < text.size() && text[at] == '"') {
                for (++at;; ++at) {
                    if (at >= text.size()) return false;
                    if (text[at] != '"') {
                        field += text[at];
                    } else if (at + 1 < text.size() && text[at + 1] == '"') {
                        field += '"';
                        ++at;
                    } else {
                        ++at;
                        break;
                    }
                }
            } else {
                if (quotedOnly) return false;
                while (at < text.size() && text[at] != ',' && text[at] != '\r' && text[at] != '\n' && text[at] != '"')
                    field += text[at++];
            }
            record.push_back(field);
            if (at < text.size() && text[at] == ',') {
                ++at;
                continue;
            }
            if (text.compare(at, 2, "\r\n") != 0) return false;  // a record ends with CR LF
            at += 2;
            break;
        }
        records->push_back(record);
    }
    return true;
}

}  // namespace test

/*
 * Works by plain scanning over the file's bytes, and reports no syntax errors: odd input yields
 * fewer or stranger pieces instead. ParseIni cuts the bytes into lines and keeps the body lines
 * raw under their header. Their meaning is settled only later, when Get splits them as key lines,
 * FreeText takes the escapes off or ParseComments takes the marks apart. ParseCsv walks the bytes
 * itself, because a quoted field may run over several lines. The functions share no state, so a
 * caller reads the file first and can then parse it in any order.
 */
#include "host/cmi_reader.h"

#include <fstream>
#include <sstream>

#include "runtime.h"

namespace host {

namespace {

// What the writers allow between the backslashes and the "[" of an escaped
// line: every byte that some reader skips before a header (space, tab, VT,
// FF, Ctrl-Z, 0x1C to 0x1F, and the bytes from 0x80 on).
bool IsEscapeBlank(char c) {
    unsigned char u = static_cast<unsigned char>(c);
    return u == ' ' || u == '\t' || u == '\v' || u == '\f' || u == 0x1A || (u >= 0x1C && u <= 0x1F) || u >= 0x80;
}

// Cuts at LF and takes one CR off each piece, so "a\r\n\r\nb" gives "a", "" and "b". A line end at
// the very end adds no empty line, and a CR that no LF or end of input follows stays in the line.
std::vector<std::string> SplitLines(const std::string& bytes) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < bytes.size()) {
        std::size_t end = bytes.find('\n', start);
        if (end == std::string::npos) end = bytes.size();
        std::string line = bytes.substr(start, end - start);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        lines.push_back(line);
        start = end + 1;
    }
    return lines;
}

// The section name of a header line, or false for any other line.
bool HeaderName(const std::string& line, std::string* name) {
    std::size_t at = 0;
    while (at < line.size() && IsBlank(line[at])) ++at;
    if (at >= line.size() || line[at] != '[') return false;
    // Without a "]" the rest of the line is the name, so "[Core" heads a section "Core". Text
    // behind the "]" is ignored.
    std::size_t close = line.find(']', at + 1);
    *name = Trim(line.substr(at + 1, close == std::string::npos ? std::string::npos : close - at - 1));
    return true;
}

}  // namespace

// Folds only the ASCII letters, whatever the locale. Other bytes pass unchanged, so accented
// letters in names must match byte for byte.
std::string LowerCase(const std::string& text) {
    std::string lower = text;
    for (char& c : lower) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return lower;
}

std::string Trim(const std::string& text) {
    std::size_t start = 0, end = text.size();
    while (start < end && IsBlank(text[start])) ++start;
    while (end > start && IsBlank(text[end - 1])) --end;
    return text.substr(start, end - start);
}

// The pointer leads into sections, so it holds only while this object lives and that vector is not
// changed.
const IniSection* IniFile::Find(const std::string& name) const {
    std::string wanted = LowerCase(name);
    for (const IniSection& section : sections) {
        if (LowerCase(section.name) == wanted) return &section;
    }
    return nullptr;
}

bool IniFile::Get(const std::string& sectionName, const std::string& key, std::string* value) const {
    const IniSection* section = Find(sectionName);
    if (!section) return false;
    std::string wanted = LowerCase(key);
    for (const std::string& line : section->lines) {
        std::string name, text;
        // The caller's value is written only on a match, so a default put there beforehand
        // survives a missing key. Lines without "=" are passed over.
        if (SplitKeyLine(line, &name, &text) && LowerCase(name) == wanted) {
            *value = text;
            return true;
        }
    }
    return false;
}

IniFile ParseIni(const std::string& bytes) {
    IniFile file;
    IniSection* current = nullptr;
    for (const std::string& line : SplitLines(bytes)) {
        std::string name;
        if (HeaderName(line, &name)) {
            // A repeated header opens a second section of the same name instead of adding to the
            // first. The pointer is taken anew after each push_back, because growing the vector
            // may move its elements.
            file.sections.push_back(IniSection{name, {}});
            current = &file.sections.back();
        } else if (current) {
            current->lines.push_back(line);
        }
    }
    return file;
}

bool SplitKeyLine(const std::string& line, std::string* key, std::string* value) {
    // "a=b=c" gives the key "a" and the value "b=c". Without "=" neither output is touched.
    std::size_t equals = line.find('=');
    if (equals == std::string::npos) return false;
    *key = Trim(line.substr(0, equals));
    *value = Trim(line.substr(equals + 1));
    return true;
}

namespace {

// The "\\" form of the writers' escape: backslashes, then white space, "["
// or "=", or nothing at all on the first or the last line.
bool HasMarkerForm(const std::string& line, bool edge) {
    // The first character behind the run of backslashes decides: "\\[x" has the form, "\name" does
    // not and keeps its backslash.
    std::size_t at = line.find_first_not_of('\\');
    if (at == std::string::npos) return edge;
    return IsEscapeBlank(line[at]) || line[at] == '[' || line[at] == '=';
}

// The ";" form: behind the semicolons, a "[" behind backslashes and white
// space, a tab before blanks and "[", or a quote after the first "=" or "[".
bool HasCommentMarkerForm(const std::string& line) {
    std::size_t start = line.find_first_not_of(';');
    if (start == std::string::npos) return false;
    std::size_t at = start;
    while (at < line.size() && line[at] == '\\') ++at;
    while (at < line.size() && IsEscapeBlank(line[at])) ++at;
    if (at < line.size() && line[at] == '[') return true;
    // Set once a "=" or "[" has passed, so that only a quote behind one counts: ;a="x" has the
    // form, ;"a" has not.
    bool value = false;
    for (at = start; at < line.size(); ++at) {
        if (line[at] == '\t') {
            std::size_t next = line.find_first_not_of(" \t", at + 1);
            if (next != std::string::npos && line[next] == '[') return true;
        } else if (line[at] == '=' || line[at] == '[') {
            value = true;
        } else if (value && (line[at] == '"' || line[at] == '\'')) {
            return true;
        }
    }
    return false;
}

}  // namespace

std::string FreeText(const IniSection& section) {
    std::vector<std::string> lines = section.lines;
    std::size_t first = 0, end = lines.size();
    while (first < end && Trim(lines[first]).empty()) ++first;
    while (end > first && Trim(lines[end - 1]).empty()) --end;
    std::string text;
    // Whether a line is first or last is judged after the blank lines at both ends are gone.
    for (std::size_t i = first; i < end; ++i) {
        std::string line = lines[i];
        // The order matters: ";\[x]" first loses its semicolon, then the backslash this uncovers,
        // and ends as "[x]". Taken the other way round, the backslash would not be at the front
        // and would stay.
        if (!line.empty() && line[0] == ';' && HasCommentMarkerForm(line)) line.erase(0, 1);
        if (!line.empty() && line[0] == '\\' && HasMarkerForm(line, i == first || i + 1 == end)) line.erase(0, 1);
        if (i > first) text += '\r';
        text += line;
    }
    return text;
}

std::vector<std::vector<std::string>> ParseCsv(const std::string& bytes) {
    std::vector<std::vector<std::string>> records;
    std::vector<std::string> record;
    std::string field;
    // inRecord tells a record holding one empty field from a blank line: a line of just "" gives a
    // record, a blank line gives none.
    bool quoted = false, inRecord = false;
    for (std::size_t at = 0; at < bytes.size(); ++at) {
        char c = bytes[at];
        if (quoted) {
            if (c == '"') {
                // A doubled quote stands for one quote character; the index steps over the second
                // so that it does not close the field.
                if (at + 1 < bytes.size() && bytes[at + 1] == '"') {
                    field += '"';
                    ++at;
                } else {
                    quoted = false;
                }
            } else {
                field += c;
            }
            continue;
        }
        // Quotes may open in the middle of a field too: ab"c,d" reads as the one field abc,d.
        if (c == '"') {
            quoted = true;
            inRecord = true;
        } else if (c == ',') {
            record.push_back(field);
            field.clear();
            inRecord = true;
        } else if (c == '\r' || c == '\n') {
            // CR LF is taken as one line end; a lone CR also ends the record.
            if (c == '\r' && at + 1 < bytes.size() && bytes[at + 1] == '\n') ++at;
            if (inRecord || !field.empty()) {
                record.push_back(field);
                records.push_back(record);
            }
            record.clear();
            field.clear();
            inRecord = false;
        } else {
            field += c;
            inRecord = true;
        }
    }
    // Keeps the last record when the input stops without a line end, even inside an open quote.
    if (inRecord || !field.empty()) {
        record.push_back(field);
        records.push_back(record);
    }
    return records;
}

std::vector<CommentRecord> ParseComments(const IniSection& section) {
    std::vector<CommentRecord> comments;
    for (const std::string& raw : section.lines) {
        std::string line = Trim(raw);
        if (line.empty()) continue;
        CommentRecord record;
        std::size_t close = line.find('>');
        // "<1>Good<cr>page<e.1>" gives the index "1", the text "Good", CR, "page", and wellFormed
        // true. Without the matching end mark the text is still kept, but wellFormed stays false.
        if (line[0] == '<' && close != std::string::npos) {
            record.index = line.substr(1, close - 1);
            std::string endMark = "<e." + record.index + ">";
            std::string body = line.substr(close + 1);
            // The length is tested first, since the subtraction would wrap around on a body
            // shorter than the mark.
            if (body.size() >= endMark.size() &&
                body.compare(body.size() - endMark.size(), endMark.size(), endMark) == 0) {
                body.erase(body.size() - endMark.size());
                record.wellFormed = true;
            }
            std::size_t at;
            while ((at = body.find("<cr>")) != std::string::npos) body.replace(at, 4, "\r");
            record.text = body;
        } else {
            // A line without an opening mark becomes text as a whole, with an empty index and
            // wellFormed false.
            record.text = line;
        }
        comments.push_back(record);
    }
    return comments;
}

bool ReadWholeFile(const std::string& path, std::string* bytes) {
    // Binary mode keeps CR LF and Ctrl-Z as they stand in the file, which text mode on Windows
    // would not. An empty file gives an empty string and true.
    std::ifstream file(path, std::ios::binary);
    if (!file) return false;
    std::stringstream text;
    text << file.rdbuf();
    *bytes = text.str();
    return true;
}

bool WriteWholeFile(const std::string& path, const std::string& bytes) {
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    if (!file) return false;
    file << bytes;
    // Closing before the test flushes the buffer, so a write that fails only then is reported as
    // well.
    file.close();
    return static_cast<bool>(file);
}

bool FileExists(const std::string& path) {
    // Tests by opening for reading, so a file that may not be read counts as absent.
    std::ifstream file(path, std::ios::binary);
    return static_cast<bool>(file);
}

}  // namespace host

// The course system's own reader of what a lesson leaves behind: the output
// file (INI syntax) and the interactions file (comma-separated values). It
// shares no code with the libraries, so that a fault of theirs cannot hide
// itself by reading back what it wrote.
//
// Rules, as AICC readers apply them: a line whose first non-blank character
// is "[" heads a section, named by the text up to "]"; a body line with "="
// is a key line, split at its first "=", key and value trimmed of blanks;
// names compare without regard to case, and the first of two equal keys
// counts.
#pragma once

#include <string>
#include <vector>

namespace host {

struct IniSection {
    std::string name;
    std::vector<std::string> lines;  // the body lines as they stand, without line ends
};

struct IniFile {
    std::vector<IniSection> sections;

    // The first section of that name, or null.
    const IniSection* Find(const std::string& name) const;
    // The value of the first such key of that section; false when missing.
    bool Get(const std::string& section, const std::string& key, std::string* value) const;
};

// Splits bytes into sections; lines may end in CR LF or LF. Lines before the
// first header belong to no section and are dropped.
IniFile ParseIni(const std::string& bytes);

// The key and value of a key line; false for a line without "=".
bool SplitKeyLine(const std::string& line, std::string* key, std::string* value);

// A free-text body as the lesson stored it, read as docs/file-formats.md
// tells a course system: blank lines (spaces and tabs only) at the start and
// the end are layout and dropped; one ";" comes off a line that has the ";"
// form of the writers' escape, then one backslash off what is left where it
// has the backslash form; the lines are joined by CR, the host's line break.
std::string FreeText(const IniSection& section);

// The records of a comma-separated file: fields in double quotes may hold
// commas, line breaks and doubled quotes; records end with CR LF or LF.
std::vector<std::vector<std::string>> ParseCsv(const std::string& bytes);

// One comment record of the "comments" section: "<N>text<e.N>", "<cr>"
// standing for a line break.
struct CommentRecord {
    std::string index;
    std::string text;  // with CR for each "<cr>"
    bool wellFormed = false;
};
std::vector<CommentRecord> ParseComments(const IniSection& section);

// Whole-file helpers: false when the file cannot be read or written.
bool ReadWholeFile(const std::string& path, std::string* bytes);
bool WriteWholeFile(const std::string& path, const std::string& bytes);
bool FileExists(const std::string& path);

std::string LowerCase(const std::string& text);
std::string Trim(const std::string& text);

}  // namespace host

// The private-profile syntax, parsed over bytes in memory. No I/O here: the
// native GetPrivateProfileStringA and the output-file writer of both builds
// read the file whole and hand its bytes to these functions, so that the
// reads and the edits of a profile follow one set of rules.
//
// A line ends at LF, CR or CR LF. A header line is a line whose first
// non-blank byte (blank: space or tab) is "[", as Windows takes it: it ends
// the section before it. Its name lies between the "[" and the last "]",
// blanks trimmed; a header without "]" names no section that can be found.
// Any other line holding "=" is a key line: the name is what precedes the
// first "=", the value what follows it, both with blanks and tabs trimmed.
// Everything else (blank lines, lines without "=") is neither, and there is
// no comment syntax. The code is freestanding: it runs in the PE libraries.
#pragma once

#include <stddef.h>

namespace profile {

struct Text {
    const char* bytes;
    size_t length;
};

enum LineKind { kOtherLine, kSectionLine, kKeyLine };

struct Line {
    size_t start;       // first byte of the line
    size_t end;         // one past its last byte, before the line break
    size_t next;        // first byte of the following line
    LineKind kind;
    bool named;         // a header line with its closing "]"
    size_t nameStart;   // section or key name, trimmed
    size_t nameEnd;
    size_t valueStart;  // key value, trimmed, quotes still on
    size_t valueEnd;
};

// The line at *position, which then moves to the next line; false at the end.
bool NextLine(Text text, size_t* position, Line* line);

struct Section {
    bool found;
    size_t headerStart;  // first byte of the header line
    size_t end;          // first byte of the next header line, or the text's end
    size_t insertAt;     // behind the last non-blank line of the section
    bool insertNeedsBreak;  // that line ends the text without a line break
};

// The first section of the given name (ASCII case ignored). Its body runs
// to the next header line of any kind.
Section FindSection(Text text, const char* name, size_t nameLength);
// The first key line of the given name (ASCII case ignored) in a section.
bool FindKey(Text text, const Section& section, const char* name, size_t nameLength, Line* line);

// Narrows [*start, *end) by blanks and tabs at both ends.
void TrimBlanks(const char* bytes, size_t* start, size_t* end);
// Drops one pair of matching double or single quotes around the whole value.
void Unquote(const char* bytes, size_t* start, size_t* end);

}  // namespace profile

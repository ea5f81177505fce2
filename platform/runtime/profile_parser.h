// The private-profile syntax, parsed over bytes in memory, and the plans of
// the edits that the writers make. No I/O here: the native private-profile
// calls, the output-file writer of both builds, the INI layer's section
// read and VNAddComment read the file whole and hand its bytes to these
// functions, so that every read and every edit of a profile follows one set
// of rules, and each writer only writes what a plan says.
//
// A line ends at LF, CR or CR LF. A header line is a line whose first
// non-blank byte (blank: space or tab) is "[", as Windows takes it: it ends
// the section before it. Its name lies between the "[" and the last "]",
// blanks trimmed; a header without "]" names no section that can be found.
// Any other line holding "=" is a key line: the name is what precedes the
// first "=", the value what follows it, both with blanks and tabs trimmed.
// Everything else (blank lines, lines without "=") is neither. There is no
// comment syntax, except that the lists of a section's keys leave out the
// names that start with ";" (IsListedKey). The first section of a name and the first key line of
// a name in it are the ones found; later ones of the same name stay as they
// are. The code is freestanding: it runs in the PE libraries.
#pragma once

#include <stddef.h>

namespace profile {

struct Text {
    const char* bytes;
    size_t length;
};

enum LineKind { kOtherLine, kSectionLine, kKeyLine };

struct Line {
    size_t start;  // first byte of the line
    size_t end;    // one past its last byte, before the line break
    size_t next;   // first byte of the following line
    LineKind kind;
    bool named;        // a header line with its closing "]"
    size_t nameStart;  // section or key name, trimmed
    size_t nameEnd;
    size_t valueStart;  // key value, trimmed, quotes still on
    size_t valueEnd;
};

// Parses the line at *position into *line and moves *position to the next
// line; false at the end of the text.
bool ParseLine(Text text, size_t* position, Line* line);

struct Section {
    bool found;
    size_t headerStart;     // first byte of the header line
    size_t bodyStart;       // first byte of the line after the header
    size_t end;             // first byte of the next header line, or the text's end
    size_t insertAt;        // behind the last non-blank line of the section
    bool insertNeedsBreak;  // that line ends the text without a line break
};

// The first section of the given name (ASCII case ignored). Its body runs
// to the next header line of any kind.
Section FindSection(Text text, const char* name, size_t nameLength);
// The first key line of the given name (ASCII case ignored) in a section.
bool FindKey(Text text, const Section& section, const char* name, size_t nameLength, Line* line);

// A key line as the lists of a section give it: its name and its value,
// blanks trimmed, the value's quotes still on.
struct KeyLine {
    size_t nameStart;
    size_t nameEnd;
    size_t valueStart;
    size_t valueEnd;
};

// The rule of every list of a section's keys (the section read, the list of
// key names): a key line whose name starts with ";" is a comment there, as
// Windows takes it, and is not listed. The key read still finds such a
// line by its name.
bool IsListedKey(Text text, size_t nameStart, size_t nameEnd);

// The one walk of the lists: the listed key lines (by IsListedKey) among the
// lines from *position up to end, in order, at most room of them into out.
// *position moves to the start of the first line not looked at. Gives their
// count (room must be 1 or more), 0 only when *position has reached end.
// The lines are those that ParseLine gives, so the range must hold no
// header line, as a section's body (from bodyStart to end) holds none. The
// bytes are walked 64 at a time (key_line_walk.cpp).
size_t NextKeyLines(Text text, size_t end, size_t* position, KeyLine* out, size_t room);

// Where the bytes that a replacement of a found section keeps after it
// begin: at the line break that ends its body's last line (of an empty
// body, the header's own) when a header line follows, so that the next
// header still starts a line; at the text's end otherwise.
size_t ReplacedSectionEnd(Text text, const Section& section);

// Narrows [*start, *end) by blanks and tabs at both ends.
void TrimBlanks(const char* bytes, size_t* start, size_t* end);
// Drops one pair of matching double or single quotes around the whole value.
void Unquote(const char* bytes, size_t* start, size_t* end);
// The text of a NUL-terminated name without blanks around it, as every
// call matches names.
Text TrimmedName(const char* name);

// A stretch of bytes of a new file content.
struct Piece {
    const char* bytes;
    size_t length;
};

// An edit: the new content is the old text before cutStart, the pieces,
// then the old text from cutEnd on. The pieces point into the old text,
// into the arguments of the plan and into constant strings, so they live as
// long as those. With changes false the file is to stay as it is.
const size_t kMostPlanPieces = 8;
struct Plan {
    bool changes;
    size_t cutStart;
    size_t cutEnd;
    size_t count;
    Piece pieces[kMostPlanPieces];
};

// The whole new content of a plan as pieces, in order: the old text before
// the cut, the plan's pieces, the old text after it; pieces of no bytes
// left out. `out` has room for kMostContentPieces; gives the count.
const size_t kMostContentPieces = kMostPlanPieces + 2;
size_t PlannedContent(Text text, const Plan& plan, Piece* out);
// The number of bytes of the new content.
size_t PlannedLength(Text text, const Plan& plan);

// The edit of WritePrivateProfileStringA, with the names trimmed and ASCII
// case ignored:
// - a value sets the first key line of the key in the first section of
//   the name to "name=value", the name spelled as in the file; a missing
//   key is added as "key=value" CR LF behind the section's last line that
//   is not blank (after a CR LF where that line ends the text); a missing
//   section is added at the end as "[section]" CR LF and the key line,
//   after a CR LF where the text does not end with a line break. The value
//   loses its leading blanks.
// - a null value deletes the key's line with its line break;
// - a null key deletes the section, from its header to the next header.
// Deleting what is not there changes nothing. The section must not be null.
Plan PlanSetKey(Text text, const char* section, const char* key, const char* value);

// Replaces the header and the whole body of `section` (as FindSection
// gave it, found or not) with "[header]" CR LF and the body pieces (at most kMostBodyPieces; file form, no line
// break after the last line is added). Everything before the old header
// and from ReplacedSectionEnd on stays. A section not found is appended,
// after a CR LF when the file exists, even an empty one; a missing file
// gets the section alone.
const size_t kMostBodyPieces = 4;
Plan PlanReplaceSection(Text text, bool fileExists, const Section& section, Text header, const Piece* body,
                        size_t bodyCount);

}  // namespace profile

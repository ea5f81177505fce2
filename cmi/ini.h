// Access to INI-syntax files for VNINT32. Key values and key lists are read
// through the platform's GetPrivateProfileStringA and
// GetPrivateProfileSectionA, whole section bodies of free text are read
// here (the section found by the profile parser's FindSection), and these
// writes go to the runtime's profile writer (ProfileSetKey,
// ProfileReplaceSection), the same code on both builds. VNAddComment
// (cmi/comments.cpp) does not come through here: it reads the output file
// whole, has the profile parser plan the replace of the section "comments"
// and hands the content to the runtime's FileReplaceContent. Texts
// exchanged with the callers use host line breaks (CR); the files hold
// CR LF.
#pragma once

#include "windows_api.h"

// The value of one key (at most 65534 characters): a string handle the caller
// owns, the empty string when there is none, null only when memory fails.
HGLOBAL GetProfileText(const char* path, const char* section, const char* key);

class TargetLock;  // target_lock.h

// Sets one key through the runtime's writer (see ProfileSetKey): the file
// is replaced whole or left as it was, under the caller's hold of the
// file's lock when it gives one. Gives the success flag.
BOOL PutProfileText(const char* path, const char* section, const char* key, const char* value,
                    const TargetLock* held = nullptr);

// Free-text section bodies are escaped in the file, so that no body line is
// a section header, a continuation line or layout to any reader the file
// formats name, and the read gives back the text exactly. A body line gets
// one "\" in front when it is "\" repeated zero or more times and then white
// space (space, tab, VT, FF, Ctrl-Z, 0x1C-0x1F, any byte from 0x80), "[" or
// "=", or, as the first or the last line, nothing; before that a ";" when,
// behind any ";", it has the header form, a tab before blanks and "[", or a
// quote after its first "=" or "[" (what PHP's parse_ini_string takes for a
// header or a value running on). The read drops the blank lines (spaces and
// tabs only) at the start and the end of a body as layout and takes one
// marker of each kind off the lines of those forms. Callers see the text
// only.
//
// The body of one section, its lines joined by CR, none after the last. A
// line is taken only while twice the length gathered so far, counting each
// line end as two, plus one stays within 30000. The section is found as
// the writer finds it (profile::FindSection, the name trimmed: blanks, "[",
// the name in any case between blanks, the line's last "]"); its body ends
// before the next line whose first non-blank byte is "[". Lines come back
// whole, however long. The empty string when the file lacks the section;
// null when the path is null or empty, the file cannot be read, or memory
// fails.
HGLOBAL ReadSectionText(const char* path, const char* section);

// Replaces the header and body of one section with "[section]" and the text
// (host line breaks become CR LF, lines escaped as above, no line break after
// the last line), or appends the section when the file lacks it, or creates the file, through the runtime's writer (see
// ProfileReplaceSection): the old body ends at the next header line, a line
// whose first non-blank character is "[". Every byte before the old header
// and from the next header on stays. On any failure the file stays as it
// was, and the answer is false (the last error says why).
bool ReplaceSectionText(const char* path, const char* section, const char* text);

// Clears the CR and LF characters at the end of a writable string.
void TrimLineEnd(char* text);

// The key lines of one section as the platform's section read lists them:
// "name=value" entries, each ending in a NUL, the list ending in one more
// NUL. An existing file without the section gives the empty list; null when
// the file does not exist or memory fails. With length, *length is the
// number of bytes before the list's last NUL.
HGLOBAL GetProfileKeyList(const char* path, const char* section, size_t* length = nullptr);

// One entry of a key list. The value is what the key read gives for it:
// blanks trimmed by the platform, one pair of matching quotes removed here.
// An entry without "=" has no value: the key read finds the key but gives
// no value for it, and a later key of the same name stays hidden behind it.
struct ProfileKey {
    const char* name;
    size_t nameLength;
    const char* value;
    size_t valueLength;
};

// The entry at *cursor, which then moves to the next one; false at the end
// of the list.
bool NextProfileKey(const char** cursor, ProfileKey* key);

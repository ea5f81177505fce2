// The INI layer over random files, section names, key names and bodies.
//
// Input: mode NUL section NUL key NUL body NUL file content (the content may
// hold NUL bytes; a mode holding "n" means that the file does not exist).
//
// Invariants: GetProfileText and ReadSectionText give a string handle, never
// a locked one; ReplaceSectionText keeps every byte before the old header and
// from the next header line on (a line whose first non-blank character is
// "["), and writes the header and the body in file line
// breaks between them, each line with the markers of the escape (a ";"
// where it has the ";" form, a "\\" where it has the "\\" form); any body
// short enough reads back through ReadSectionText exactly as it was given.
#include <string>
#include <vector>

#include "cmi/ini.h"
#include "fuzz/fuzz_support.h"

namespace {

bool IsBreak(char c) { return c == '\r' || c == '\n'; }

char Upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

bool EqualNoCase(const std::string& text, size_t at, const std::string& name) {
    if (at + name.size() > text.size()) return false;
    for (size_t i = 0; i < name.size(); ++i)
        if (Upper(text[at + i]) != Upper(name[i])) return false;
    return true;
}

// Host line breaks to file line breaks: a CR not followed by LF gains one.
std::string FileForm(const std::string& body) {
    std::string out;
    for (size_t i = 0; i < body.size(); ++i) {
        out += body[i];
        if (body[i] == '\r' && (i + 1 >= body.size() || body[i + 1] != '\n')) out += '\n';
    }
    return out;
}

// White space that some reader skips before a header: space, tab, VT, FF,
// Ctrl-Z, 0x1C-0x1F and every byte from 0x80 on.
bool IsEscapeBlank(char c) {
    unsigned char u = static_cast<unsigned char>(c);
    return u == ' ' || u == '\t' || u == '\v' || u == '\f' || u == 0x1A || (u >= 0x1C && u <= 0x1F) || u >= 0x80;
}

// The "\\" form: "\\"s, then white space, "[" or "=", or, on the first or
// the last line, nothing.
bool MarkerForm(const std::string& line, bool edge) {
    size_t at = line.find_first_not_of('\\');
    if (at == std::string::npos) return edge;
    return IsEscapeBlank(line[at]) || line[at] == '[' || line[at] == '=';
}

// The ";" form: behind the ";"s, "\\"s, white space and "["; or a tab,
// blanks and "["; or a quote after the first "=" or "[".
bool CommentForm(const std::string& line) {
    size_t start = line.find_first_not_of(';');
    if (start == std::string::npos) return false;
    std::string rest = line.substr(start);
    size_t at = rest.find_first_not_of('\\');
    while (at != std::string::npos && at < rest.size() && IsEscapeBlank(rest[at])) ++at;
    if (at != std::string::npos && at < rest.size() && rest[at] == '[') return true;
    for (size_t tab = rest.find('\t'); tab != std::string::npos; tab = rest.find('\t', tab + 1)) {
        size_t next = rest.find_first_not_of(" \t", tab);
        if (next != std::string::npos && rest[next] == '[') return true;
    }
    size_t value = rest.find_first_of("=[");
    return value != std::string::npos && rest.find_first_of("\"'", value + 1) != std::string::npos;
}

// The escape of a body in file form: the lines split at each LF (a CR before
// it belongs to the break), a text that ends with a break having an empty
// last line; each line gets ";" where it has the ";" form, then "\\" where it
// has the "\\" form.
std::string Escaped(const std::string& fileForm) {
    if (fileForm.empty()) return "";
    std::vector<std::string> lines, breaks;
    for (size_t start = 0;;) {
        size_t feed = fileForm.find('\n', start);
        if (feed == std::string::npos) {
            lines.push_back(fileForm.substr(start));
            breaks.push_back("");
            break;
        }
        size_t end = feed > start && fileForm[feed - 1] == '\r' ? feed - 1 : feed;
        lines.push_back(fileForm.substr(start, end - start));
        breaks.push_back(fileForm.substr(end, feed + 1 - end));
        start = feed + 1;
    }
    std::string out;
    for (size_t i = 0; i < lines.size(); ++i) {
        bool edge = i == 0 || i + 1 == lines.size();
        if (CommentForm(lines[i])) out += ';';
        if (MarkerForm(lines[i], edge)) out += '\\';
        out += lines[i] + breaks[i];
    }
    return out;
}

// A body in host line breaks: CR LF and LF become CR.
std::string HostForm(const std::string& body) {
    std::string out;
    for (size_t i = 0; i < body.size(); ++i) {
        if (body[i] == '\r' && i + 1 < body.size() && body[i + 1] == '\n') ++i;
        out += body[i] == '\n' ? '\r' : body[i];
    }
    return out;
}

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

// The lines of a text as the profile parser splits them: at CR LF, CR or LF.
struct LineSpan {
    size_t start, end, next;
};
std::vector<LineSpan> Lines(const std::string& text) {
    std::vector<LineSpan> lines;
    for (size_t at = 0; at < text.size();) {
        size_t end = at;
        while (end < text.size() && !IsBreak(text[end])) ++end;
        size_t next = end;
        if (next < text.size()) next += text[next] == '\r' && next + 1 < text.size() && text[next + 1] == '\n' ? 2 : 1;
        lines.push_back({at, end, next});
        at = next;
    }
    return lines;
}

// A header line: its first non-blank character is "[".
bool IsHeaderLine(const std::string& text, const LineSpan& line) {
    size_t first = line.start;
    while (first < line.end && IsBlank(text[first])) ++first;
    return first < line.end && text[first] == '[';
}

std::string Trim(const std::string& text, size_t start, size_t end) {
    while (start < end && IsBlank(text[start])) ++start;
    while (end > start && IsBlank(text[end - 1])) --end;
    return text.substr(start, end - start);
}

// Where the section's header line starts: a header line whose name, between
// its "[" and its last "]" with blanks trimmed, is the section's trimmed
// name in any case. npos without one.
size_t FindHeader(const std::string& text, const std::string& name) {
    std::string wanted = Trim(name, 0, name.size());
    for (const LineSpan& line : Lines(text)) {
        if (!IsHeaderLine(text, line)) continue;
        size_t open = text.find('[', line.start);
        size_t close = text.rfind(']', line.end - 1);
        if (close == std::string::npos || close <= open || close >= line.end) continue;
        std::string found = Trim(text, open + 1, close);
        if (found.size() == wanted.size() && EqualNoCase(found, 0, wanted)) return line.start;
    }
    return std::string::npos;
}

// The start of the first header line after the line at position from; the
// end without one.
size_t NextHeader(const std::string& text, size_t from) {
    bool past = false;
    for (const LineSpan& line : Lines(text)) {
        if (line.start == from) {
            past = true;
            continue;
        }
        if (past && IsHeaderLine(text, line)) return line.start;
    }
    return text.size();
}

// True when every header line is "[name]" alone, at the start of its line:
// there the reading of ReadSectionText and the writer's rule agree.
bool PlainHeaders(const std::string& text) {
    for (const LineSpan& line : Lines(text)) {
        if (!IsHeaderLine(text, line)) continue;
        std::string whole = text.substr(line.start, line.end - line.start);
        if (whole[0] != '[' || whole.back() != ']' || whole.find(']') != whole.size() - 1 || IsBlank(whole[1]) ||
            IsBlank(whole[whole.size() - 2]))
            return false;
    }
    return true;
}

void CheckReplace(const std::string& path, const std::string& section, const std::string& body, bool existed,
                  const std::string& old) {
    std::string after;
    fuzz::Check(fuzz::ReadWholeFile(path, &after), "ReplaceSectionText left no readable file");
    std::string header = "[" + section + "]\r\n";
    std::string converted = Escaped(FileForm(body));
    if (!existed) {
        fuzz::CheckEqual(header + converted, after, "a new file holds the header line and the body");
        return;
    }
    size_t cut = FindHeader(old, section);
    bool found = cut != std::string::npos;
    std::string before = found ? old.substr(0, cut) : old;
    std::string start = before + (found ? "" : "\r\n") + header + converted;
    fuzz::Check(after.size() >= start.size(), "the rewritten file is shorter than what precedes its old rest");
    fuzz::CheckEqual(start, after.substr(0, start.size()),
                     "the bytes before the section, the header and the body are written as they are");
    std::string rest = after.substr(start.size());
    size_t next = found ? NextHeader(old, cut) : old.size();
    if (next == old.size()) {
        fuzz::CheckEqual("", rest, "nothing follows the body of a last section");
        return;
    }
    // The next header and everything after it survive, with the line break
    // before it (one or two bytes) kept so that it still starts a line.
    std::string kept = old.substr(next);
    fuzz::Check(rest.size() > kept.size() && rest.size() <= kept.size() + 2, "the line break before the next header");
    fuzz::CheckEqual(kept, rest.substr(rest.size() - kept.size()), "everything from the next header on survives");
    for (size_t i = 0; i + kept.size() < rest.size(); ++i)
        fuzz::Check(IsBreak(rest[i]) && rest[i] == old[next - (rest.size() - kept.size()) + i],
                    "only the old line break stands between the body and the next header");

    // A body reads back as it was stored, whatever lines it holds, when it
    // is short enough for the reading limit and stands under a plain name.
    bool plainName = section.size() <= 120 && section.find_first_of("[]\r\n") == std::string::npos &&
                     !section.empty() && !IsBlank(section[0]) && !IsBlank(section.back()) && PlainHeaders(old);
    if (!plainName || body.size() >= 7000) return;
    std::string read = fuzz::TakeText(ReadSectionText(path.c_str(), section.c_str()));
    fuzz::CheckEqual(HostForm(body), read, "a stored body reads back exactly");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 200000) return 0;
    std::vector<std::string> fields = fuzz::SplitFields(data, size, 5);
    const std::string& mode = fields[0];
    const std::string& section = fields[1];
    const std::string& key = fields[2];
    const std::string& body = fields[3];
    const std::string& content = fields[4];
    bool existed = mode.find('n') == std::string::npos;

    std::string path = fuzz::PathInFolder("section.ini");
    fuzz::RemoveFile(path);
    if (existed) fuzz::Check(fuzz::WriteWholeFile(path, content), "cannot write the fuzz file");

    HGLOBAL value = GetProfileText(path.c_str(), section.c_str(), key.c_str());
    fuzz::Check(value != nullptr, "GetProfileText gives a handle");
    fuzz::Check(fuzz::TakeText(value).size() <= 65534, "a value holds at most 65534 characters");

    HGLOBAL body0 = ReadSectionText(path.c_str(), section.c_str());
    fuzz::Check(existed == (body0 != nullptr), "ReadSectionText gives a handle exactly when the file exists");
    fuzz::Check(fuzz::TakeText(body0).find('\n') == std::string::npos, "a section body holds host line breaks");

    ReplaceSectionText(path.c_str(), section.c_str(), body.c_str());
    CheckReplace(path, section, body, existed, content);
    return 0;
}

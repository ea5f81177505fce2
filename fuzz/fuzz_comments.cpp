// Lesson comments: the record of any comment and its place in any output
// file.
//
// Input: four bytes of index (little-endian), mode byte ("n": no output
// file yet), the comment NUL the output file's content (any bytes).
//
// Invariants: the record is "<index>", the comment with each CR as "<cr>"
// and each LF left out, "<e.index>", on one line; VNAddComment keeps every
// byte outside section "comments" (found, and ended at the next header
// line, by the profile parser's rules), keeps every line of that section,
// and adds the record as its last line.
#include <string.h>

#include <string>
#include <vector>

#include "cmi/comments.h"
#include "fuzz/fuzz_support_cmi.h"

namespace {

bool IsBreak(char c) { return c == '\r' || c == '\n'; }

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

// Where the line at `at` ends (before its line break), and where the next
// one starts: CR LF, CR or LF is one line break.
size_t LineEnd(const std::string& text, size_t at) {
    while (at < text.size() && !IsBreak(text[at])) ++at;
    return at;
}
size_t NextLineStart(const std::string& text, size_t end) {
    if (end >= text.size()) return end;
    return end + (text[end] == '\r' && end + 1 < text.size() && text[end + 1] == '\n' ? 2 : 1);
}

// A header line, as the profile parser takes it: its first non-blank
// character is "[".
bool IsHeaderLine(const std::string& text, size_t start, size_t end) {
    while (start < end && IsBlank(text[start])) ++start;
    return start < end && text[start] == '[';
}

// The header of section "comments": a header line whose name, between its
// "[" and its last "]" with blanks trimmed, is "comments" in any case.
bool IsCommentsHeader(const std::string& text, size_t start, size_t end) {
    if (!IsHeaderLine(text, start, end)) return false;
    size_t open = text.find('[', start);
    size_t close = text.rfind(']', end - 1);
    if (close == std::string::npos || close <= open || close >= end) return false;
    size_t first = open + 1, last = close;
    while (first < last && IsBlank(text[first])) ++first;
    while (last > first && IsBlank(text[last - 1])) --last;
    static const char name[] = "comments";
    if (last - first != 8) return false;
    for (size_t i = 0; i < 8; ++i) {
        char c = text[first + i];
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (c != name[i]) return false;
    }
    return true;
}

// The parts of a file around its first section "comments": the bytes
// before its header, its body lines, and the bytes from the next header on.
struct Parts {
    bool found = false;
    std::string before, after;
    std::vector<std::string> lines;
};

Parts Split(const std::string& text) {
    Parts parts;
    size_t header = 0;
    while (header < text.size() && !IsCommentsHeader(text, header, LineEnd(text, header)))
        header = NextLineStart(text, LineEnd(text, header));
    if (header >= text.size()) {
        parts.before = text;
        return parts;
    }
    parts.found = true;
    parts.before = text.substr(0, header);
    size_t at = NextLineStart(text, LineEnd(text, header));  // behind the header line
    size_t next = at;
    while (next < text.size() && !IsHeaderLine(text, next, LineEnd(text, next)))
        next = NextLineStart(text, LineEnd(text, next));
    parts.after = text.substr(next);
    // A NUL byte cannot travel in a text: the body is taken without them.
    std::string body;
    for (size_t i = at; i < next; ++i)
        if (text[i]) body += text[i];
    std::string line;
    for (size_t i = 0; i < body.size(); ++i) {
        if (!IsBreak(body[i])) {
            line += body[i];
            continue;
        }
        if (body[i] == '\r' && i + 1 < body.size() && body[i + 1] == '\n') ++i;
        parts.lines.push_back(line);
        line.clear();
    }
    // A last line without a line break counts even when only NUL bytes
    // make it up.
    if (!line.empty() || (next > at && !IsBreak(text[next - 1]))) parts.lines.push_back(line);
    return parts;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 5 || size > 100000) return 0;
    int32_t index;
    memcpy(&index, data, sizeof index);
    bool newFile = data[4] == 'n';
    std::vector<std::string> fields = fuzz::SplitFields(data + 5, size - 5, 2);
    const std::string& comment = fields[0];
    const std::string& content = fields[1];

    std::string number = std::to_string(index);
    std::string expected = "<" + number + ">";
    for (char c : comment)
        if (c == '\r') expected += "<cr>";
        else if (c != '\n') expected += c;
    expected += "<e." + number + ">";
    fuzz::CheckEqual(expected, fuzz::TakeText(CommentRecord(index, comment.c_str())), "the comment record");

    fuzz::WriteParamFile("");
    std::string path = fuzz::OutputPath();
    fuzz::RemoveFile(path);
    if (!newFile) fuzz::Check(fuzz::WriteWholeFile(path, content), "cannot write the output file");
    VNAddComment(index, comment.c_str());
    std::string after;
    fuzz::Check(fuzz::ReadWholeFile(path, &after), "VNAddComment leaves an output file");
    if (newFile) {
        fuzz::CheckEqual("[comments]\r\n" + expected, after, "a new output file holds the header and the record");
        return 0;
    }

    Parts old = Split(content);
    // NUL bytes in the section are dropped; where that makes a line start
    // with blanks and "[", the text from there on reads as another section.
    // That takes NUL bytes in the output file, which no writer of it puts
    // there, so such files are left out of the checks below.
    for (const std::string& line : old.lines)
        if (IsHeaderLine(line, 0, line.size())) return 0;
    Parts now = Split(after);
    fuzz::Check(now.found, "the output file has section comments");
    if (old.found) {
        fuzz::CheckEqual(old.before, now.before, "the bytes before section comments survive");
    } else {
        std::string kept = now.before.substr(0, content.size());
        fuzz::CheckEqual(content, kept, "a file without section comments is kept whole in front of it");
    }
    fuzz::CheckEqual(old.after, now.after, "everything from the next header on survives");
    fuzz::Check(!now.lines.empty() && now.lines.back() == expected, "the record is the section's last line");
    // Every line stored before is still there, in order, before the record;
    // only an empty line may come between them and it.
    std::vector<std::string> kept(now.lines.begin(), now.lines.end() - 1);
    if (kept.size() == old.lines.size() + 1 && kept.back().empty()) kept.pop_back();
    fuzz::Check(kept == old.lines, "every comment line stored before survives");
    return 0;
}

/*
 * Reads and writes the small notation of assignments and string literals. ParseAssignment walks
 * the text once from left to right with a single position, which SkipBlanks and ParseStringLiteral
 * move forward, and hands the part behind := to ParseStringLiteral. FormatLiteral is the reverse
 * of that decoding, so its escapes and those of EscapedByte must be changed together.
 */
#include "host/expression.h"

#include "runtime.h"

namespace host {

namespace {

bool IsNameStart(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_'; }

bool IsNameChar(char c) { return IsNameStart(c) || (c >= '0' && c <= '9'); }

void SkipBlanks(const std::string& text, std::size_t* position) {
    while (*position < text.size() && IsBlank(text[*position])) ++*position;
}

// The byte that an escape letter stands for, or 0 when the letter starts no
// escape.
char EscapedByte(char letter) {
    // Zero can mean "no escape" because no escape here yields a zero byte.
    switch (letter) {
    case '"': return '"';
    case '\\': return '\\';
    case 'r': return '\r';
    case 't': return '\t';
    case 'n': return '\n';
    default: return 0;
    }
}

}  // namespace

bool IsVariableName(const std::string& text) {
    if (text.empty() || !IsNameStart(text[0])) return false;
    for (char c : text) {
        if (!IsNameChar(c)) return false;
    }
    return true;
}

bool ParseStringLiteral(const std::string& text, std::size_t* position, std::string* value, std::string* error) {
    std::size_t at = *position;
    if (at >= text.size() || text[at] != '"') {
        *error = "expected a string literal";
        return false;
    }
    ++at;
    std::string decoded;
    while (at < text.size()) {
        char c = text[at];
        if (c == '"') {
            *value = decoded;
            *position = at + 1;
            return true;
        }
        // A backslash as the very last byte has no letter after it and is taken as itself.
        if (c == '\\' && at + 1 < text.size()) {
            char byte = EscapedByte(text[at + 1]);
            if (byte != 0) {
                decoded += byte;
                // Stepping over both bytes keeps an escaped quote from being seen as the closing
                // one.
                at += 2;
                continue;
            }
        }
        decoded += c;
        ++at;
    }
    *error = "unterminated string";
    return false;
}

bool ParseAssignment(const std::string& text, std::string* name, std::string* value, std::string* error) {
    std::size_t at = 0;
    SkipBlanks(text, &at);
    std::size_t nameStart = at;
    while (at < text.size() && IsNameChar(text[at])) ++at;
    std::string parsedName = text.substr(nameStart, at - nameStart);
    // The loop above also accepts a leading digit, so "1a" and an empty name are refused here.
    if (!IsVariableName(parsedName)) {
        *error = "expected a variable name";
        return false;
    }
    SkipBlanks(text, &at);
    if (text.compare(at, 2, ":=") != 0) {
        *error = "expected := after " + parsedName;
        return false;
    }
    at += 2;
    SkipBlanks(text, &at);
    std::string parsedValue;
    // The value goes into a local first, so name and value stay unchanged if text after the
    // literal is refused.
    if (!ParseStringLiteral(text, &at, &parsedValue, error)) return false;
    SkipBlanks(text, &at);
    if (at != text.size()) {
        *error = "unexpected text after the string literal";
        return false;
    }
    *name = parsedName;
    *value = parsedValue;
    return true;
}

std::string FormatLiteral(const std::string& value) {
    std::string literal = "\"";
    for (char c : value) {
        switch (c) {
        case '\r': literal += "\\r"; break;
        case '\n': literal += "\\n"; break;
        case '\t': literal += "\\t"; break;
        // The three bytes a"b come out as six: both outer quotes, and a backslash before the inner
        // one.
        case '"': literal += "\\\""; break;
        case '\\': literal += "\\\\"; break;
        default: literal += c; break;
        }
    }
    literal += '"';
    return literal;
}

}  // namespace host

// The host's expression language, as far as lesson scripts and the
// assignments that SQLGATE sends to the host window need it.
//
// A string literal is written in double quotes. Inside it \" stands for a
// double quote, \\ for a backslash, \r for CR (the host's line break), \t for
// a tab and \n for LF. Every other byte stands for itself, and so does a
// backslash that does not start one of these five escapes, so that a message
// with an unescaped Windows path (C:\data) keeps its text.
//
// A variable name is an identifier: a letter or underscore, then letters,
// digits and underscores, of any length. Names are case-sensitive. Any other
// name is refused, so that an assignment can never name something that the
// script language would read as an expression.
#pragma once

#include <cstddef>
#include <string>

namespace host {

// True when the text is a variable name as described above.
bool IsVariableName(const std::string& text);

// Reads a string literal that starts at text[*position] (the opening double
// quote). On success stores the decoded value, moves *position behind the
// closing quote and returns true; otherwise stores a message and returns
// false ("unterminated string" when the closing quote is missing).
bool ParseStringLiteral(const std::string& text, std::size_t* position, std::string* value, std::string* error);

// Parses exactly one assignment name:="text" (blanks and tabs are allowed
// around the name, the := and the literal, nothing else). Anything else is
// refused with a message, so that nothing but a literal is ever evaluated.
bool ParseAssignment(const std::string& text, std::string* name, std::string* value, std::string* error);

// The value as a string literal of the host's notation: in double quotes,
// with CR as \r, LF as \n, tab as \t, and the double quote and the backslash
// escaped. ParseStringLiteral reads it back to the same value.
std::string FormatLiteral(const std::string& value);

}  // namespace host

// The assignment that SQLGATE sends the host to set the lesson's error
// variable: name:="text", the text in the host's string literal notation.
// Pure text work, shared by the 32-bit and the 16-bit library.
#pragma once

#include <stddef.h>

#include "odbc/sqlgate_rules.h"

// Writes the assignment of the text to the variable `name` into `buffer`
// (kHostExpressionLimit bytes) and gives its length without the NUL, or 0
// when nothing is to be sent. In the literal a double quote and a
// backslash are escaped and every line break (CR LF, LF or CR) becomes the
// host's line break, written \r. A text whose assignment would not fit is
// cut after its last whole character (never inside an escape) that leaves
// room for "...", which ends it; so is a text that arrived cut (`cut`). A
// character is one of UTF-8 where the text is valid UTF-8, else a byte.
// Gives 0 for a name too long to leave room for the quotes and, where the
// text must be cut, for "...".
size_t BuildHostAssignment(char* buffer, const char* name, const char* text, bool cut);

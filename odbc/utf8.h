// The characters of a text that SQLGATE cuts (a message for the lesson's
// error variable, a value past its limit): those of UTF-8 where the text is
// valid UTF-8, else its bytes.
#pragma once

#include <stddef.h>

// The length of the UTF-8 character at the start of the NUL-terminated
// text, or 0 where none starts there (a stray or missing continuation
// byte, an overlong form, a surrogate, a code past U+10FFFF, a character
// cut short by the NUL).
size_t Utf8CharacterLength(const unsigned char* text);

// The length of the text's whole characters, and in *utf8 whether they are
// those of UTF-8: where the text is valid UTF-8 its length, and where it
// arrived cut (`cut`) and only its last character is incomplete, the
// length before that character; otherwise (*utf8 false) its length in
// bytes.
size_t WholeCharacterLength(const char* text, bool cut, bool* utf8);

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

// Mends a text whose characters beyond ASCII arrived encoded twice: UTF-8
// whose every byte was taken for a character of Latin-1 and encoded again
// (`é`, C3 A9, as C3 83 C2 A9). Under Wine in a UTF-8 locale the drivers'
// messages that their buffer cut arrive so. The mended text goes to
// `mended` (room for `size` bytes with the NUL) only where the text is
// valid UTF-8 (its last character may be cut short), holds a character
// beyond ASCII, has none past U+00FF, and its characters taken as bytes
// are again valid UTF-8 (of which only the last character may be cut
// short). Gives whether it wrote the mended text.
bool MendDoubleUtf8(const char* text, char* mended, size_t size);

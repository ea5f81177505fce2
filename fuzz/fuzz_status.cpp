// The status-text routines over texts of any length and any bytes.
//
// Input: letter byte, set selector byte, then the text (NUL bytes end it as
// they end a C string; the block is given exactly the bytes of the input).
//
// Invariants: HasStatusLetter says whether some word starts with the letter;
// ReplaceStatusLetter gives the text without its first token keyed by a
// letter of the set (the word and the non-letters after it), and the letter
// last, after a comma when the rest ends with a letter, in a block of at
// least 100 bytes.
#include <string>

#include "cmi/status.h"
#include "fuzz/fuzz_support.h"

namespace {

bool IsLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
char Upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

bool ModelHasLetter(const std::string& text, char letter) {
    for (size_t i = 0; i < text.size(); ++i)
        if ((i == 0 || !IsLetter(text[i - 1])) && Upper(text[i]) == letter) return true;
    return false;
}

std::string ModelReplace(const std::string& text, char letter, const std::string& set) {
    size_t match = text.size();
    bool tokenStart = true;
    for (size_t i = 0; i < text.size(); ++i) {
        if (tokenStart && set.find(Upper(text[i])) != std::string::npos) {
            match = i;
            break;
        }
        if (IsLetter(text[i])) tokenStart = false;
        if (text[i] == ',') tokenStart = true;
    }
    size_t end = match;
    while (end < text.size() && IsLetter(text[end])) ++end;
    while (end < text.size() && !IsLetter(text[end])) ++end;
    std::string rest = text.substr(0, match) + text.substr(end);
    if (!rest.empty() && IsLetter(rest.back())) rest += ',';
    return rest + letter;
}

// A block holding exactly the given bytes, as a host or a file would hand it.
HGLOBAL BlockOf(const std::string& bytes) {
    HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, bytes.size() ? bytes.size() : 1);
    fuzz::Check(block != nullptr, "cannot allocate the fuzz block");
    char* chars = static_cast<char*>(GlobalLock(block));
    for (size_t i = 0; i < bytes.size(); ++i) chars[i] = bytes[i];
    GlobalUnlock(block);
    return block;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2 || size > 100000) return 0;
    char letter = static_cast<char>(data[0]);
    const char* set = (data[1] & 1) ? ExitLetters : StatusLetters;
    std::string bytes(reinterpret_cast<const char*>(data) + 2, size - 2);
    std::string text = bytes.substr(0, bytes.find('\0'));
    // A block whose bytes hold no NUL: the text runs to the block's end.

    for (char tested : std::string(StatusLetters) + ExitLetters)
        fuzz::Check(HasStatusLetter(BlockOf(bytes), tested) == (ModelHasLetter(text, tested) ? 1 : 0),
                    "HasStatusLetter finds the letter exactly at word starts");
    fuzz::Check(HasStatusLetter(nullptr, 'C') == 0, "a null handle has no letter");

    HGLOBAL edited = ReplaceStatusLetter(BlockOf(bytes), letter, set);
    fuzz::Check(edited != nullptr, "ReplaceStatusLetter gives the block back");
    fuzz::Check(GlobalSize(edited) >= 100, "the working block holds at least 100 bytes");
    std::string expected = ModelReplace(text, letter, set);
    if (letter == 0) expected.pop_back();  // a NUL letter ends the text
    fuzz::CheckEqual(expected, fuzz::TakeText(edited), "ReplaceStatusLetter edits the first keyed token");
    fuzz::Check(ReplaceStatusLetter(nullptr, letter, set) == nullptr, "a null handle gives null");
    return 0;
}

// The status-text routines over texts of any length and any bytes.
//
// Input: letter byte, group selector byte, then the text (NUL bytes end it as
// they end a C string; the edit's block is given exactly the bytes of the
// input).
//
// Invariants: HasStatusLetter says whether some word starts with the letter,
// entry-flag tokens ("ab-initio", "resume") passed over; ReplaceStatusLetter
// gives the text in the status shape (status tokens first, other tokens,
// exit tokens last, the edited kind replaced by the one letter, entry flags
// and blank tokens dropped), in a block of at least 100 bytes. The model
// works on std::string, token by token, independently of the routine.
#include <string>
#include <vector>

#include "cmi/status.h"
#include "fuzz/fuzz_support.h"

namespace {

bool IsLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
char Upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

std::vector<std::string> Tokens(const std::string& text) {
    std::vector<std::string> tokens;
    size_t start = 0;
    for (;;) {
        size_t comma = text.find(',', start);
        tokens.push_back(text.substr(start, comma == std::string::npos ? std::string::npos : comma - start));
        if (comma == std::string::npos) return tokens;
        start = comma + 1;
    }
}

std::string Trimmed(const std::string& token) {
    size_t first = token.find_first_not_of(" \t");
    if (first == std::string::npos) return "";
    return token.substr(first, token.find_last_not_of(" \t") - first + 1);
}

bool IsEntryFlag(const std::string& token) {
    std::string word;
    for (char c : Trimmed(token)) word += Upper(c);
    return word == "AB-INITIO" || word == "RESUME";
}

bool ModelHasLetter(const std::string& text, char letter) {
    for (const std::string& token : Tokens(text)) {
        if (IsEntryFlag(token)) continue;
        for (size_t i = 0; i < token.size(); ++i)
            if ((i == 0 || !IsLetter(token[i - 1])) && Upper(token[i]) == letter) return true;
    }
    return false;
}

enum Kind { kDropped, kStatus, kOther, kExit };

Kind KindOf(const std::string& token) {
    if (Trimmed(token).empty() || IsEntryFlag(token)) return kDropped;
    for (char c : token) {
        if (!IsLetter(c)) continue;
        if (std::string("NICPFB").find(Upper(c)) != std::string::npos) return kStatus;
        if (std::string("LTS").find(Upper(c)) != std::string::npos) return kExit;
        return kOther;
    }
    return kOther;
}

std::string ModelReplace(const std::string& text, char letter, bool exitEdit) {
    std::vector<std::string> out;
    for (Kind kind : {kStatus, kOther, kExit}) {
        if (kind == (exitEdit ? kExit : kStatus)) {
            out.push_back(std::string(1, letter));
            continue;
        }
        for (const std::string& token : Tokens(text))
            if (KindOf(token) == kind) out.push_back(token);
    }
    std::string joined;
    for (size_t i = 0; i < out.size(); ++i) joined += (i ? "," : "") + out[i];
    return joined.substr(0, joined.find('\0'));  // a NUL letter ends the text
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
    StatusGroup group = (data[1] & 1) ? kExitGroup : kStatusGroup;
    std::string bytes(reinterpret_cast<const char*>(data) + 2, size - 2);
    std::string text = bytes.substr(0, bytes.find('\0'));

    for (char tested : std::string(StatusLetters) + ExitLetters)
        fuzz::Check(HasStatusLetter(text.c_str(), tested) == (ModelHasLetter(text, tested) ? 1 : 0),
                    "HasStatusLetter finds the letter exactly at word starts");
    fuzz::Check(HasStatusLetter(nullptr, 'C') == 0, "a null text has no letter");

    // A block whose bytes hold no NUL: the text runs to the block's end.
    HGLOBAL edited = ReplaceStatusLetter(BlockOf(bytes), letter, group);
    fuzz::Check(edited != nullptr, "ReplaceStatusLetter gives the block back");
    fuzz::Check(GlobalSize(edited) >= 100, "the working block holds at least 100 bytes");
    std::string expected = ModelReplace(text, letter, group == kExitGroup);
    fuzz::CheckEqual(expected, fuzz::TakeText(edited), "ReplaceStatusLetter gives the status shape");
    fuzz::Check(ReplaceStatusLetter(nullptr, letter, group) == nullptr, "a null handle gives null");
    return 0;
}

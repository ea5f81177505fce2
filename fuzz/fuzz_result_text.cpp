// The result text of a statement: AppendResultText and the result limit.
//
// Input: pieces separated by NUL bytes.
//
// Invariants: each piece is appended whole as long as the text with its NUL
// stays within 32,000 bytes, and a piece that would not fit is left out; the
// used length follows the text; the block always holds the text and its NUL.
#include <string>

#include "fuzz/fuzz_support.h"
#include "odbc/execute.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 200000) return 0;
    std::vector<std::string> pieces;
    std::string raw(reinterpret_cast<const char*>(data), size);
    for (size_t begin = 0; begin <= raw.size();) {
        size_t end = raw.find('\0', begin);
        if (end == std::string::npos) end = raw.size();
        pieces.push_back(raw.substr(begin, end - begin));
        begin = end + 1;
    }

    HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, 1);
    DWORD used = 0;
    std::string expected;
    for (const std::string& piece : pieces) {
        block = AppendResultText(block, piece.c_str(), &used);
        fuzz::Check(block != nullptr, "the result block grows");
        if (expected.size() + piece.size() + 1 <= 32000) expected += piece;
        fuzz::Check(used == expected.size(), "the used length follows the text");
        fuzz::Check(GlobalSize(block) >= used + 1, "the block holds the text and its NUL");
        fuzz::Check((GlobalFlags(block) & GMEM_LOCKCOUNT) == 0, "the block is left unlocked");
    }
    fuzz::CheckEqual(expected, fuzz::TakeText(block), "the result text is the pieces that fit");
    return 0;
}

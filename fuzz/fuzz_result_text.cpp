// The result text of a statement: its pieces, its limit and the block it is
// handed on as.
//
// Input: pieces separated by NUL bytes.
//
// Invariants: each piece is appended whole as long as the text with its NUL
// stays within 32,000 bytes, and a piece that would not fit is left out (the
// pieces are whole rows, so the text is cut back to the pieces before it);
// the used length follows the text and never passes the limit; the block
// handed on holds exactly the text and its NUL, unlocked.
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

    ResultText result;
    fuzz::Check(StartResultText(&result), "the result text starts");
    std::string expected;
    for (const std::string& piece : pieces) {
        bool appended = AddResultPiece(&result, piece.data(), static_cast<DWORD>(piece.size()));
        bool fits = expected.size() + piece.size() + 1 <= 32000;
        fuzz::Check(appended == fits, "a piece is appended exactly when it fits");
        if (fits) expected += piece;
        result.rowEnd = result.text.Size();
        result.dropped.resultCut = false;
        fuzz::Check(result.text.Size() == expected.size(), "the used length follows the text");
        fuzz::Check(result.text.Capacity() <= 32000, "the text never takes more than the limit");
    }
    HGLOBAL block = HandOnResultText(&result);
    fuzz::Check(block != nullptr, "the result text is handed on");
    fuzz::Check(GlobalSize(block) == expected.size() + 1, "the block holds the text and its NUL");
    fuzz::Check((GlobalFlags(block) & GMEM_LOCKCOUNT) == 0, "the block is left unlocked");
    fuzz::CheckEqual(expected, fuzz::TakeText(block), "the result text is the pieces that fit");
    return 0;
}

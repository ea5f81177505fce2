#include "platform/runtime/line_breaks.h"

#include "runtime.h"

size_t TextLineEnd(const char* bytes, size_t begin, size_t size) {
    // Most lines are short: their bytes are looked at eight at a time.
    const size_t wordsEnd = size - begin > 256 ? begin + 256 : size;
    size_t at = begin;
    for (; at + 8 <= wordsEnd; at += 8)
        if (size_t found = LineBreakInWord(bytes + at); found < 8) return at + found;
    if (wordsEnd == size) {
        for (; at < size; ++at)
            if (IsLineBreak(bytes[at])) return at;
        return size;
    }
    // A longer line is searched in windows, so that a file with only one
    // kind of line break does not make each line search the rest of the
    // file for the other kind.
    const size_t window = 256;
    for (size_t from = at; from < size; from += window) {
        size_t count = size - from < window ? size - from : window;
        const char* lineFeed = MemoryFindByte(bytes + from, '\n', count);
        size_t limit = lineFeed ? static_cast<size_t>(lineFeed - (bytes + from)) : count;
        const char* carriageReturn = MemoryFindByte(bytes + from, '\r', limit);
        if (carriageReturn) return static_cast<size_t>(carriageReturn - bytes);
        if (lineFeed) return static_cast<size_t>(lineFeed - bytes);
    }
    return size;
}

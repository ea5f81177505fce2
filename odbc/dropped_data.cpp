// What ODBCExecute's text could not carry, and the message that says so.
#include "odbc/dropped_data.h"

const char kZeroByteMessage[] = "A value held a zero byte, which the text cannot carry; the value ends before it.";
const char kLongValueMessage[] = "A value was longer than 29,998 bytes; it ends there.";
const char kLaterRowsMessage[] = "The statement gave more than one set of rows; the text holds the first of them.";
const char kResultCutMessage[] =
    "Couldn't return all results within 32,000 bytes; the text ends with the last whole row that fits.";

bool PieceEndsAtZeroByte(long long arrived, long long size, long long indicator, bool totalKnown) {
    if (size < 1) return false;
    long long written = size - 1;
    // With size 256, an indicator of 10 makes written 10, so 4 arrived bytes mean a zero byte; an
    // indicator of 1000 leaves it at 255, since this piece could hold no more.
    if (totalKnown && indicator >= 0 && indicator < written) written = indicator;
    return arrived < written;
}

void DroppedDataMessage(const DroppedData& dropped, char* out, size_t size) {
    // Without room even for the NUL, out is left untouched.
    if (size == 0) return;
    const char* sentences[] = {
        dropped.zeroByte ? kZeroByteMessage : nullptr,
        dropped.longValue ? kLongValueMessage : nullptr,
        dropped.laterRows ? kLaterRowsMessage : nullptr,
        dropped.resultCut ? kResultCutMessage : nullptr,
    };
    size_t used = 0;
    for (const char* sentence : sentences) {
        if (!sentence) continue;
        // The blank goes in only after earlier text. Both bounds keep one byte free, so used ends
        // at size - 1 at most and the NUL fits.
        if (used > 0 && used + 1 < size) out[used++] = ' ';
        for (const char* c = sentence; *c && used + 1 < size; ++c) out[used++] = *c;
    }
    out[used] = 0;
}

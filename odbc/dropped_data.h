// The rules by which ODBCExecute tells the lesson what its text could not
// carry. They take plain numbers and flags, so that every build of the
// library, whatever its ODBC binding, applies the same ones.
#pragma once

#include <stddef.h>

// What a call left out of the rows that it returns. A call that returns
// its text with any of these set also gives the error variable a message,
// so that nothing is dropped in silence.
struct DroppedData {
    // A value held a zero byte, which a NUL-terminated text cannot carry:
    // the value ends before it.
    bool zeroByte = false;
    // A value was longer than a field holds: it ends after 29,998 bytes.
    bool longValue = false;
    // The statement gave a further set of rows after the one returned.
    bool laterRows = false;
    // The rows did not fit within 32,000 bytes: the text ends with the last
    // whole row that fits.
    bool resultCut = false;
};

// True when a piece of a value that SQLGetData wrote into a buffer of
// `size` bytes (its NUL included) ends before the bytes that the driver
// said it wrote: `arrived` is the length up to the first NUL in the
// buffer, `indicator` the length indicator and `totalKnown` false where it
// is SQL_NO_TOTAL. The driver writes min(indicator, size - 1) bytes of the
// value, or size - 1 without a total, so a shorter piece held a zero byte.
bool PieceEndsAtZeroByte(long long arrived, long long size, long long indicator, bool totalKnown);

// The message for the error variable, "" when nothing was dropped: one
// sentence for each kind of loss, in the order of the fields above, joined
// by a blank. Written into `out` of `size` bytes (cut there, always ended
// with NUL); the longest takes fewer than 360 bytes.
void DroppedDataMessage(const DroppedData& dropped, char* out, size_t size);

// The messages, each a whole sentence.
extern const char kZeroByteMessage[];
extern const char kLongValueMessage[];
extern const char kLaterRowsMessage[];
extern const char kResultCutMessage[];

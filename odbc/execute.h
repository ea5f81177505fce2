// Statement execution: the result text that ODBCExecute hands the lesson,
// gathered piece by piece (a value, or a tab or carriage return with the
// value behind it).
#pragma once

#include "odbc/dropped_data.h"
#include "odbc/sqlgate_rules.h"
#include "platform/runtime/byte_buffer.h"
#include "windows_api.h"

// The result text while it is gathered: its bytes in a buffer of global
// memory that never holds more than kResultTextLimit bytes (the text with
// its NUL), so that what the lesson gets is one block. rowEnd is the length
// at the end of the last whole row, where the text is cut back when a piece
// does not fit.
struct ResultText {
    ResultText() { text.SetLimit(kResultTextLimit); }

    BlockBuffer text;
    size_t rowEnd = 0;
    DWORD rows = 0;            // the whole rows in the text
    DroppedData dropped;       // what the text leaves out, told to the lesson
    bool outOfMemory = false;  // the text was given up
};

// Makes the first room of the text (its first block), so that a statement
// whose text cannot be had fails before any row is read; false, with the
// text given up, when it cannot.
bool StartResultText(ResultText* result);
// Appends a piece of the given length, with room for the NUL behind it;
// false when it was not appended, and then nothing more may be: a piece
// past the limit cuts the text back to its last whole row (resultCut), and
// a text that cannot grow is given up rather than handed on with a piece
// of the next row.
bool AddResultPiece(ResultText* result, const char* piece, DWORD length);
// Ends the text with its NUL and hands it on as an unlocked block of its
// size, which the caller frees; null once the text was given up.
HGLOBAL HandOnResultText(ResultText* result);

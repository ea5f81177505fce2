// ODBCExecute: runs one statement on an open connection, commits it and
// hands back the selected rows as one text, fields separated by tabs and
// rows by carriage returns.
#include "odbc/execute.h"

#include "odbc/call_trace.h"
#include "odbc/connections.h"
#include "odbc/dropped_data.h"
#include "odbc/exports.h"
#include "odbc/odbc_guards.h"
#include "odbc/utf8.h"
#include "runtime.h"

namespace {

const SIZE_T kFieldBufferSize = kFieldBufferBytes;
// A value keeps at most kFieldReadSize - 1 = 29,998 characters.
const SQLLEN kFieldReadSize = kFieldReadBytes;
// Values are read in pieces: a driver may fill the whole buffer it is given
// for every value (SQLite's pads it), so the first piece is small and each
// further piece of a long value twice the one before.
const SQLLEN kFirstPieceSize = kFirstPieceBytes;
const SIZE_T kFirstResultBlockSize = kFirstResultBlockBytes;
// The result text with its NUL never takes more than this.
const DWORD kResultLimit = kResultTextLimit;

// The result text while it is gathered. The block stays locked while the
// rows are read (text), so that a piece that fits is one copy; size is the
// block's size. rowEnd is the used length at the end of the last whole
// row, where the text is cut back when a piece does not fit. The block is
// freed on every way out (unlocked first) unless it is handed on.
struct ResultText {
    OwnedHandle block;
    HandleLockGuard text{nullptr};
    SIZE_T size = 0;
    DWORD used = 0;
    DWORD rowEnd = 0;
    DWORD rows = 0;  // the whole rows in the text
    DroppedData dropped;  // what the text leaves out, told to the lesson
    bool outOfMemory = false;
};

void CutBackToLastRow(ResultText* result) {
    result->text.get()[result->rowEnd] = 0;
    result->used = result->rowEnd;
    result->dropped.resultCut = true;
}

// Appends a piece of the given length; false when it was not appended, and
// then nothing more may be: a piece past the limit cuts the text back to
// its last whole row, and a block that cannot grow is gone.
bool AddPiece(ResultText* result, const char* piece, DWORD length) {
    if (result->used + length + 1 > kResultLimit) {
        CutBackToLastRow(result);
        return false;
    }
    if (result->used + length + 1 <= result->size) {
        MemoryCopy(result->text.get() + result->used, piece, length + 1);
        result->used += length;
        return true;
    }
    result->text.Unlock();
    DWORD before = result->used;
    // AppendResultText takes the block and gives back the one that holds
    // the text (or frees it and gives null).
    result->block.reset(AppendResultText(result->block.release(), piece, &result->used));
    if (result->block.get()) {
        result->size = GlobalSize(result->block.get());
        result->text.Lock(result->block.get());
    }
    // A text that cannot be ended at its last row is given up, not handed
    // on with a piece of the next one.
    if (!result->text || result->used != before + length) {
        result->outOfMemory = true;
        return false;
    }
    return true;
}

// Gives the length left.
size_t TrimTrailingBlanks(char* text, size_t length) {
    length = LengthWithoutTrailingBlanks(text, length);
    text[length] = 0;
    return length;
}

// Reads one value into `value` (room for kFieldReadSize bytes), cut at
// kFieldReadSize - 1 bytes as one read of that size would cut it (a value of
// UTF-8 after its last whole character within them), and at a NUL byte
// that the value holds; either cut is noted in `dropped`. Where a value
// ends is judged by the length that the driver reports for each piece, not
// by its first NUL alone. A NULL gives the empty text. False on a failure
// of the driver.
bool ReadValue(SQLHSTMT statement, SQLSMALLINT column, char* value, SQLLEN* length, DroppedData* dropped) {
    value[0] = 0;
    *length = 0;
    SQLLEN got = 0;
    SQLLEN pieceSize = kFirstPieceSize;
    for (;;) {
        SQLLEN size = kFieldReadSize - got;
        if (size > pieceSize) size = pieceSize;
        SQLLEN valueLength = 0;
        SQLRETURN result = SQLGetData(statement, static_cast<SQLUSMALLINT>(column), SQL_C_CHAR, value + got, size,
                                      &valueLength);
        // The last piece ended the value exactly.
        *length = got;
        if (result == SQL_NO_DATA && got > 0) return true;
        if (!Succeeded(result)) return false;
        // Some drivers leave the buffer as it was for a NULL.
        if (valueLength == SQL_NULL_DATA) {
            value[got] = 0;
            return true;
        }
        SQLLEN arrived = static_cast<SQLLEN>(TextLength(value + got));
        if (arrived > size - 1) arrived = size - 1;
        value[got + arrived] = 0;
        got += arrived;
        *length = got;
        // A piece shorter than what the driver wrote ended at a zero byte of
        // the value: the value ends there, and the lesson is told. Without a
        // total only a truncated piece says how much it holds (all of it).
        bool totalKnown = valueLength != SQL_NO_TOTAL;
        if ((totalKnown || result == SQL_SUCCESS_WITH_INFO) &&
            PieceEndsAtZeroByte(arrived, size, valueLength, totalKnown)) {
            dropped->zeroByte = true;
            return true;
        }
        bool more = result == SQL_SUCCESS_WITH_INFO && (valueLength == SQL_NO_TOTAL || valueLength > arrived);
        // A value of UTF-8 cut at the limit ends after its last whole
        // character, not inside one.
        if (more && got >= kFieldReadSize - 1) {
            dropped->longValue = true;
            bool utf8 = false;
            SQLLEN whole = static_cast<SQLLEN>(WholeCharacterLength(value, true, &utf8));
            if (utf8 && whole < got) {
                value[whole] = 0;
                *length = whole;
            }
            return true;
        }
        if (!more) return true;
        pieceSize *= 2;
    }
}

// Reads every row into the result text. False on a failure of the driver,
// whose diagnostic the statement then holds; true also when the text was
// cut or memory ran out, which the result records.
bool ReadRows(SQLHSTMT statement, SQLSMALLINT columnCount, char* field, ResultText* result) {
    SQLRETURN fetched = SQLFetch(statement);
    if (fetched == SQL_NO_DATA) return true;
    if (!Succeeded(fetched)) return false;
    // The value is read behind the first byte of the field buffer, where the
    // tab or carriage return in front of it goes, so that both are appended
    // as one piece. A piece that does not fit cuts the text back to its last
    // whole row either way, so the text is the same as with two pieces.
    char* value = field + 1;
    bool firstRow = true;
    for (;;) {
        for (SQLSMALLINT column = 1; column <= columnCount; ++column) {
            SQLLEN valueLength = 0;
            if (!ReadValue(statement, column, value, &valueLength, &result->dropped)) return false;
            DWORD length = static_cast<DWORD>(TrimTrailingBlanks(value, static_cast<size_t>(valueLength)));
            const char* piece = value;
            if (column > 1 || !firstRow) {
                field[0] = column > 1 ? '\t' : '\r';
                piece = field;
                ++length;
            }
            if (!AddPiece(result, piece, length)) return true;
        }
        result->rowEnd = result->used;
        ++result->rows;
        // A row fetched with information is a row like any other.
        fetched = SQLFetch(statement);
        if (fetched == SQL_NO_DATA) return true;
        if (!Succeeded(fetched)) return false;
        firstRow = false;
    }
}

}  // namespace

HGLOBAL AppendResultText(HGLOBAL block, const char* piece, DWORD* usedLength) {
    DWORD length = static_cast<DWORD>(TextLength(piece));
    DWORD needed = *usedLength + length + 1;
    if (needed > kResultLimit) return block;
    if (!block) return block;
    // The block is the caller's again on every way out but one: a block
    // that cannot grow is given up (freed by the guard), since the text can
    // no longer be completed.
    OwnedHandle owned(block);
    SIZE_T size = GlobalSize(block);
    if (needed > size) {
        // The block at least doubles (GrownResultBlockSize); it is cut to
        // the text at the end. GlobalSize gives 0 on failure.
        SIZE_T grownSize = GrownResultBlockSize(static_cast<uint32_t>(size), length, needed);
        // The old block is still valid when growing fails.
        HGLOBAL grown = GlobalReAlloc(block, grownSize, GMEM_MOVEABLE | GMEM_ZEROINIT);
        if (!grown) return nullptr;
        owned.Reallocated(grown);
    }
    {
        HandleLockGuard text(owned.get());
        if (text) {
            MemoryCopy(text.get() + *usedLength, piece, length + 1);
            *usedLength += length;
        }
    }
    return owned.release();
}

namespace {

// The most results of one statement that are looked at.
const int kMoreResultsLimit = 1000;

// Moves past the results without columns (the counts of inserts,
// definitions) that come before the statement's first set of rows, so that
// `CREATE ...; SELECT ...` gives the rows of its SELECT. columnCount gets
// the columns of the result reached, 0 when there is none; allSeen is set
// when no result follows. False on a failure of the driver, whose
// diagnostic the statement then holds.
bool FindFirstRows(SQLHSTMT statement, SQLSMALLINT* columnCount, bool* allSeen) {
    *allSeen = false;
    for (int result = 0; result < kMoreResultsLimit; ++result) {
        *columnCount = 0;
        if (!Succeeded(SQLNumResultCols(statement, columnCount))) return false;
        if (*columnCount > 0) return true;
        SQLRETURN more = SQLMoreResults(statement);
        if (more == SQL_NO_DATA) {
            *allSeen = true;
            return true;
        }
        if (!Succeeded(more)) return false;
    }
    *columnCount = 0;
    return true;
}

// Looks at the results that follow the one whose rows were read: a further
// set with a row is noted in `dropped` (its rows are not read), and one
// that fails makes the call fail, its diagnostic held by the statement: a
// MariaDB procedure that selects rows and then fails gives the rows as its
// first result and the failure as the next.
bool CheckLaterResults(SQLHSTMT statement, DroppedData* dropped) {
    for (int result = 0; result < kMoreResultsLimit; ++result) {
        SQLRETURN more = SQLMoreResults(statement);
        if (more == SQL_NO_DATA) return true;
        if (!Succeeded(more)) return false;
        SQLSMALLINT columnCount = 0;
        if (!Succeeded(SQLNumResultCols(statement, &columnCount))) return false;
        if (columnCount == 0) continue;
        SQLRETURN fetched = SQLFetch(statement);
        if (Succeeded(fetched)) dropped->laterRows = true;
        else if (fetched != SQL_NO_DATA) return false;
    }
    return true;
}

// ODBCExecute's work: the result text, or null; `rows` gets its rows.
HGLOBAL RunStatement(WORD ODBCHandle, const char* SQLString, DWORD* rows) {
    HGLOBAL recordHandle = ConnectionRecordHandle(ODBCHandle);
    if (!recordHandle) return nullptr;
    LockedRecord record(recordHandle);
    if (!record) return nullptr;
    const WORD window = record->HostWindow;
    const char* errorVariable = record->ErrorVariable;

    SQLHSTMT allocated = SQL_NULL_HSTMT;
    if (!Succeeded(SQLAllocStmt(record->Connection, &allocated))) {
        ReportOdbcError(window, errorVariable, SQL_NULL_HSTMT, record.get());
        return nullptr;
    }
    // From here on every exit drops the statement, after the report of its
    // failure.
    StatementGuard statement(allocated);

    SQLSMALLINT columnCount = 0;
    bool allSeen = false;  // no result follows the one reached
    // The statement goes to the data source unchanged, with its length.
    SQLCHAR* statementText = reinterpret_cast<SQLCHAR*>(const_cast<char*>(SQLString ? SQLString : ""));
    bool described =
        Succeeded(SQLExecDirect(statement.get(), statementText, static_cast<SQLINTEGER>(TextLength(SQLString)))) &&
        FindFirstRows(statement.get(), &columnCount, &allSeen);
    // Every column must be describable; what the description says is not used.
    for (SQLSMALLINT column = 1; described && column <= columnCount; ++column) {
        SQLCHAR name[64];
        SQLSMALLINT nameLength = 0, dataType = 0, scale = 0, nullable = 0;
        SQLULEN precision = 0;
        described = Succeeded(SQLDescribeCol(statement.get(), static_cast<SQLUSMALLINT>(column), name, 63,
                                             &nameLength, &dataType, &precision, &scale, &nullable));
    }
    if (!described) {
        ReportOdbcError(window, errorVariable, statement.get(), record.get());
        return nullptr;
    }

    // The result block outlives the field buffer: it is freed on every
    // failure below and handed on at the end.
    ResultText result;
    bool rowsRead = true;
    {
        // The field buffer, allocated and locked for the reading of the
        // rows; unlocked and freed when they are read.
        OwnedHandle fieldBlock(GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, kFieldBufferSize));
        HandleLockGuard field(fieldBlock.get());
        if (!field) {
            SetHostVariable(window, errorVariable, kFieldBufferMessage);
            return nullptr;
        }
        result.block.reset(GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, kFirstResultBlockSize));
        if (result.block.get()) {
            result.size = GlobalSize(result.block.get());
            result.text.Lock(result.block.get());
        }
        if (!result.text) result.outOfMemory = true;
        // A statement without result columns has nothing to fetch; some
        // drivers answer a fetch there with an error and no diagnostic.
        if (result.text && columnCount > 0) rowsRead = ReadRows(statement.get(), columnCount, field.get(), &result);
        result.text.Unlock();
    }
    if (!rowsRead || (!allSeen && !CheckLaterResults(statement.get(), &result.dropped))) {
        ReportOdbcError(window, errorVariable, statement.get(), record.get());
        return nullptr;
    }

    // Shrinking cannot lose the text: should it fail, the larger block
    // still holds it whole.
    if (result.block.get()) {
        HGLOBAL shrunk = GlobalReAlloc(result.block.get(), result.used + 1, GMEM_MOVEABLE | GMEM_ZEROINIT);
        if (shrunk) result.block.Reallocated(shrunk);
    }
    const SQLHSTMT dropped = statement.get();
    if (!Succeeded(statement.Free())) {
        ReportOdbcError(window, errorVariable, dropped, record.get());
        return nullptr;
    }
    if (!Succeeded(SQLTransact(record->Environment, record->Connection, SQL_COMMIT))) {
        ReportOdbcError(window, errorVariable, SQL_NULL_HSTMT, record.get());
        return nullptr;
    }

    if (result.outOfMemory) {
        SetHostVariable(window, errorVariable, kResultBlockMessage);
        return nullptr;
    }
    char message[400];
    DroppedDataMessage(result.dropped, message, sizeof message);
    SetHostVariable(window, errorVariable, message);
    *rows = result.rows;
    return result.block.release();
}

}  // namespace

LIBRARY_EXPORT HGLOBAL WINAPI ODBCEXECUTE(WORD ODBCHandle, const char* SQLString) {
    ExportedCall call("ODBCEXECUTE", ODBCHandle, SQLString);
    DWORD rows = 0;
    HGLOBAL result = RunStatement(ODBCHandle, SQLString, &rows);
    return call.ReturnsRows(result, rows);
}

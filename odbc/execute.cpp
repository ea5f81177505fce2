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
#include "platform/runtime/byte_buffer.h"
#include "runtime.h"

namespace {

const SIZE_T kFieldBufferSize = kFieldBufferBytes;
// A value keeps at most kFieldReadSize - 1 = 29,998 characters.
const SQLLEN kFieldReadSize = kFieldReadBytes;
// Values are read in pieces: a driver may fill the whole buffer it is given
// for every value (SQLite's pads it), so the first piece is small and each
// further piece of a long value twice the one before.
const SQLLEN kFirstPieceSize = kFirstPieceBytes;

}  // namespace

bool AddResultPiece(ResultText* result, const char* piece, DWORD length) {
    if (!result->text.Fits(size_t(length) + 1)) {
        result->text.Truncate(result->rowEnd);
        result->dropped.resultCut = true;
        return false;
    }
    if (!result->text.Reserve(size_t(length) + 1)) {
        result->outOfMemory = true;
        return false;
    }
    result->text.Add(piece, length);
    return true;
}

bool StartResultText(ResultText* result) {
    if (!result->text.Reserve(kFirstResultBlockBytes)) result->outOfMemory = true;
    return !result->outOfMemory;
}

HGLOBAL HandOnResultText(ResultText* result) {
    if (result->outOfMemory) return nullptr;
    // Every piece left room for the NUL.
    result->text.Add('\0');
    return result->text.Release();
}

namespace {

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
        SQLRETURN result =
            SQLGetData(statement, static_cast<SQLUSMALLINT>(column), SQL_C_CHAR, value + got, size, &valueLength);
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
            if (!AddResultPiece(result, piece, length)) return true;
        }
        result->rowEnd = result->text.Size();
        ++result->rows;
        // A row fetched with information is a row like any other.
        fetched = SQLFetch(statement);
        if (fetched == SQL_NO_DATA) return true;
        if (!Succeeded(fetched)) return false;
        firstRow = false;
    }
}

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

// Runs the statement, moves to its first set of rows and checks that every
// column of it can be described (what the description says is not used).
// columnCount and allSeen as FindFirstRows gives them. False on a failure
// of the driver, whose diagnostic the statement then holds.
bool ExecuteAndDescribe(SQLHSTMT statement, const char* SQLString, SQLSMALLINT* columnCount, bool* allSeen) {
    // The statement goes to the data source unchanged, with its length.
    SQLCHAR* statementText = reinterpret_cast<SQLCHAR*>(const_cast<char*>(SQLString ? SQLString : ""));
    if (!Succeeded(SQLExecDirect(statement, statementText, static_cast<SQLINTEGER>(TextLength(SQLString)))) ||
        !FindFirstRows(statement, columnCount, allSeen)) {
        return false;
    }
    for (SQLSMALLINT column = 1; column <= *columnCount; ++column) {
        SQLCHAR name[64];
        SQLSMALLINT nameLength = 0, dataType = 0, scale = 0, nullable = 0;
        SQLULEN precision = 0;
        if (!Succeeded(SQLDescribeCol(statement, static_cast<SQLUSMALLINT>(column), name, 63, &nameLength, &dataType,
                                      &precision, &scale, &nullable))) {
            return false;
        }
    }
    return true;
}

// How the gathering of the rows ended.
enum class Gathering { kDone, kNoFieldBuffer, kDriverFailed };

// Reads the rows of the result reached into the result text, through a
// field buffer that lives as long as the reading. The result text is made
// first; one that cannot be had is recorded in the result, which is done
// as far as the rows are concerned.
Gathering GatherRows(SQLHSTMT statement, SQLSMALLINT columnCount, ResultText* result) {
    OwnedHandle fieldBlock(GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, kFieldBufferSize));
    HandleLockGuard field(fieldBlock.get());
    if (!field) return Gathering::kNoFieldBuffer;
    // A statement without result columns has nothing to fetch; some
    // drivers answer a fetch there with an error and no diagnostic.
    if (!StartResultText(result) || columnCount == 0) return Gathering::kDone;
    return ReadRows(statement, columnCount, field.get(), result) ? Gathering::kDone : Gathering::kDriverFailed;
}

// The connection a call works on: its record, locked for the call, and
// where its failures are reported.
struct StatementCall {
    explicit StatementCall(HGLOBAL recordHandle) : record(recordHandle) {}

    // Reports the first diagnostic of the statement (or of the connection
    // for SQL_NULL_HSTMT) to the lesson; gives null, the call's result.
    HGLOBAL Fail(SQLHSTMT statement) const {
        ReportOdbcError(record->HostWindow, record->ErrorVariable, statement, record.get());
        return nullptr;
    }
    void Tell(const char* message) const { SetHostVariable(record->HostWindow, record->ErrorVariable, message); }

    LockedRecord record;
};

// Drops the statement and commits its work; false with the failure
// reported.
bool FinishStatement(const StatementCall& call, StatementGuard* statement) {
    const SQLHSTMT dropped = statement->get();
    if (!Succeeded(statement->Free())) {
        call.Fail(dropped);
        return false;
    }
    if (!Succeeded(SQLTransact(call.record->Environment, call.record->Connection, SQL_COMMIT))) {
        call.Fail(SQL_NULL_HSTMT);
        return false;
    }
    return true;
}

// ODBCExecute's work: the result text, or null; `rows` gets its rows.
HGLOBAL ExecuteStatement(WORD ODBCHandle, const char* SQLString, DWORD* rows) {
    HGLOBAL recordHandle = ConnectionRecordHandle(ODBCHandle);
    if (!recordHandle) return nullptr;
    StatementCall call(recordHandle);
    if (!call.record) return nullptr;

    SQLHSTMT allocated = SQL_NULL_HSTMT;
    if (!Succeeded(SQLAllocStmt(call.record->Connection, &allocated))) return call.Fail(SQL_NULL_HSTMT);
    // From here on every exit drops the statement, after the report of its
    // failure.
    StatementGuard statement(allocated);
    SQLSMALLINT columnCount = 0;
    bool allSeen = false;  // no result follows the one reached
    if (!ExecuteAndDescribe(statement.get(), SQLString, &columnCount, &allSeen)) return call.Fail(statement.get());

    // The result text is freed on every failure below and handed on at
    // the end.
    ResultText result;
    Gathering gathered = GatherRows(statement.get(), columnCount, &result);
    if (gathered == Gathering::kNoFieldBuffer) {
        call.Tell(kFieldBufferMessage);
        return nullptr;
    }
    if (gathered == Gathering::kDriverFailed || (!allSeen && !CheckLaterResults(statement.get(), &result.dropped))) {
        return call.Fail(statement.get());
    }
    OwnedHandle text(HandOnResultText(&result));
    if (!FinishStatement(call, &statement)) return nullptr;
    if (!text.get()) {
        call.Tell(kResultBlockMessage);
        return nullptr;
    }
    char message[400];
    DroppedDataMessage(result.dropped, message, sizeof message);
    call.Tell(message);
    *rows = result.rows;
    return text.release();
}

}  // namespace

LIBRARY_EXPORT HGLOBAL WINAPI ODBCEXECUTE(WORD ODBCHandle, const char* SQLString) {
    ExportedCall call("ODBCEXECUTE", ODBCHandle, SQLString);
    DWORD rows = 0;
    HGLOBAL result = ExecuteStatement(ODBCHandle, SQLString, &rows);
    return call.ReturnsRows(result, rows);
}

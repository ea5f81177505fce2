// ODBCExecute: runs one statement on an open connection, commits it and
// hands back the selected rows as one text, fields separated by tabs and
// rows by carriage returns.
#include "odbc/execute.h"

#include "odbc/call_trace.h"
#include "odbc/connections.h"
#include "odbc/exports.h"
#include "odbc/odbc_guards.h"
#include "odbc/utf8.h"
#include "runtime.h"

namespace {

const SIZE_T FieldBufferSize = 30000;
// A value keeps at most FieldReadSize - 1 = 29,998 characters.
const SQLLEN FieldReadSize = 29999;
// Values are read in pieces: a driver may fill the whole buffer it is given
// for every value (SQLite's pads it), so the first piece is small and each
// further piece of a long value twice the one before.
const SQLLEN FirstPieceSize = 256;
const SIZE_T FirstResultBlockSize = 1024;
// The result text with its NUL never takes more than this.
const DWORD ResultLimit = 32000;

const char FieldBufferMessage[] = "Couldn't allocate temporary space to store results.";
const char ResultBlockMessage[] = "Couldn't allocate space to store the results.";
const char ResultCutMessage[] =
    "Couldn't return all results within 32,000 bytes; the text ends with the last whole row that fits.";

bool Succeeded(SQLRETURN result) { return result == SQL_SUCCESS || result == SQL_SUCCESS_WITH_INFO; }

// The result text while it is gathered. The block stays locked while the
// rows are read (Text), so that a piece that fits is one copy; Size is the
// block's size. RowEnd is the used length at the end of the last whole
// row, where the text is cut back when a piece does not fit.
struct ResultText {
    HGLOBAL Block;
    char* Text;
    SIZE_T Size;
    DWORD Used;
    DWORD RowEnd;
    DWORD Rows;  // the whole rows in the text
    bool Cut;
    bool OutOfMemory;
};

void CutBackToLastRow(ResultText* result) {
    result->Text[result->RowEnd] = 0;
    result->Used = result->RowEnd;
    result->Cut = true;
}

// Appends a piece of the given length; false when it was not appended, and
// then nothing more may be: a piece past the limit cuts the text back to
// its last whole row, and a block that cannot grow is gone.
bool AddPiece(ResultText* result, const char* piece, DWORD length) {
    if (result->Used + length + 1 > ResultLimit) {
        CutBackToLastRow(result);
        return false;
    }
    if (result->Used + length + 1 <= result->Size) {
        MemoryCopy(result->Text + result->Used, piece, length + 1);
        result->Used += length;
        return true;
    }
    GlobalUnlock(result->Block);
    result->Text = nullptr;
    DWORD before = result->Used;
    result->Block = AppendResultText(result->Block, piece, &result->Used);
    if (result->Block) {
        result->Size = GlobalSize(result->Block);
        result->Text = static_cast<char*>(GlobalLock(result->Block));
    }
    // A text that cannot be ended at its last row is given up, not handed
    // on with a piece of the next one.
    if (!result->Text || result->Used != before + length) {
        result->OutOfMemory = true;
        return false;
    }
    return true;
}

// Gives the length left.
size_t TrimTrailingBlanks(char* text, size_t length) {
    while (length > 0 && text[length - 1] == ' ') text[--length] = 0;
    return length;
}

// Reads one value into `value` (room for FieldReadSize bytes), cut at
// FieldReadSize - 1 bytes as one read of that size would cut it (a value of
// UTF-8 after its last whole character within them), and at a NUL byte
// that the value holds. A NULL gives the empty text. False on
// a failure of the driver.
bool ReadValue(SQLHSTMT statement, SQLSMALLINT column, char* value, SQLLEN* length) {
    value[0] = 0;
    *length = 0;
    SQLLEN got = 0;
    SQLLEN pieceSize = FirstPieceSize;
    for (;;) {
        SQLLEN size = FieldReadSize - got;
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
        bool more = result == SQL_SUCCESS_WITH_INFO && (valueLength == SQL_NO_TOTAL || valueLength > arrived);
        // A value of UTF-8 cut at the limit ends after its last whole
        // character, not inside one.
        if (more && got >= FieldReadSize - 1) {
            bool utf8 = false;
            SQLLEN whole = static_cast<SQLLEN>(WholeCharacterLength(value, true, &utf8));
            if (utf8 && whole < got) {
                value[whole] = 0;
                *length = whole;
            }
            return true;
        }
        // A piece that stopped short of its buffer ended at a NUL of the value.
        if (!more || arrived < size - 1) return true;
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
            if (!ReadValue(statement, column, value, &valueLength)) return false;
            DWORD length = static_cast<DWORD>(TrimTrailingBlanks(value, static_cast<size_t>(valueLength)));
            const char* piece = value;
            if (column > 1 || !firstRow) {
                field[0] = column > 1 ? '\t' : '\r';
                piece = field;
                ++length;
            }
            if (!AddPiece(result, piece, length)) return true;
        }
        result->RowEnd = result->Used;
        ++result->Rows;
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
    if (needed > ResultLimit) return block;
    if (!block) return block;
    SIZE_T size = GlobalSize(block);
    if (needed > size) {
        // The block at least doubles, so that a text of many small pieces is
        // not reallocated (and copied) once per piece; it is cut to the text
        // at the end, and it never needs more than the limit.
        SIZE_T grownSize = size + length + 1;
        if (grownSize < 2 * size) grownSize = 2 * size;
        if (grownSize > ResultLimit) grownSize = ResultLimit;
        // Never less than the text needs, also when the size could not be
        // had (GlobalSize gives 0 on failure).
        if (grownSize < needed) grownSize = needed;
        HGLOBAL grown = GlobalReAlloc(block, grownSize, GMEM_MOVEABLE | GMEM_ZEROINIT);
        // The old block is still valid when growing fails; it is given up
        // here, since the text can no longer be completed.
        if (!grown) {
            GlobalFree(block);
            return nullptr;
        }
        block = grown;
    }
    char* text = static_cast<char*>(GlobalLock(block));
    if (!text) return block;
    MemoryCopy(text + *usedLength, piece, length + 1);
    *usedLength += length;
    GlobalUnlock(block);
    return block;
}

namespace {

// The field buffer: a block allocated and locked for the life of a scope.
class FieldBuffer {
public:
    FieldBuffer()
        : handle_(GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, FieldBufferSize)),
          text_(handle_ ? static_cast<char*>(GlobalLock(handle_)) : nullptr) {}
    ~FieldBuffer() {
        if (text_) GlobalUnlock(handle_);
        if (handle_) GlobalFree(handle_);
    }
    char* get() const { return text_; }
    FieldBuffer(const FieldBuffer&) = delete;
    FieldBuffer& operator=(const FieldBuffer&) = delete;

private:
    HGLOBAL handle_;
    char* text_;
};

// Gives up the result text's block when the scope ends (unlocked first
// where it is still locked), unless Release has handed it on.
class ResultGuard {
public:
    explicit ResultGuard(ResultText* result) : result_(result) {}
    ~ResultGuard() {
        if (result_->Text) GlobalUnlock(result_->Block);
        if (result_->Block) GlobalFree(result_->Block);
    }
    HGLOBAL Release() {
        HGLOBAL block = result_->Block;
        result_->Block = nullptr;
        result_->Text = nullptr;
        return block;
    }
    ResultGuard(const ResultGuard&) = delete;
    ResultGuard& operator=(const ResultGuard&) = delete;

private:
    ResultText* result_;
};

// The most results of one statement that are looked at after its rows.
const int MoreResultsLimit = 1000;

// True unless one of the results that follow the statement's first is a
// failure, whose diagnostic the statement then holds: a MariaDB procedure
// that selects rows and then fails gives the rows as its first result and
// the failure as the next. Their rows are not read.
bool LaterResultsSucceed(SQLHSTMT statement) {
    for (int result = 0; result < MoreResultsLimit; ++result) {
        SQLRETURN more = SQLMoreResults(statement);
        if (more == SQL_NO_DATA) return true;
        if (!Succeeded(more)) return false;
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
    // The statement goes to the data source unchanged, with its length.
    SQLCHAR* statementText = reinterpret_cast<SQLCHAR*>(const_cast<char*>(SQLString ? SQLString : ""));
    bool described =
        Succeeded(SQLExecDirect(statement.get(), statementText, static_cast<SQLINTEGER>(TextLength(SQLString)))) &&
        Succeeded(SQLNumResultCols(statement.get(), &columnCount));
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

    ResultText result = {nullptr, nullptr, 0, 0, 0, 0, false, false};
    ResultGuard resultGuard(&result);
    bool rowsRead = true;
    {
        FieldBuffer field;
        if (!field.get()) {
            SetHostVariable(window, errorVariable, FieldBufferMessage);
            return nullptr;
        }
        result.Block = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, FirstResultBlockSize);
        if (result.Block) {
            result.Size = GlobalSize(result.Block);
            result.Text = static_cast<char*>(GlobalLock(result.Block));
        }
        if (!result.Text) result.OutOfMemory = true;
        // A statement without result columns has nothing to fetch; some
        // drivers answer a fetch there with an error and no diagnostic.
        if (result.Text && columnCount > 0) rowsRead = ReadRows(statement.get(), columnCount, field.get(), &result);
        if (result.Text) GlobalUnlock(result.Block);
        result.Text = nullptr;
    }
    if (!rowsRead || !LaterResultsSucceed(statement.get())) {
        ReportOdbcError(window, errorVariable, statement.get(), record.get());
        return nullptr;
    }

    // Shrinking cannot lose the text: should it fail, the larger block
    // still holds it whole.
    if (result.Block) {
        HGLOBAL shrunk = GlobalReAlloc(result.Block, result.Used + 1, GMEM_MOVEABLE | GMEM_ZEROINIT);
        if (shrunk) result.Block = shrunk;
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

    if (result.OutOfMemory) {
        SetHostVariable(window, errorVariable, ResultBlockMessage);
        return nullptr;
    }
    SetHostVariable(window, errorVariable, result.Cut ? ResultCutMessage : "");
    *rows = result.Rows;
    return resultGuard.Release();
}

}  // namespace

LIBRARY_EXPORT HGLOBAL WINAPI ODBCEXECUTE(WORD ODBCHandle, const char* SQLString) {
    ExportedCall call("ODBCEXECUTE", ODBCHandle, SQLString);
    DWORD rows = 0;
    HGLOBAL result = RunStatement(ODBCHandle, SQLString, &rows);
    return call.ReturnsRows(result, rows);
}

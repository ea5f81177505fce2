// ODBCExecute of SQLGATE.UCD: runs one statement on an open connection,
// commits it and hands back the selected rows as one text, fields
// separated by tabs and rows by carriage returns. The steps and rules are
// the 32-bit library's (odbc/execute.cpp) with its shared sources; the
// field buffer and the result block are far, global blocks.
#include <stdint.h>

#include "odbc/dropped_data.h"
#include "odbc/sqlgate_rules.h"
#include "odbc16/sqlgate/connections16.h"
#include "odbc16/sqlgate/far_text.h"

namespace {

// The most results of one statement that are looked at, and the most
// pieces one value is read in (it doubles from 256 bytes up to 29,999).
const int kMoreResultsLimit = 1000;
const int kPieceLimit = 16;

// A locked global block, unlocked and freed at the end of its scope unless
// it is handed on (Release).
class GlobalBlock {
public:
    explicit GlobalBlock(uint32_t bytes) : handle_(static_cast<Handle16>(GlobalAlloc16(kGmemMoveableZeroInit, bytes))) {
        Lock();
    }
    ~GlobalBlock() {
        Unlock();
        if (handle_) GlobalFree16(handle_);
    }
    FarPointer text() const { return text_; }
    Handle16 handle() const { return handle_; }
    uint32_t size() const { return size_; }
    void Lock() {
        text_ = handle_ ? GlobalLock16(handle_) : 0;
        size_ = text_ ? GlobalSize16(handle_) : 0;
    }
    void Unlock() {
        if (text_) GlobalUnlock16(handle_);
        text_ = 0;
    }
    // Gives the block a new size; false (the block as it was) on failure.
    bool Resize(uint32_t bytes) {
        Unlock();
        Handle16 resized = static_cast<Handle16>(GlobalReAlloc16(handle_, bytes, kGmemMoveableZeroInit));
        if (resized) handle_ = resized;
        Lock();
        return resized != 0 && text_ != 0;
    }
    Handle16 Release() {
        Unlock();
        Handle16 handle = handle_;
        handle_ = 0;
        return handle;
    }

private:
    Handle16 handle_;
    FarPointer text_ = 0;
    uint32_t size_ = 0;
};

// The result text while it is gathered (as in odbc/execute.cpp).
struct ResultText16 {
    GlobalBlock* block = nullptr;
    uint32_t used = 0;
    uint32_t rowEnd = 0;
    uint32_t rows = 0;
    DroppedData dropped;
    bool outOfMemory = false;
};

void CutBackToLastRow(ResultText16* result) {
    PutFarByte(FarOffset(result->block->text(), result->rowEnd), 0);
    result->used = result->rowEnd;
    result->dropped.resultCut = true;
}

// Appends the far piece of the given length with its NUL; false when it was
// not appended, and then nothing more may be: a piece past the limit cuts
// the text back to its last whole row, and a block that cannot grow is
// given up.
bool AddPiece(ResultText16* result, FarPointer piece, uint32_t length) {
    uint32_t needed = result->used + length + 1;
    if (needed > kResultTextLimit) {
        CutBackToLastRow(result);
        return false;
    }
    if (needed > result->block->size()) {
        uint32_t grown = GrownResultBlockSize(result->block->size(), length, needed);
        if (!result->block->Resize(grown) || result->block->size() < needed) {
            result->outOfMemory = true;
            return false;
        }
    }
    NeFarCopy(FarOffset(result->block->text(), result->used), piece, length + 1);
    result->used += length;
    return true;
}

// Reads one value into the far `value` (room for kFieldReadBytes bytes), by
// the rules of odbc/execute.cpp's ReadValue: in pieces, cut at 29,998 bytes
// (a value of UTF-8 after its last whole character within them) and at a
// zero byte, either cut noted in `dropped`; a NULL gives the empty text.
// False on a failure of the driver.
bool ReadValue(OdbcHandle statement, uint32_t column, FarPointer value, int32_t* length, DroppedData* dropped) {
    PutFarByte(value, 0);
    *length = 0;
    int32_t got = 0;
    int32_t pieceSize = kFirstPieceBytes;
    for (int piece = 0; piece < kPieceLimit; ++piece) {
        int32_t size = static_cast<int32_t>(kFieldReadBytes) - got;
        if (size > pieceSize) size = pieceSize;
        int32_t valueLength = 0;
        OdbcReturn result = SqlGetData16(statement, column, kSqlCChar, FarOffset(value, static_cast<uint32_t>(got)),
                                         static_cast<uint32_t>(size), FarAddress(&valueLength));
        *length = got;
        if (result == kSqlNoData && got > 0) return true;
        if (!Succeeded(result)) return false;
        FarPointer at = FarOffset(value, static_cast<uint32_t>(got));
        if (valueLength == kSqlNullData) {
            PutFarByte(at, 0);
            return true;
        }
        int32_t arrived = static_cast<int32_t>(NeFarStringLength(at, static_cast<uint32_t>(size)));
        if (arrived > size - 1) arrived = size - 1;
        PutFarByte(FarOffset(at, static_cast<uint32_t>(arrived)), 0);
        got += arrived;
        *length = got;
        bool totalKnown = valueLength != kSqlNoTotal;
        if ((totalKnown || result == kSqlSuccessWithInfo) &&
            PieceEndsAtZeroByte(arrived, size, valueLength, totalKnown)) {
            dropped->zeroByte = true;
            return true;
        }
        bool more = result == kSqlSuccessWithInfo && (valueLength == kSqlNoTotal || valueLength > arrived);
        if (more && got >= static_cast<int32_t>(kFieldReadBytes) - 1) {
            dropped->longValue = true;
            bool utf8 = false;
            uint32_t whole = FarWholeCharacterLength(value, static_cast<uint32_t>(got), true, &utf8);
            if (utf8 && static_cast<int32_t>(whole) < got) {
                PutFarByte(FarOffset(value, whole), 0);
                *length = static_cast<int32_t>(whole);
            }
            return true;
        }
        if (!more) return true;
        pieceSize *= 2;
    }
    return true;
}

// Reads every row into the result text. False on a failure of the driver;
// true also when the text was cut or memory ran out, which the result
// records. The value is read behind the field buffer's first byte, where
// the tab or carriage return in front of it goes, so that both are one
// piece.
bool ReadRows(OdbcHandle statement, int columnCount, FarPointer field, ResultText16* result) {
    OdbcReturn fetched = SqlFetch16(statement);
    if (fetched == kSqlNoData) return true;
    if (!Succeeded(fetched)) return false;
    FarPointer value = FarOffset(field, 1);
    bool firstRow = true;
    for (;;) {
        for (int column = 1; column <= columnCount; ++column) {
            int32_t valueLength = 0;
            if (!ReadValue(statement, static_cast<uint32_t>(column), value, &valueLength, &result->dropped))
                return false;
            uint32_t length = FarLengthWithoutTrailingBlanks(value, static_cast<uint32_t>(valueLength));
            PutFarByte(FarOffset(value, length), 0);
            FarPointer piece = value;
            if (column > 1 || !firstRow) {
                PutFarByte(field, column > 1 ? '\t' : '\r');
                piece = field;
                ++length;
            }
            if (!AddPiece(result, piece, length)) return true;
        }
        result->rowEnd = result->used;
        ++result->rows;
        fetched = SqlFetch16(statement);
        if (fetched == kSqlNoData) return true;
        if (!Succeeded(fetched)) return false;
        firstRow = false;
    }
}

// Passes over the results without columns before the first set of rows
// (as odbc/execute.cpp's FindFirstRows); allSeen is set when no result
// follows.
bool FindFirstRows(OdbcHandle statement, int16_t* columnCount, bool* allSeen) {
    *allSeen = false;
    for (int result = 0; result < kMoreResultsLimit; ++result) {
        *columnCount = 0;
        if (!Succeeded(SqlNumResultCols16(statement, FarAddress(columnCount)))) return false;
        if (*columnCount > 0) return true;
        OdbcReturn more = SqlMoreResults16(statement);
        if (more == kSqlNoData) {
            *allSeen = true;
            return true;
        }
        if (!Succeeded(more)) return false;
    }
    *columnCount = 0;
    return true;
}

// The results after the one whose rows were read (as odbc/execute.cpp's
// CheckLaterResults): a further set with a row is noted, a failure fails.
bool CheckLaterResults(OdbcHandle statement, DroppedData* dropped) {
    for (int result = 0; result < kMoreResultsLimit; ++result) {
        OdbcReturn more = SqlMoreResults16(statement);
        if (more == kSqlNoData) return true;
        if (!Succeeded(more)) return false;
        int16_t columnCount = 0;
        if (!Succeeded(SqlNumResultCols16(statement, FarAddress(&columnCount)))) return false;
        if (columnCount == 0) continue;
        OdbcReturn fetched = SqlFetch16(statement);
        if (Succeeded(fetched))
            dropped->laterRows = true;
        else if (fetched != kSqlNoData)
            return false;
    }
    return true;
}

// A statement handle, dropped at the end of its scope unless Free() has
// done so first.
class Statement16 {
public:
    explicit Statement16(OdbcHandle handle) : handle_(handle) {}
    ~Statement16() {
        if (handle_) SqlFreeStmt16(handle_, kSqlDrop);
    }
    OdbcHandle get() const { return handle_; }
    OdbcReturn Free() {
        OdbcReturn result = SqlFreeStmt16(handle_, kSqlDrop);
        handle_ = 0;
        return result;
    }

private:
    OdbcHandle handle_;
};

Handle16 RunStatement(uint16_t id, FarPointer sql) {
    Handle16 recordHandle = ConnectionRecordHandle16(id);
    if (!recordHandle) return 0;
    LockedRecord16 locked(recordHandle);
    if (!locked.locked()) return 0;
    const ConnectionRecord16& record = locked.record;
    const uint16_t window = record.HostWindow;
    const char* errorVariable = record.ErrorVariable;

    OdbcHandle allocated = 0;
    if (!Succeeded(SqlAllocStmt16(record.Connection, FarAddress(&allocated)))) {
        ReportOdbcError16(window, errorVariable, 0, record);
        return 0;
    }
    Statement16 statement(allocated);

    // The statement goes to the data source unchanged, with its length; a
    // null one as the empty text.
    static const char kEmpty[] = "";
    FarPointer text = (sql >> 16) == 0 ? FarAddress(kEmpty) : sql;
    int16_t columnCount = 0;
    bool allSeen = false;  // no result follows the one reached
    bool described = Succeeded(SqlExecDirect16(statement.get(), text, FarTextLength(text, 0xFFFF))) &&
                     FindFirstRows(statement.get(), &columnCount, &allSeen);
    for (int column = 1; described && column <= columnCount; ++column) {
        char name[64];
        int16_t nameLength = 0, dataType = 0, scale = 0, nullable = 0;
        uint32_t precision = 0;
        described = Succeeded(SqlDescribeCol16(statement.get(), static_cast<uint32_t>(column), FarAddress(name), 63,
                                               FarAddress(&nameLength), FarAddress(&dataType),
                                               FarAddress(&precision), FarAddress(&scale), FarAddress(&nullable)));
    }
    if (!described) {
        ReportOdbcError16(window, errorVariable, statement.get(), record);
        return 0;
    }

    GlobalBlock block(kFirstResultBlockBytes);
    ResultText16 result;
    result.block = &block;
    bool rowsRead = true;
    {
        GlobalBlock field(kFieldBufferBytes);
        if (!field.text()) {
            SetHostVariable16(window, errorVariable, kFieldBufferMessage);
            return 0;
        }
        if (!block.text()) result.outOfMemory = true;
        if (block.text() && columnCount > 0) rowsRead = ReadRows(statement.get(), columnCount, field.text(), &result);
    }
    if (!rowsRead || (!allSeen && !CheckLaterResults(statement.get(), &result.dropped))) {
        ReportOdbcError16(window, errorVariable, statement.get(), record);
        return 0;
    }
    // Shrinking cannot lose the text: should it fail, the larger block
    // still holds it whole.
    if (block.text()) block.Resize(result.used + 1);
    const OdbcHandle dropped = statement.get();
    if (!Succeeded(statement.Free())) {
        ReportOdbcError16(window, errorVariable, dropped, record);
        return 0;
    }
    if (!Succeeded(SqlTransact16(record.Environment, record.Connection, kSqlCommit))) {
        ReportOdbcError16(window, errorVariable, 0, record);
        return 0;
    }
    if (result.outOfMemory) {
        SetHostVariable16(window, errorVariable, kResultBlockMessage);
        return 0;
    }
    char message[400];
    DroppedDataMessage(result.dropped, message, sizeof message);
    SetHostVariable16(window, errorVariable, message);
    return block.Release();
}

}  // namespace

extern "C" uint32_t SqlgateOdbcExecute(uint32_t id, FarPointer sql) { return RunStatement(static_cast<uint16_t>(id), sql); }

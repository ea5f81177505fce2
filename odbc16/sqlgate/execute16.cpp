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

// Appends the far piece of the given length with its NUL, behind the
// separator unless that is 0; false when it was not appended, and then
// nothing more may be: a piece past the limit cuts the text back to its
// last whole row, and a block that cannot grow is given up.
bool AddPiece(ResultText16* result, FarPointer piece, uint32_t length, char separator = 0) {
    uint32_t total = separator ? length + 1 : length;
    uint32_t needed = result->used + total + 1;
    if (needed > kResultTextLimit) {
        CutBackToLastRow(result);
        return false;
    }
    if (needed > result->block->size()) {
        uint32_t grown = GrownResultBlockSize(result->block->size(), total, needed);
        if (!result->block->Resize(grown) || result->block->size() < needed) {
            result->outOfMemory = true;
            return false;
        }
    }
    uint32_t at = result->used;
    if (separator) PutFarByte(FarOffset(result->block->text(), at++), separator);
    NeFarCopy(FarOffset(result->block->text(), at), piece, length + 1);
    result->used += total;
    return true;
}

// The rules for one piece of a value that the driver wrote at `got` bytes
// into the far `value` (room for kFieldReadBytes bytes), `size` bytes with
// its NUL, as odbc/execute.cpp's ReadValue applies them: `result` is what
// the driver returned for the piece and `valueLength` its length
// indicator. Sets *length to the value's length so far and notes a cut in
// `dropped`; true when the value is complete, false when more of it is to
// be read.
bool TakePiece(OdbcReturn result, int32_t valueLength, FarPointer value, int32_t size, int32_t* got, int32_t* length,
               DroppedData* dropped) {
    FarPointer at = FarOffset(value, static_cast<uint32_t>(*got));
    *length = *got;
    if (valueLength == kSqlNullData) {
        PutFarByte(at, 0);
        return true;
    }
    int32_t arrived = static_cast<int32_t>(NeFarStringLength(at, static_cast<uint32_t>(size)));
    if (arrived > size - 1) arrived = size - 1;
    PutFarByte(FarOffset(at, static_cast<uint32_t>(arrived)), 0);
    *got += arrived;
    *length = *got;
    bool totalKnown = valueLength != kSqlNoTotal;
    if ((totalKnown || result == kSqlSuccessWithInfo) && PieceEndsAtZeroByte(arrived, size, valueLength, totalKnown)) {
        dropped->zeroByte = true;
        return true;
    }
    bool more = result == kSqlSuccessWithInfo && (valueLength == kSqlNoTotal || valueLength > arrived);
    if (more && *got >= static_cast<int32_t>(kFieldReadBytes) - 1) {
        dropped->longValue = true;
        bool utf8 = false;
        uint32_t whole = FarWholeCharacterLength(value, static_cast<uint32_t>(*got), true, &utf8);
        if (utf8 && static_cast<int32_t>(whole) < *got) {
            PutFarByte(FarOffset(value, whole), 0);
            *length = static_cast<int32_t>(whole);
        }
        return true;
    }
    return !more;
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
        if (TakePiece(result, valueLength, value, size, &got, length, dropped)) return true;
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

// The rows read a set at a time: every column bound, column-wise, into one
// global block, and SQLExtendedFetch fetching up to rowsPerSet rows a call,
// so that a row costs a fraction of one call into the driver manager
// instead of a SQLFetch and a SQLGetData per value (each of them a generic
// thunk from 16 to 32 bits). Each value has an element of 32 KB, two of
// which fill a 64 KB piece of the block exactly, so that no value crosses
// from one selector to the next; the driver writes at most 32,767 bytes of
// a value there, and ReadBoundRows reads no more than the first
// kFieldReadBytes of them, the most that ReadValue's pieces take. The
// element behind the values holds the length indicators, the row status
// array and the row count.
const uint32_t kBoundElementBytes = 32768;
// The most rows of one set, and the most values of the block (2 MB): a
// statement with more columns than that reads its values with SQLGetData.
const int kRowSetLimit = 32;
const int kBoundElementLimit = 64;
const uint32_t kBoundBlockBytes = (kBoundElementLimit + 1) * kBoundElementBytes;
const uint32_t kRowCountAt = 0;
const uint32_t kRowStatusAt = 4;
const uint32_t kIndicatorsAt = kRowStatusAt + 2 * kRowSetLimit;
// GMEM_DDESHARE: the block belongs to the library, not to the task that
// happened to allocate it, so that it outlives that task.
const uint32_t kGmemShare = 0x2000;

// The block is kept from one ODBCExecute to the next (mapping 2 MB afresh
// for every call costs more than its rows' calls into the driver manager),
// for one statement at a time: a second task that runs ODBCExecute while
// the first waits in the driver (the thunks let other tasks run) gets a
// block of its own. The library's exit procedure frees it.
Handle16 KeptBoundBlock = 0;
bool KeptBoundBlockInUse = false;

class BoundRows {
public:
    BoundRows() = default;
    BoundRows(const BoundRows&) = delete;
    BoundRows& operator=(const BoundRows&) = delete;
    ~BoundRows() {
        if (!handle_) return;
        if (text_) GlobalUnlock16(handle_);
        if (handle_ == KeptBoundBlock)
            KeptBoundBlockInUse = false;
        else
            GlobalFree16(handle_);
    }
    // Sets the statement up for sets of rows into the block; false (and
    // the statement as it was) where the driver or the memory does not
    // allow it.
    bool Bind(OdbcHandle statement, int columnCount) {
        if (columnCount < 1 || columnCount > kBoundElementLimit || !Lock()) return false;
        columns_ = columnCount;
        rowsPerSet_ = kBoundElementLimit / columnCount;
        if (rowsPerSet_ > kRowSetLimit) rowsPerSet_ = kRowSetLimit;
        statement_ = statement;
        bool bound = Succeeded(SqlSetStmtOption16(statement, kSqlRowsetSize, static_cast<uint32_t>(rowsPerSet_)));
        for (int column = 1; bound && column <= columns_; ++column)
            bound = Succeeded(SqlBindCol16(statement, static_cast<uint32_t>(column), kSqlCChar, Value(0, column),
                                           kBoundElementBytes, Indicator(0, column)));
        if (!bound) Unbind();
        return bound;
    }
    // Gives the statement back its one row a fetch, without bound columns.
    bool Unbind() {
        if (!statement_) return true;
        OdbcHandle statement = statement_;
        statement_ = 0;
        bool unbound = Succeeded(SqlFreeStmt16(statement, kSqlUnbind));
        return Succeeded(SqlSetStmtOption16(statement, kSqlRowsetSize, 1)) && unbound;
    }
    int rowsPerSet() const { return rowsPerSet_; }
    // The value of row `row` (from 0) and column `column` (from 1): each
    // column's values follow each other.
    FarPointer Value(int row, int column) const {
        return ElementAt(static_cast<uint32_t>((column - 1) * rowsPerSet_ + row));
    }
    FarPointer Indicator(int row, int column) const {
        return FarOffset(Control(), kIndicatorsAt + 4 * static_cast<uint32_t>((column - 1) * rowsPerSet_ + row));
    }
    FarPointer RowCount() const { return FarOffset(Control(), kRowCountAt); }
    FarPointer RowStatus() const { return FarOffset(Control(), kRowStatusAt); }

private:
    // Takes the kept block, or a new one where it is in use, and locks it.
    bool Lock() {
        if (!KeptBoundBlockInUse) {
            if (!KeptBoundBlock)
                KeptBoundBlock = static_cast<Handle16>(GlobalAlloc16(kGmemMoveable | kGmemShare, kBoundBlockBytes));
            if (KeptBoundBlock) {
                handle_ = KeptBoundBlock;
                KeptBoundBlockInUse = true;
            }
        }
        if (!handle_) handle_ = static_cast<Handle16>(GlobalAlloc16(kGmemMoveable, kBoundBlockBytes));
        if (!handle_) return false;
        text_ = GlobalLock16(handle_);
        return text_ != 0 && GlobalSize16(handle_) >= kBoundBlockBytes;
    }
    FarPointer ElementAt(uint32_t index) const {
        uint16_t selector = static_cast<uint16_t>((text_ >> 16) + (index / 2) * kHugeSelectorStep);
        return MakeFarPointer(selector, static_cast<uint16_t>((index % 2) * kBoundElementBytes));
    }
    FarPointer Control() const { return ElementAt(kBoundElementLimit); }

    Handle16 handle_ = 0;
    FarPointer text_ = 0;
    OdbcHandle statement_ = 0;
    int columns_ = 0;
    int rowsPerSet_ = 0;
};

// Reads every row into the result text a set at a time, by the rules of
// ReadRows: each bound value goes through TakePiece as the one piece of
// kFieldReadBytes that ReadValue's SQLGetData would have been given, which
// the driver would have cut (SQL_SUCCESS_WITH_INFO) where the indicator
// says that the value does not fit or gives no total in a cut set. A row
// that failed fails the call there, as its SQLFetch would have.
bool ReadBoundRows(OdbcHandle statement, int columnCount, const BoundRows& bound, ResultText16* result) {
    bool firstRow = true;
    for (;;) {
        NeFarFill(bound.RowCount(), 0, kIndicatorsAt);
        OdbcReturn fetched = SqlExtendedFetch16(statement, kSqlFetchNext, 0, bound.RowCount(), bound.RowStatus());
        if (fetched == kSqlNoData) return true;
        if (!Succeeded(fetched)) return false;
        uint32_t rows = 0;
        FarRead(&rows, bound.RowCount(), 4);
        if (rows > static_cast<uint32_t>(bound.rowsPerSet())) rows = static_cast<uint32_t>(bound.rowsPerSet());
        if (rows == 0) return true;
        uint16_t status[kRowSetLimit];
        FarRead(status, bound.RowStatus(), 2 * rows);
        for (uint32_t row = 0; row < rows; ++row) {
            if (status[row] == kSqlRowError) return false;
            if (status[row] == kSqlRowNoRow) return true;
            for (int column = 1; column <= columnCount; ++column) {
                FarPointer value = bound.Value(static_cast<int>(row), column);
                int32_t indicator = 0;
                FarRead(&indicator, bound.Indicator(static_cast<int>(row), column), 4);
                const int32_t size = static_cast<int32_t>(kFieldReadBytes);
                bool cut = indicator >= size || (indicator == kSqlNoTotal && fetched == kSqlSuccessWithInfo);
                int32_t got = 0, valueLength = 0;
                TakePiece(cut ? kSqlSuccessWithInfo : kSqlSuccess, indicator, value, size, &got, &valueLength,
                          &result->dropped);
                uint32_t length = FarLengthWithoutTrailingBlanks(value, static_cast<uint32_t>(valueLength));
                PutFarByte(FarOffset(value, length), 0);
                char separator = column > 1 ? '\t' : (firstRow ? 0 : '\r');
                if (!AddPiece(result, value, length, separator)) return true;
            }
            result->rowEnd = result->used;
            ++result->rows;
            firstRow = false;
        }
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
    // Before the statement, so that its block outlives the statement's
    // bindings.
    BoundRows bound;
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
    if (block.text() && columnCount > 0 && bound.Bind(statement.get(), columnCount)) {
        rowsRead = ReadBoundRows(statement.get(), columnCount, bound, &result);
        // A failure is reported first: unbinding would clear its message.
        if (rowsRead) rowsRead = bound.Unbind();
    } else {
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

void FreeKeptBlocks16() {
    if (KeptBoundBlock && !KeptBoundBlockInUse) GlobalFree16(KeptBoundBlock);
    KeptBoundBlock = 0;
    KeptBoundBlockInUse = false;
}

extern "C" uint32_t SqlgateOdbcExecute(uint32_t id, FarPointer sql) { return RunStatement(static_cast<uint16_t>(id), sql); }

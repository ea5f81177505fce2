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
    GlobalBlock() : handle_(0) {}
    explicit GlobalBlock(uint32_t bytes) : handle_(static_cast<Handle16>(GlobalAlloc16(kGmemMoveableZeroInit, bytes))) {
        Lock();
    }
    // Allocates the block of a GlobalBlock made empty.
    void Allocate(uint32_t bytes, uint32_t flags) {
        handle_ = static_cast<Handle16>(GlobalAlloc16(flags, bytes));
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
// from one selector to the next. The driver writes at most 32,767 bytes of
// a value there, and no more than the first kFieldReadBytes of them are
// read, the most that ReadValue's pieces take, so a value arrives cut where
// ReadValue cuts it. A buffer of just kFieldReadBytes is not the same:
// SQLite's driver then leaves a 30,000-byte value one byte short. Smaller
// buffers, with SQLGetData for the longer values, would fetch faster (that
// driver's time grows with a bound buffer's length), but it cannot
// position within a set for SQLGetData, and MariaDB's fails a second long
// value of a set that way. The first element holds the row count, the row status array
// and the length indicators.
const uint32_t kBoundElementBytes = 32768;
// The most rows of one set, and the most values (1 MB of elements): a
// statement with more columns than that reads its values with SQLGetData.
const int kRowSetLimit = 32;
const int kBoundValueLimit = 32;
const uint32_t kBoundBlockBytes = (kBoundValueLimit + 1) * kBoundElementBytes;
// The selector step between the 64 KB pieces of a global block larger than
// 64 KB (KERNEL's __AHINCR in protected mode).
const uint16_t kHugeSelectorStep = 8;
// GMEM_DDESHARE: the block belongs to the library, not to the task that
// happened to allocate it, so that it outlives that task.
const uint32_t kGmemShare = 0x2000;

// The first element: what SQLExtendedFetch reports of a set, and the
// indicators of column c (from 1) from indicators[(c - 1) * rowsPerSet],
// each row's after the other, as the values are.
struct BoundControl {
    uint32_t rowCount;
    uint16_t rowStatus[kRowSetLimit];
    int32_t indicators[kBoundValueLimit];
};
const uint32_t kRowStatusAt = 4;
const uint32_t kIndicatorsAt = kRowStatusAt + 2 * kRowSetLimit;

// The global block, kept from one ODBCExecute to the next (mapping 1 MB
// afresh for every call costs more than a set's calls into the driver
// manager), and the data-segment copies of a set's control element and of
// a short value, for one statement at a time: a second task that runs
// ODBCExecute while the first waits in the driver (the thunks let other
// tasks run) reads its values with SQLGetData. The library's exit
// procedure frees the block.
Handle16 KeptBoundBlock = 0;
bool KeptBoundBlockInUse = false;
BoundControl BoundCopy;
char ShortValue[kFirstPieceBytes];
const uint32_t kGatheredBytes = 8192;
char Gathered[kGatheredBytes];

class BoundRows {
  public:
    BoundRows() = default;
    BoundRows(const BoundRows&) = delete;
    BoundRows& operator=(const BoundRows&) = delete;
    ~BoundRows() {
        if (!inUse_) return;
        if (text_) GlobalUnlock16(KeptBoundBlock);
        KeptBoundBlockInUse = false;
    }
    // Sets the statement up for sets of rows into the block; false (and
    // the statement as it was) where the driver or the memory does not
    // allow it.
    bool Bind(OdbcHandle statement, int columnCount) {
        if (columnCount < 1 || columnCount > kBoundValueLimit || KeptBoundBlockInUse) return false;
        if (!KeptBoundBlock)
            KeptBoundBlock = static_cast<Handle16>(GlobalAlloc16(kGmemMoveable | kGmemShare, kBoundBlockBytes));
        if (!KeptBoundBlock) return false;
        KeptBoundBlockInUse = inUse_ = true;
        text_ = GlobalLock16(KeptBoundBlock);
        if (!text_ || GlobalSize16(KeptBoundBlock) < kBoundBlockBytes) return false;
        columns_ = columnCount;
        rowsPerSet_ = kBoundValueLimit / columnCount;
        if (rowsPerSet_ > kRowSetLimit) rowsPerSet_ = kRowSetLimit;
        statement_ = statement;
        bool bound = Succeeded(SqlSetStmtOption16(statement, kSqlRowsetSize, static_cast<uint32_t>(rowsPerSet_)));
        for (int column = 1; bound && column <= columns_; ++column) {
            uint32_t first = Index(0, column);
            bound = Succeeded(SqlBindCol16(statement, static_cast<uint32_t>(column), kSqlCChar, Value(first),
                                           kBoundElementBytes, FarOffset(text_, kIndicatorsAt + 4 * first)));
        }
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
    uint32_t Index(int row, int column) const { return static_cast<uint32_t>((column - 1) * rowsPerSet_ + row); }
    // The value of the given index, behind the control element.
    FarPointer Value(uint32_t index) const {
        uint32_t at = (index + 1) * kBoundElementBytes;
        uint16_t selector = static_cast<uint16_t>((text_ >> 16) + (at >> 16) * kHugeSelectorStep);
        return MakeFarPointer(selector, static_cast<uint16_t>(at & 0xFFFF));
    }
    FarPointer RowCount() const { return text_; }
    FarPointer RowStatus() const { return FarOffset(text_, kRowStatusAt); }
    // Copies what the driver wrote of a set into BoundCopy.
    void CopyControl() const { FarRead(&BoundCopy, text_, sizeof(BoundControl)); }

  private:
    bool inUse_ = false;
    FarPointer text_ = 0;
    OdbcHandle statement_ = 0;
    int columns_ = 0;
    int rowsPerSet_ = 0;
};

// The text of ReadBoundRows, gathered in Gathered before it goes to the
// result block: `gathered` bytes that belong in front of result->used.
struct GatheredText {
    ResultText16* result;
    uint32_t gathered = 0;
};

void Flush(GatheredText* text) {
    if (text->gathered == 0) return;
    Gathered[text->gathered] = 0;
    ResultText16* result = text->result;
    NeFarCopy(FarOffset(result->block->text(), result->used - text->gathered), FarAddress(Gathered),
              text->gathered + 1);
    text->gathered = 0;
}

// AddPiece for a value in the data segment: the same limit, the same
// growth of the block, the bytes gathered.
bool AddNearPiece(GatheredText* text, const char* piece, uint32_t length, char separator) {
    ResultText16* result = text->result;
    uint32_t total = separator ? length + 1 : length;
    uint32_t needed = result->used + total + 1;
    if (needed > kResultTextLimit) {
        Flush(text);
        CutBackToLastRow(result);
        return false;
    }
    if (needed > result->block->size()) {
        Flush(text);
        uint32_t grown = GrownResultBlockSize(result->block->size(), total, needed);
        if (!result->block->Resize(grown) || result->block->size() < needed) {
            result->outOfMemory = true;
            return false;
        }
    }
    if (text->gathered + total + 1 > kGatheredBytes) Flush(text);
    char* at = Gathered + text->gathered;
    if (separator) *at++ = separator;
    for (uint32_t from = 0; from < length; ++from) at[from] = piece[from];
    text->gathered += total;
    result->used += total;
    return true;
}

// One value of the set, by the rules of ReadValue for one piece of
// kFieldReadBytes, which the driver would have cut (with
// SQL_SUCCESS_WITH_INFO) where the indicator says that the value does not
// fit, or gives no total in a set that was cut. A value shorter than kFirstPieceBytes is
// copied into the data segment and taken there. False when the text takes
// no more.
bool AddBoundValue(const BoundRows& bound, uint32_t index, OdbcReturn fetched, char separator, GatheredText* text) {
    ResultText16* result = text->result;
    int32_t indicator = BoundCopy.indicators[index];
    const int32_t size = static_cast<int32_t>(kFieldReadBytes);
    if (indicator == kSqlNullData) return AddNearPiece(text, ShortValue, 0, separator);
    if (indicator >= 0 && indicator < static_cast<int32_t>(kFirstPieceBytes)) {
        FarRead(ShortValue, bound.Value(index), static_cast<uint32_t>(indicator) + 1);
        int32_t arrived = 0;
        while (arrived < indicator && ShortValue[arrived] != 0) ++arrived;
        if (PieceEndsAtZeroByte(arrived, size, indicator, true)) result->dropped.zeroByte = true;
        size_t length = LengthWithoutTrailingBlanks(ShortValue, static_cast<size_t>(arrived));
        return AddNearPiece(text, ShortValue, static_cast<uint32_t>(length), separator);
    }
    Flush(text);
    FarPointer value = bound.Value(index);
    bool cut = indicator >= size || (indicator == kSqlNoTotal && fetched == kSqlSuccessWithInfo);
    int32_t got = 0, valueLength = 0;
    TakePiece(cut ? kSqlSuccessWithInfo : kSqlSuccess, indicator, value, size, &got, &valueLength, &result->dropped);
    uint32_t length = FarLengthWithoutTrailingBlanks(value, static_cast<uint32_t>(valueLength));
    PutFarByte(FarOffset(value, length), 0);
    return AddPiece(result, value, length, separator);
}

// Reads every row into the result text a set at a time, by the rules of
// ReadRows. A row that failed fails the call there, as its SQLFetch would
// have.
bool ReadBoundRows(OdbcHandle statement, int columnCount, const BoundRows& bound, ResultText16* result) {
    GatheredText text;
    text.result = result;
    bool firstRow = true;
    for (;;) {
        NeFarFill(bound.RowCount(), 0, kIndicatorsAt);
        OdbcReturn fetched = SqlExtendedFetch16(statement, kSqlFetchNext, 0, bound.RowCount(), bound.RowStatus());
        if (fetched == kSqlNoData) break;
        if (!Succeeded(fetched)) return false;
        bound.CopyControl();
        uint32_t rows = BoundCopy.rowCount;
        if (rows > static_cast<uint32_t>(bound.rowsPerSet())) rows = static_cast<uint32_t>(bound.rowsPerSet());
        if (rows == 0) break;
        for (uint32_t row = 0; row < rows; ++row) {
            if (BoundCopy.rowStatus[row] == kSqlRowError) return false;
            if (BoundCopy.rowStatus[row] == kSqlRowNoRow) {
                Flush(&text);
                return true;
            }
            for (int column = 1; column <= columnCount; ++column) {
                char separator = column > 1 ? '\t' : (firstRow ? 0 : '\r');
                if (!AddBoundValue(bound, bound.Index(static_cast<int>(row), column), fetched, separator, &text))
                    return true;
            }
            result->rowEnd = result->used;
            ++result->rows;
            firstRow = false;
        }
    }
    Flush(&text);
    return true;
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
        if (Succeeded(fetched)) dropped->laterRows = true;
        else if (fetched != kSqlNoData) return false;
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
                                               FarAddress(&nameLength), FarAddress(&dataType), FarAddress(&precision),
                                               FarAddress(&scale), FarAddress(&nullable)));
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

extern "C" uint32_t SqlgateOdbcExecute(uint32_t id, FarPointer sql) {
    return RunStatement(static_cast<uint16_t>(id), sql);
}

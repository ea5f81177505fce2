// ODBCOpen and ODBCClose, the table of open connections, and the delivery of
// error text into the lesson's error variable.
#include "odbc/connections.h"

#include "odbc/call_trace.h"
#include "odbc/exports.h"
#include "odbc/host_message.h"
#include "odbc/odbc_guards.h"
#include "odbc/utf8.h"
#include "runtime.h"

short ConnectionCount = 0;
ConnectionSlot ConnectionTable[kConnectionLimit];

namespace {

// The id most recently handed out; ids count up from 1 and wrap, skipping 0
// and every id still open.
WORD LastConnectionId = 0;

const char kRecordAllocationMessage[] = "Couldn't allocate space to store database info.";
const char kEnvironmentMessage[] = "Couldn't get ODBC environment.";
const char kLongErrorVariableMessage[] =
    "Couldn't store the name of the error variable, which is longer than 63 characters.";
const char kNoDiagnosticMessage[] = "The ODBC call failed without a diagnostic message.";

int FindSlot(WORD handle) {
    if (handle == 0) return -1;
    for (int slot = 0; slot < ConnectionCount; ++slot)
        if (ConnectionTable[slot].id == handle) return slot;
    return -1;
}

WORD NewConnectionId() {
    do {
        ++LastConnectionId;
    } while (LastConnectionId == 0 || FindSlot(LastConnectionId) >= 0);
    return LastConnectionId;
}

// Appends one byte to the assignment; false once the buffer is full.
bool Put(char* buffer, size_t* used, char c) {
    if (*used + 1 >= kHostExpressionLimit) return false;
    buffer[(*used)++] = c;
    return true;
}

bool PutText(char* buffer, size_t* used, const char* text) {
    for (; text && *text; ++text)
        if (!Put(buffer, used, *text)) return false;
    return true;
}

// The first `length` bytes of the text as the inside of a host string
// literal: a double quote and a backslash escaped, every line break (CR LF,
// LF or CR) as the host's line break CR, written \r. Each character (each
// UTF-8 character where `utf8`, else each byte) goes whole, with its
// escape, or not at all: nothing goes past `limit` bytes of the buffer.
// False when the text did not fit whole.
bool PutLiteralText(char* buffer, size_t* used, const char* text, size_t length, bool utf8, size_t limit) {
    for (size_t at = 0; at < length;) {
        const char c = text[at];
        char escaped[2] = {'\\', c};
        const char* bytes = escaped;  // what is written for the character
        size_t size = 2;
        size_t taken = 1;  // the bytes of the text it stands for
        if (IsLineBreak(c)) {
            escaped[1] = 'r';
            if (c == '\r' && at + 1 < length && text[at + 1] == '\n') taken = 2;
        } else if (c != '"' && c != '\\') {
            bytes = text + at;
            size = taken = utf8 ? Utf8CharacterLength(reinterpret_cast<const unsigned char*>(bytes)) : 1;
        }
        if (*used + size > limit) return false;
        MemoryCopy(buffer + *used, bytes, size);
        *used += size;
        at += taken;
    }
    return true;
}

const char kCutMark[] = "...";
const size_t kCutMarkLength = sizeof kCutMark - 1;

// Sends name:="text". A text that does not fit the assignment is cut after
// its last whole character that leaves room for "...", which then ends it;
// so does a text that arrived cut already (`cut`). Characters are those of
// UTF-8 where the text is valid UTF-8, else bytes.
void AssignHostVariable(WORD window, const char* name, const char* text, bool cut) {
    if (window == 0) return;
    char assignment[kHostExpressionLimit];
    size_t used = 0;
    // The literal ends before the closing quote and the NUL.
    const size_t literalLimit = kHostExpressionLimit - 2;
    if (!PutText(assignment, &used, name) || !PutText(assignment, &used, ":=\"")) return;
    size_t literalStart = used;
    if (literalStart > literalLimit) return;  // no room for the closing quote
    bool utf8 = false;
    const size_t length = WholeCharacterLength(text, cut, &utf8);
    if (cut || !PutLiteralText(assignment, &used, text, length, utf8, literalLimit)) {
        // A name so long that not even the mark fits cannot be assigned a
        // cut message.
        if (literalStart + kCutMarkLength > literalLimit) return;
        used = literalStart;
        PutLiteralText(assignment, &used, text, length, utf8, literalLimit - kCutMarkLength);
        MemoryCopy(assignment + used, kCutMark, kCutMarkLength);
        used += kCutMarkLength;
    }
    assignment[used++] = '"';
    assignment[used] = 0;

    HostExpressionRecord record;
    MemoryFill(&record, 0, sizeof record);
    record.text = assignment;
    record.alwaysOne = 1;
    NoteHostAssignment(assignment);
    SendMessageA(reinterpret_cast<HWND>(static_cast<UINT_PTR>(window)), HostExpressionMessage, 0,
                 reinterpret_cast<LPARAM>(&record));
}

}  // namespace

void ResetConnectionTable() {
    ConnectionCount = 0;
    LastConnectionId = 0;
}

bool IsOpenConnection(WORD handle) { return FindSlot(handle) >= 0; }

HGLOBAL ConnectionRecordHandle(WORD handle) {
    int slot = FindSlot(handle);
    return slot < 0 ? nullptr : ConnectionTable[slot].record;
}

void SetHostVariable(WORD window, const char* name, const char* text) {
    AssignHostVariable(window, name, text, false);
}

void ReportOdbcError(WORD window, const char* name, SQLHSTMT statement, const ConnectionRecord* record) {
    SQLCHAR state[256];
    SQLINTEGER nativeError = 0;
    SQLCHAR message[512];
    SQLSMALLINT messageLength = 0;
    state[0] = 0;
    message[0] = 0;
    SQLRETURN result = SQLError(record->Environment, record->Connection, statement, state, &nativeError, message,
                                sizeof message, &messageLength);
    // An empty error variable means success to the lesson, so a failure
    // without a diagnostic still gets a text.
    const char* text = reinterpret_cast<const char*>(message);
    if (!Succeeded(result) || text[0] == 0) text = kNoDiagnosticMessage;
    // A message longer than the buffer arrives cut; the lesson is shown
    // that, as for a message that the assignment cuts. Not every driver
    // says so (PostgreSQL's gives the cut length and SQL_SUCCESS), so a
    // message that fills the buffer counts as cut too.
    bool cut = text != kNoDiagnosticMessage &&
               (result == SQL_SUCCESS_WITH_INFO || messageLength >= static_cast<SQLSMALLINT>(sizeof message) ||
                TextLength(text) >= sizeof message - 1);
    // Only a message that the driver cut arrives with its characters beyond
    // ASCII encoded twice (under Wine in a UTF-8 locale), so only such a
    // message is mended.
    char mended[sizeof message];
    if (cut && MendDoubleUtf8(text, mended, sizeof mended)) text = mended;
    AssignHostVariable(window, name, text, cut);
}

namespace {

// ODBCOpen's work: the new connection's id, or 0.
WORD OpenConnection(WORD WindowHandle, const char* ErrorVar, const char* Database, const char* User,
                    const char* Password) {
    if (ConnectionCount >= kConnectionLimit) return 0;
    if (TextLength(ErrorVar) >= kErrorVariableSize) {
        SetHostVariable(WindowHandle, ErrorVar, kLongErrorVariableMessage);
        return 0;
    }

    // Every exit before the connection is in the table gives up what was
    // had so far, in the reverse order of its making (the guards'
    // destructors): the connection handle, the environment, the record's
    // lock, the record. Each failure is reported first.
    OwnedHandle recordHandle(GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, sizeof(ConnectionRecord)));
    LockedRecord record(recordHandle.get());
    if (!record) {
        SetHostVariable(WindowHandle, ErrorVar, kRecordAllocationMessage);
        return 0;
    }
    record->HostWindow = WindowHandle;
    TextCopy(record->ErrorVariable, ErrorVar ? ErrorVar : "");

    if (!Succeeded(SQLAllocEnv(&record->Environment))) {
        SetHostVariable(WindowHandle, ErrorVar, kEnvironmentMessage);
        return 0;
    }
    EnvironmentGuard environment(record->Environment);
    if (!Succeeded(SQLAllocConnect(record->Environment, &record->Connection))) {
        ReportOdbcError(record->HostWindow, record->ErrorVariable, SQL_NULL_HSTMT, record.get());
        return 0;
    }
    ConnectionGuard connection(record->Connection);
    // The lengths are the character counts; an empty user or password goes
    // with length 0. Neither is kept anywhere.
    SQLRETURN connected = SQLConnect(
        record->Connection, reinterpret_cast<SQLCHAR*>(const_cast<char*>(Database ? Database : "")),
        static_cast<SQLSMALLINT>(TextLength(Database)), reinterpret_cast<SQLCHAR*>(const_cast<char*>(User ? User : "")),
        static_cast<SQLSMALLINT>(TextLength(User)),
        reinterpret_cast<SQLCHAR*>(const_cast<char*>(Password ? Password : "")),
        static_cast<SQLSMALLINT>(TextLength(Password)));
    if (!Succeeded(connected)) {
        ReportOdbcError(record->HostWindow, record->ErrorVariable, SQL_NULL_HSTMT, record.get());
        return 0;
    }
    // The connection is open: its slot in the table owns the record and
    // the record owns the two handles.
    connection.release();
    environment.release();
    record.Unlock();

    WORD id = NewConnectionId();
    ConnectionTable[ConnectionCount].id = id;
    ConnectionTable[ConnectionCount].record = recordHandle.release();
    ++ConnectionCount;
    SetHostVariable(WindowHandle, ErrorVar, "");
    return id;
}

void CloseConnection(WORD ODBCHandle) {
    int slot = FindSlot(ODBCHandle);
    if (slot < 0) return;
    HGLOBAL recordHandle = ConnectionTable[slot].record;
    // The record is freed when the close ends, after its lock, but only once
    // it could be locked: a record that cannot be keeps its slot.
    OwnedHandle owner;
    LockedRecord record(recordHandle);
    if (!record) return;
    owner.reset(recordHandle);

    // A failed step does not stop the close: the remaining steps run and the
    // record and its slot are given up in any case. Each handle is freed
    // once, by its guard, whatever the driver answers.
    EnvironmentGuard environment(record->Environment);
    ConnectionGuard connection(record->Connection);
    if (!Succeeded(SQLDisconnect(record->Connection)))
        ReportOdbcError(record->HostWindow, record->ErrorVariable, SQL_NULL_HSTMT, record.get());
    if (Succeeded(connection.Free()))
        record->Connection = SQL_NULL_HDBC;  // so that a later report does not name a freed handle
    else
        ReportOdbcError(record->HostWindow, record->ErrorVariable, SQL_NULL_HSTMT, record.get());
    if (!Succeeded(environment.Free()))
        ReportOdbcError(record->HostWindow, record->ErrorVariable, SQL_NULL_HSTMT, record.get());
    SetHostVariable(record->HostWindow, record->ErrorVariable, "");

    MemoryMove(&ConnectionTable[slot], &ConnectionTable[slot + 1],
               static_cast<size_t>(ConnectionCount - slot - 1) * sizeof(ConnectionSlot));
    --ConnectionCount;
}

}  // namespace

LIBRARY_EXPORT WORD WINAPI ODBCOPEN(WORD WindowHandle, const char* ErrorVar, const char* Database, const char* User,
                                    const char* Password) {
    ExportedCall call("ODBCOPEN", WindowHandle, ErrorVar, TraceConnectionText{Database}, User, TraceSecret{Password});
    return call.Returns(OpenConnection(WindowHandle, ErrorVar, Database, User, Password));
}

LIBRARY_EXPORT void WINAPI ODBCCLOSE(WORD ODBCHandle) {
    ExportedCall call("ODBCCLOSE", ODBCHandle);
    CloseConnection(ODBCHandle);
}

// ODBCOpen and ODBCClose, the table of open connections, and the delivery of
// error text into the lesson's error variable.
#include "odbc/connections.h"

#include "odbc/call_trace.h"
#include "odbc/exports.h"
#include "odbc/host_assignment.h"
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

int FindSlot(WORD handle) { return FindConnectionSlot(ConnectionTable, ConnectionCount, handle); }

WORD NewConnectionId() { return NewConnectionId(&LastConnectionId, ConnectionTable, ConnectionCount); }

// Sends name:="text" (BuildHostAssignment) to the window, unless it is 0.
void AssignHostVariable(WORD window, const char* name, const char* text, bool cut) {
    if (window == 0) return;
    char assignment[kHostExpressionLimit];
    if (BuildHostAssignment(assignment, name, text, cut) == 0) return;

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

void SetHostVariable(WORD window, const char* name, const char* text) { AssignHostVariable(window, name, text, false); }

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
    static_assert(sizeof message == kDiagnosticMessageSize, "the buffer of the shared rule");
    bool cut = text != kNoDiagnosticMessage &&
               DiagnosticWasCut(result == SQL_SUCCESS_WITH_INFO, messageLength, TextLength(text));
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
    else ReportOdbcError(record->HostWindow, record->ErrorVariable, SQL_NULL_HSTMT, record.get());
    if (!Succeeded(environment.Free()))
        ReportOdbcError(record->HostWindow, record->ErrorVariable, SQL_NULL_HSTMT, record.get());
    SetHostVariable(record->HostWindow, record->ErrorVariable, "");

    ConnectionCount = static_cast<short>(RemoveConnectionSlot(ConnectionTable, ConnectionCount, slot));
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

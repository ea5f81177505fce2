// ODBCOpen, ODBCClose and WEP of SQLGATE.UCD, the table of open connections
// and the delivery of error text into the lesson's error variable. The
// rules are the 32-bit library's (odbc/connections.cpp), from the same
// shared sources; what differs is the memory: the caller's strings and the
// records are far, reached through the glue's helpers.
#include "odbc16/sqlgate/connections16.h"

#include <stddef.h>

#include "odbc/host_assignment.h"
#include "odbc/utf8.h"
#include "odbc16/sqlgate/far_text.h"

int ConnectionCount16 = 0;
ConnectionSlot16 ConnectionTable16[kConnectionLimit];

namespace {

uint16_t LastConnectionId16 = 0;

const uint32_t kHostExpressionMessage = 0x6009;

// The host's 24-byte record: the far address of the text in bytes 0-3
// (offset, then selector), the word at bytes 14-15 always 1.
struct __attribute__((packed)) HostExpressionRecord16 {
    FarPointer text;
    uint8_t notSetBeforeWord[10];
    uint16_t alwaysOne;
    uint8_t notSetAfterWord[8];
};
static_assert(sizeof(HostExpressionRecord16) == 24, "the host's 24-byte record");
static_assert(offsetof(HostExpressionRecord16, alwaysOne) == 14, "the word at 14-15");

void AssignHostVariable16(uint16_t window, const char* name, const char* text, bool cut) {
    if (window == 0) return;
    char assignment[kHostExpressionLimit];
    if (BuildHostAssignment(assignment, name, text, cut) == 0) return;
    HostExpressionRecord16 record{};
    record.text = FarAddress(assignment);
    record.alwaysOne = 1;
    SendMessage16(window, kHostExpressionMessage, 0, FarAddress(&record));
}

int FindSlot(uint16_t id) { return FindConnectionSlot(ConnectionTable16, ConnectionCount16, id); }

// A far string argument, or the empty text for a null pointer.
FarPointer Argument(FarPointer text) {
    static const char kEmpty[] = "";
    return (text >> 16) == 0 ? FarAddress(kEmpty) : text;
}

// The length of a string argument as a 16-bit ODBC length.
uint32_t ArgumentLength(FarPointer text) { return FarTextLength(text, 0x7FFF); }

}  // namespace

Handle16 ConnectionRecordHandle16(uint16_t id) {
    int slot = FindSlot(id);
    return slot < 0 ? 0 : ConnectionTable16[slot].record;
}

LockedRecord16::LockedRecord16(Handle16 handle) : handle_(handle) {
    if (handle_ != 0) far_ = GlobalLock16(handle_);
    if (far_ != 0) FarRead(&record, far_, sizeof record);
}

LockedRecord16::~LockedRecord16() {
    if (far_ != 0) GlobalUnlock16(handle_);
}

void SetHostVariable16(uint16_t window, const char* name, const char* text) {
    AssignHostVariable16(window, name, text, false);
}

void ReportOdbcError16(uint16_t window, const char* name, OdbcHandle statement, const ConnectionRecord16& record) {
    char state[256];
    int32_t nativeError = 0;
    char message[kDiagnosticMessageSize];
    int16_t messageLength = 0;
    state[0] = 0;
    message[0] = 0;
    OdbcReturn result =
        SqlError16(record.Environment, record.Connection, statement, FarAddress(state), FarAddress(&nativeError),
                   FarAddress(message), sizeof message, FarAddress(&messageLength));
    message[sizeof message - 1] = 0;
    const char* text = message;
    if (!Succeeded(result) || text[0] == 0) text = kNoDiagnosticMessage;
    size_t length = 0;
    while (text[length]) ++length;
    bool cut = text != kNoDiagnosticMessage && DiagnosticWasCut(result == kSqlSuccessWithInfo, messageLength, length);
    char mended[sizeof message];
    if (cut && MendDoubleUtf8(text, mended, sizeof mended)) text = mended;
    AssignHostVariable16(window, name, text, cut);
}

namespace {

uint32_t OpenConnection(uint16_t window, FarPointer errorVar, FarPointer database, FarPointer user,
                        FarPointer password) {
    if (ConnectionCount16 >= kConnectionLimit) return 0;
    // The name as far as an assignment could use it.
    char name[kHostExpressionLimit];
    CopyFarText(name, sizeof name, errorVar);
    if (FarTextLength(errorVar, kErrorVariableSize) >= kErrorVariableSize) {
        SetHostVariable16(window, name, kLongErrorVariableMessage);
        return 0;
    }

    Handle16 handle = static_cast<Handle16>(GlobalAlloc16(kGmemMoveableZeroInit, sizeof(ConnectionRecord16)));
    FarPointer far = handle ? GlobalLock16(handle) : 0;
    if (far == 0) {
        if (handle) GlobalFree16(handle);
        SetHostVariable16(window, name, kRecordAllocationMessage);
        return 0;
    }
    ConnectionRecord16 record{};
    record.HostWindow = window;
    CopyFarText(record.ErrorVariable, sizeof record.ErrorVariable, errorVar);
    // Every failure below gives up what was had so far, in the reverse
    // order of its making, after its report.
    auto giveUp = [&](bool connection, bool environment) {
        if (connection) SqlFreeConnect16(record.Connection);
        if (environment) SqlFreeEnv16(record.Environment);
        GlobalUnlock16(handle);
        GlobalFree16(handle);
        return 0u;
    };
    if (!Succeeded(SqlAllocEnv16(FarAddress(&record.Environment)))) {
        SetHostVariable16(window, name, kEnvironmentMessage);
        return giveUp(false, false);
    }
    if (!Succeeded(SqlAllocConnect16(record.Environment, FarAddress(&record.Connection)))) {
        ReportOdbcError16(record.HostWindow, record.ErrorVariable, 0, record);
        return giveUp(false, true);
    }
    // The lengths are the character counts; an empty user or password goes
    // with length 0. Neither is kept anywhere.
    OdbcReturn connected = SqlConnect16(record.Connection, Argument(database), ArgumentLength(database), Argument(user),
                                        ArgumentLength(user), Argument(password), ArgumentLength(password));
    if (!Succeeded(connected)) {
        ReportOdbcError16(record.HostWindow, record.ErrorVariable, 0, record);
        return giveUp(true, true);
    }
    FarWrite(far, &record, sizeof record);
    GlobalUnlock16(handle);

    uint16_t id = NewConnectionId(&LastConnectionId16, ConnectionTable16, ConnectionCount16);
    ConnectionTable16[ConnectionCount16].id = id;
    ConnectionTable16[ConnectionCount16].record = handle;
    ++ConnectionCount16;
    SetHostVariable16(window, name, "");
    return id;
}

void CloseConnection(uint16_t id) {
    int slot = FindSlot(id);
    if (slot < 0) return;
    Handle16 handle = ConnectionTable16[slot].record;
    {
        // A record that cannot be locked keeps its slot.
        LockedRecord16 locked(handle);
        if (!locked.locked()) return;
        ConnectionRecord16& record = locked.record;
        // A failed step does not stop the close: the remaining steps run
        // and the record and its slot are given up in any case.
        if (!Succeeded(SqlDisconnect16(record.Connection)))
            ReportOdbcError16(record.HostWindow, record.ErrorVariable, 0, record);
        if (Succeeded(SqlFreeConnect16(record.Connection)))
            record.Connection = 0;  // so that a later report does not name a freed handle
        else ReportOdbcError16(record.HostWindow, record.ErrorVariable, 0, record);
        if (!Succeeded(SqlFreeEnv16(record.Environment)))
            ReportOdbcError16(record.HostWindow, record.ErrorVariable, 0, record);
        SetHostVariable16(record.HostWindow, record.ErrorVariable, "");
    }
    GlobalFree16(handle);
    // The table is looked up again: while the driver was called another
    // task may have opened or closed a connection.
    slot = FindSlot(id);
    if (slot >= 0) ConnectionCount16 = RemoveConnectionSlot(ConnectionTable16, ConnectionCount16, slot);
}

}  // namespace

extern "C" {

uint32_t NeLibraryMain(uint32_t) {
    ConnectionCount16 = 0;
    LastConnectionId16 = 0;
    return 1;
}

// The exit procedure; the exit code is not examined. Connections still
// open are neither disconnected nor freed; the blocks ODBCExecute keeps
// are freed.
uint32_t SqlgateWep(uint32_t) {
    FreeKeptBlocks16();
    return 1;
}

uint32_t SqlgateOdbcOpen(uint32_t window, FarPointer errorVar, FarPointer database, FarPointer user,
                         FarPointer password) {
    return OpenConnection(static_cast<uint16_t>(window), errorVar, database, user, password);
}

uint32_t SqlgateOdbcClose(uint32_t id) {
    CloseConnection(static_cast<uint16_t>(id));
    return 0;
}
}

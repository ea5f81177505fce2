// The table of open connections, the record kept for each of them, and the
// two routines that deliver error text into the lesson's error variable.
#pragma once

#include "handle_guards.h"
#include "odbc/odbc_api.h"
#include "odbc/sqlgate_rules.h"
#include "windows_api.h"

// One for each open connection, in a movable, zero-initialised global block
// that is locked only while a call uses it.
struct ConnectionRecord {
    SQLHENV Environment;
    SQLHDBC Connection;
    char ErrorVariable[kErrorVariableSize];
    WORD HostWindow;
};

// The host knows a connection by a 16-bit word, which a global handle of
// the 32-bit and 64-bit platforms does not fit. Each open connection is
// therefore given an id of its own (never 0, unique among the open ones),
// kept beside the record's global handle.
struct ConnectionSlot {
    WORD id;
    HGLOBAL record;
};

// Slots 0 to ConnectionCount - 1 are in use, in the order in which their
// connections were opened.
extern short ConnectionCount;
extern ConnectionSlot ConnectionTable[kConnectionLimit];

// Empties the table; the library's entry calls it when it is loaded.
void ResetConnectionTable();
// True when the id stands in one of the used slots; always false for 0.
bool IsOpenConnection(WORD handle);
// The record's global handle of an open id, or null.
HGLOBAL ConnectionRecordHandle(WORD handle);

// Assigns the text to the host variable of that name by sending the host
// window the assignment name:="text", the text in the host's string literal
// notation. A text whose assignment with its NUL would need more than
// kHostExpressionLimit bytes is cut after its last whole character (never
// inside an escape) that leaves room for "...", which ends it, so that a
// failure always reaches the lesson and shows that it was cut. A character
// is one of UTF-8 where the text is valid UTF-8, else a byte. Nothing is
// sent for window 0, or for a name too long to leave room for "...".
void SetHostVariable(WORD window, const char* name, const char* text);
// Assigns the first waiting diagnostic of the statement (or, for
// SQL_NULL_HSTMT, of the record's connection or environment) to the host
// variable.
void ReportOdbcError(WORD window, const char* name, SQLHSTMT statement, const ConnectionRecord* record);

// Keeps a connection record locked for the life of a scope.
using LockedRecord = LockedBlock<ConnectionRecord>;

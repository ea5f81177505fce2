// SQLGATE.UCD's table of open connections and the record of each, in the
// one data segment that all tasks share, and the delivery of error text.
#pragma once

#include <stdint.h>

#include "odbc/sqlgate_rules.h"
#include "odbc16/sqlgate/windows16.h"

// The record of an open connection, in a movable, zero-initialised global
// block of 74 bytes that is locked only while a call uses it. Calls work on
// a near copy (ReadRecord) and write back what they change.
struct __attribute__((packed)) ConnectionRecord16 {
    OdbcHandle Environment;
    OdbcHandle Connection;
    char ErrorVariable[kErrorVariableSize];
    uint16_t HostWindow;
};
static_assert(sizeof(ConnectionRecord16) == 74, "the record's 74 bytes");

struct ConnectionSlot16 {
    uint16_t id;
    Handle16 record;
};

extern int ConnectionCount16;
extern ConnectionSlot16 ConnectionTable16[kConnectionLimit];

// The record's global handle of an open id, or 0.
Handle16 ConnectionRecordHandle16(uint16_t id);

// A record locked for the life of a scope, with its near copy.
class LockedRecord16 {
  public:
    explicit LockedRecord16(Handle16 handle);
    ~LockedRecord16();
    bool locked() const { return far_ != 0; }
    ConnectionRecord16 record{};

  private:
    Handle16 handle_;
    FarPointer far_ = 0;
};

// name:="text" to the host window (nothing for window 0), as the 32-bit
// library sends it (BuildHostAssignment).
void SetHostVariable16(uint16_t window, const char* name, const char* text);
// The first waiting diagnostic of the statement (or, for statement 0, of
// the record's connection or environment) to the host variable.
void ReportOdbcError16(uint16_t window, const char* name, OdbcHandle statement, const ConnectionRecord16& record);
// Frees the blocks that ODBCExecute keeps from one call to the next
// (execute16.cpp); called by the library's exit procedure.
void FreeKeptBlocks16();

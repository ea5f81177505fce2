// What SQLGATE.UCD calls of the 16-bit Windows kernel, of USER and of the
// 16-bit ODBC driver manager, through the glue of glue.asm. Words travel
// as 32-bit values; far pointers as FarPointer; ODBC handles are 32 bits.
#pragma once

#include <stdint.h>

#include "odbc16/glue/ne16.h"

using Handle16 = uint16_t;  // a global memory handle, a window handle
using OdbcHandle = uint32_t;
using OdbcReturn = int32_t;  // a sign-extended RETCODE

const uint32_t kGmemMoveable = 0x02;
const uint32_t kGmemMoveableZeroInit = 0x42;  // GMEM_MOVEABLE | GMEM_ZEROINIT
const OdbcReturn kSqlSuccess = 0;
const OdbcReturn kSqlSuccessWithInfo = 1;
// Succeeded is false for this code too, so a fetch loop has to test for it before treating a
// result as a failure.
const OdbcReturn kSqlNoData = 100;
// Stands in place of a byte count in a value's length; read as unsigned it would be 4294967295, so
// test it before using the length.
const int32_t kSqlNullData = -1;
const int32_t kSqlNoTotal = -4;
const uint32_t kSqlCChar = 1;
// Frees the statement handle itself, whereas kSqlUnbind only lets go of the bound columns and
// leaves the statement usable.
const uint32_t kSqlDrop = 1;
const uint32_t kSqlCommit = 0;
const uint32_t kSqlUnbind = 2;
const uint32_t kSqlRowsetSize = 9;  // SQLSetStmtOption: the rows of one SQLExtendedFetch
const uint32_t kSqlFetchNext = 1;
const uint16_t kSqlRowError = 5;  // a row status of SQLExtendedFetch
const uint16_t kSqlRowNoRow = 3;

// kSqlNoData (100) and the negative codes give false; a 16-bit 0xFFFF arrives sign-extended as -1.
inline bool Succeeded(OdbcReturn result) { return result == kSqlSuccess || result == kSqlSuccessWithInfo; }

extern "C" {
uint32_t GlobalAlloc16(uint32_t flags, uint32_t bytes);
// The size comes before the flags here, the reverse of GlobalAlloc16; both are uint32_t, so
// swapped arguments still compile.
uint32_t GlobalReAlloc16(uint32_t handle, uint32_t bytes, uint32_t flags);
uint32_t GlobalFree16(uint32_t handle);
FarPointer GlobalLock16(uint32_t handle);
uint32_t GlobalUnlock16(uint32_t handle);
uint32_t GlobalSize16(uint32_t handle);
uint32_t SendMessage16(uint32_t window, uint32_t message, uint32_t wParam, uint32_t lParam);

OdbcReturn SqlAllocConnect16(OdbcHandle environment, FarPointer connection);
OdbcReturn SqlAllocEnv16(FarPointer environment);
OdbcReturn SqlAllocStmt16(OdbcHandle connection, FarPointer statement);
// The far addresses stay bound after the call and later fetches write to them, so the memory must
// stay in place until kSqlUnbind or kSqlDrop.
OdbcReturn SqlBindCol16(OdbcHandle statement, uint32_t column, uint32_t type, FarPointer value, uint32_t size,
                        FarPointer valueLength);
OdbcReturn SqlConnect16(OdbcHandle connection, FarPointer source, uint32_t sourceLength, FarPointer user,
                        uint32_t userLength, FarPointer password, uint32_t passwordLength);
OdbcReturn SqlDescribeCol16(OdbcHandle statement, uint32_t column, FarPointer name, uint32_t nameSize,
                            FarPointer nameLength, FarPointer dataType, FarPointer precision, FarPointer scale,
                            FarPointer nullable);
OdbcReturn SqlDisconnect16(OdbcHandle connection);
// Takes one queued error a call, so repeated calls until kSqlNoData read them all.
OdbcReturn SqlError16(OdbcHandle environment, OdbcHandle connection, OdbcHandle statement, FarPointer state,
                      FarPointer nativeError, FarPointer message, uint32_t messageSize, FarPointer messageLength);
OdbcReturn SqlExecDirect16(OdbcHandle statement, FarPointer text, uint32_t length);
OdbcReturn SqlFetch16(OdbcHandle statement);
OdbcReturn SqlFreeConnect16(OdbcHandle connection);
OdbcReturn SqlFreeEnv16(OdbcHandle environment);
OdbcReturn SqlFreeStmt16(OdbcHandle statement, uint32_t option);
OdbcReturn SqlNumResultCols16(OdbcHandle statement, FarPointer columnCount);
OdbcReturn SqlTransact16(OdbcHandle environment, OdbcHandle connection, uint32_t type);
// Repeated calls for one long text column give its successive parts: with kSqlCChar and size 256,
// each holds up to 255 bytes and a NUL.
OdbcReturn SqlGetData16(OdbcHandle statement, uint32_t column, uint32_t type, FarPointer value, uint32_t size,
                        FarPointer valueLength);
OdbcReturn SqlSetStmtOption16(OdbcHandle statement, uint32_t option, uint32_t value);
OdbcReturn SqlExtendedFetch16(OdbcHandle statement, uint32_t type, uint32_t row, FarPointer rowCount,
                              FarPointer rowStatus);
// Moves on to the statement's next result, and gives kSqlNoData when there is none.
OdbcReturn SqlMoreResults16(OdbcHandle statement);
}

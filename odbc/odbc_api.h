// The public ODBC headers, reached after the Windows API.
//
// unixODBC's sqltypes.h brings stand-ins for a few Windows types unless it
// sees that windows.h came first (_WINDOWS_, which windows.h itself defines),
// and it always declares ULONG as unsigned long, which is 64 bits wide on
// Linux and clashes with the 32-bit ULONG of the Windows API. The name is
// moved aside for the length of the include; the ODBC headers use it nowhere
// else. With the toolchain's own headers both steps change nothing.
#pragma once

#include "windows_api.h"

#ifndef _WINDOWS_
#define _WINDOWS_
#endif
#define ULONG OdbcHeaderULONG
#include <sql.h>
#include <sqlext.h>
#undef ULONG

// True for SQL_SUCCESS and SQL_SUCCESS_WITH_INFO: the call did its work.
inline bool Succeeded(SQLRETURN result) { return result == SQL_SUCCESS || result == SQL_SUCCESS_WITH_INFO; }

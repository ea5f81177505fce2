// Owners of ODBC handles, of the one family of platform/include/handle_guards.h:
// each frees its handle when the scope ends, unless Free() has done so first
// (and returned the driver's answer) or release() has handed the handle on.
#pragma once

#include "handle_guards.h"
#include "odbc/odbc_api.h"

inline SQLRETURN DropStatement(SQLHSTMT statement) { return SQLFreeStmt(statement, SQL_DROP); }
inline SQLRETURN FreeConnection(SQLHDBC connection) { return SQLFreeConnect(connection); }
inline SQLRETURN FreeEnvironment(SQLHENV environment) { return SQLFreeEnv(environment); }

using StatementGuard = OwnedResource<SQLHSTMT, DropStatement>;
using ConnectionGuard = OwnedResource<SQLHDBC, FreeConnection>;
using EnvironmentGuard = OwnedResource<SQLHENV, FreeEnvironment>;

// Guards over ODBC handles, of the family of platform/include/handle_guards.h:
// each frees its handle when the scope ends, unless Free has done so first
// or release has handed the handle on.
#pragma once

#include "odbc/odbc_api.h"

inline SQLRETURN DropStatement(SQLHSTMT statement) { return SQLFreeStmt(statement, SQL_DROP); }
inline SQLRETURN FreeConnection(SQLHDBC connection) { return SQLFreeConnect(connection); }
inline SQLRETURN FreeEnvironment(SQLHENV environment) { return SQLFreeEnv(environment); }

template <typename Handle, SQLRETURN (*FreeHandle)(Handle)>
class OdbcHandleGuard {
public:
    explicit OdbcHandleGuard(Handle handle) : handle_(handle) {}
    ~OdbcHandleGuard() {
        if (handle_) FreeHandle(handle_);
    }
    Handle get() const { return handle_; }
    // Frees the handle now; the driver's answer.
    SQLRETURN Free() {
        Handle handle = handle_;
        handle_ = Handle();
        return FreeHandle(handle);
    }
    // Hands the handle on: the guard no longer frees it.
    Handle release() {
        Handle handle = handle_;
        handle_ = Handle();
        return handle;
    }
    OdbcHandleGuard(const OdbcHandleGuard&) = delete;
    OdbcHandleGuard& operator=(const OdbcHandleGuard&) = delete;

private:
    Handle handle_;
};

using StatementGuard = OdbcHandleGuard<SQLHSTMT, DropStatement>;
using ConnectionGuard = OdbcHandleGuard<SQLHDBC, FreeConnection>;
using EnvironmentGuard = OdbcHandleGuard<SQLHENV, FreeEnvironment>;

; SQLGATE.UCD's far Pascal exports and its imports by ordinal (declared for
; C++ in windows16.h).
BITS 16
%include "ne16.inc"

section .text
    NE_EXPORT ExportWep, SqlgateWep, w, w
    NE_EXPORT ExportOdbcOpen, SqlgateOdbcOpen, w, w, f, f, f, f
    NE_EXPORT ExportOdbcClose, SqlgateOdbcClose, v, w
    NE_EXPORT ExportOdbcExecute, SqlgateOdbcExecute, w, w, f

    NE_IMPORT_FUNCTION GlobalAlloc16, "KERNEL", 15, w, w, d
    NE_IMPORT_FUNCTION GlobalReAlloc16, "KERNEL", 16, w, w, d, w
    NE_IMPORT_FUNCTION GlobalFree16, "KERNEL", 17, w, w
    NE_IMPORT_FUNCTION GlobalLock16, "KERNEL", 18, d, w
    NE_IMPORT_FUNCTION GlobalUnlock16, "KERNEL", 19, w, w
    NE_IMPORT_FUNCTION GlobalSize16, "KERNEL", 20, d, w
    NE_IMPORT_FUNCTION SendMessage16, "USER", 111, d, w, w, w, d

    NE_IMPORT_FUNCTION SqlAllocConnect16, "ODBC", 1, s, d, f
    NE_IMPORT_FUNCTION SqlAllocEnv16, "ODBC", 2, s, f
    NE_IMPORT_FUNCTION SqlAllocStmt16, "ODBC", 3, s, d, f
    NE_IMPORT_FUNCTION SqlBindCol16, "ODBC", 4, s, d, w, w, f, d, f
    NE_IMPORT_FUNCTION SqlConnect16, "ODBC", 7, s, d, f, w, f, w, f, w
    NE_IMPORT_FUNCTION SqlDescribeCol16, "ODBC", 8, s, d, w, f, w, f, f, f, f, f
    NE_IMPORT_FUNCTION SqlDisconnect16, "ODBC", 9, s, d
    NE_IMPORT_FUNCTION SqlError16, "ODBC", 10, s, d, d, d, f, f, f, w, f
    NE_IMPORT_FUNCTION SqlExecDirect16, "ODBC", 11, s, d, f, d
    NE_IMPORT_FUNCTION SqlFetch16, "ODBC", 13, s, d
    NE_IMPORT_FUNCTION SqlFreeConnect16, "ODBC", 14, s, d
    NE_IMPORT_FUNCTION SqlFreeEnv16, "ODBC", 15, s, d
    NE_IMPORT_FUNCTION SqlFreeStmt16, "ODBC", 16, s, d, w
    NE_IMPORT_FUNCTION SqlNumResultCols16, "ODBC", 18, s, d, f
    NE_IMPORT_FUNCTION SqlTransact16, "ODBC", 23, s, d, d, w
    NE_IMPORT_FUNCTION SqlGetData16, "ODBC", 43, s, d, w, w, f, d, f
    NE_IMPORT_FUNCTION SqlSetStmtOption16, "ODBC", 51, s, d, w, d
    NE_IMPORT_FUNCTION SqlExtendedFetch16, "ODBC", 59, s, d, w, d, f, f
    NE_IMPORT_FUNCTION SqlMoreResults16, "ODBC", 61, s, d

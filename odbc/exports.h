// The functions that SQLGATE exports to the lesson host.
#pragma once

#include "windows_api.h"

// Opens the data source; the connection's handle, or 0 on failure.
LIBRARY_EXPORT WORD WINAPI ODBCOPEN(WORD WindowHandle, const char* ErrorVar, const char* Database, const char* User,
                                    const char* Password);
// Runs one statement and commits it; the selected rows as a string handle,
// or null on failure.
LIBRARY_EXPORT HGLOBAL WINAPI ODBCEXECUTE(WORD ODBCHandle, const char* SQLString);
LIBRARY_EXPORT void WINAPI ODBCCLOSE(WORD ODBCHandle);

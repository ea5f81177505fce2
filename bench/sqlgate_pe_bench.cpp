// ODBCExecute of the Windows build's SQLGATE.U32, timed in one batch, for
// the comparison with the 16-bit SQLGATE.UCD under Wine
// (bench/sqlgate16_bench.py, run by scripts/bench --windows). The program
// loads the library as the lesson host does, opens the data source, runs the
// query once untimed, then times the batch; every string handle is locked,
// measured, unlocked and freed as the host does.
//
//   sqlgate_pe_bench LIBRARY SOURCE QUERY COUNT
//
// Prints "calls COUNT bytes LENGTH milliseconds TOTAL" (LENGTH: the result
// text's length, the same for every call) or a failure on standard error.
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

typedef WORD(WINAPI* OpenFunction)(WORD, const char*, const char*, const char*, const char*);
typedef HGLOBAL(WINAPI* ExecuteFunction)(WORD, const char*);
typedef void(WINAPI* CloseFunction)(WORD);

int Fail(const char* what) {
    std::fprintf(stderr, "sqlgate_pe_bench: %s (error %lu)\n", what, GetLastError());
    return 2;
}

// The length of the text that the handle holds; the handle is freed.
long TakeLength(HGLOBAL handle) {
    if (!handle) return -1;
    const char* text = static_cast<const char*>(GlobalLock(handle));
    long length = text ? static_cast<long>(std::strlen(text)) : -1;
    GlobalUnlock(handle);
    GlobalFree(handle);
    return length;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 5) {
        std::fprintf(stderr, "usage: sqlgate_pe_bench LIBRARY SOURCE QUERY COUNT\n");
        return 2;
    }
    int count = std::atoi(argv[4]);
    if (count < 1) return Fail("the count must be positive");
    HMODULE library = LoadLibraryA(argv[1]);
    if (!library) return Fail("cannot load the library");
    OpenFunction open = reinterpret_cast<OpenFunction>(GetProcAddress(library, "ODBCOPEN"));
    ExecuteFunction execute = reinterpret_cast<ExecuteFunction>(GetProcAddress(library, "ODBCEXECUTE"));
    CloseFunction close = reinterpret_cast<CloseFunction>(GetProcAddress(library, "ODBCCLOSE"));
    if (!open || !execute || !close) return Fail("the library lacks ODBCOPEN, ODBCEXECUTE or ODBCCLOSE");
    WORD connection = open(0, "DbError", argv[2], "", "");
    if (!connection) return Fail("ODBCOpen cannot connect");
    long length = TakeLength(execute(connection, argv[3]));
    if (length <= 0) return Fail("the query gives no text");
    LARGE_INTEGER frequency, start, end;
    QueryPerformanceFrequency(&frequency);
    QueryPerformanceCounter(&start);
    for (int i = 0; i < count; ++i) {
        if (TakeLength(execute(connection, argv[3])) != length) return Fail("a call gave another text");
    }
    QueryPerformanceCounter(&end);
    close(connection);
    double milliseconds =
        1000.0 * static_cast<double>(end.QuadPart - start.QuadPart) / static_cast<double>(frequency.QuadPart);
    std::printf("calls %d bytes %ld milliseconds %.3f\n", count, length, milliseconds);
    return 0;
}

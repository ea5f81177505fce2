// SQLGATE's ODBCExecute against a raw ODBC loop over the same query.
//
// The data sources are SQLite and, where scripts/bench has started a
// MariaDB server (LESSON_BENCH_MARIADB names its folder, as
// tests/odbc/mariadb.sh leaves it), MariaDB, both through unixODBC. The
// program writes its own odbc.ini (the DSNs and a SQLite database in the
// scratch folder) and takes the drivers from the odbcinst.ini that the
// build put beside it; SQLGATE.U32 is loaded as the lesson host loads it.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "support/bench_support.h"
#include "windows_api.h"

#ifndef _WINDOWS_
#define _WINDOWS_
#endif
// unixODBC declares its own 64-bit ULONG, which the Windows API's 32-bit one
// must not meet.
#define ULONG OdbcHeaderULONG
#include <sql.h>
#include <sqlext.h>
#undef ULONG

namespace {

// Each row reads as 30 bytes: "10001\tstudent no. 00001\t01.01\r".
const int kTableRows = 2000;
const size_t kResultLimit = 32000;

typedef WORD(WINAPI* OpenFunction)(WORD, const char*, const char*, const char*, const char*);
typedef HGLOBAL(WINAPI* ExecuteFunction)(WORD, const char*);
typedef void(WINAPI* CloseFunction)(WORD);

ExecuteFunction Execute() {
    return reinterpret_cast<ExecuteFunction>(bench::LibraryFunction("SQLGATE.U32", "ODBCEXECUTE"));
}

// One data source of the benchmark, with SQLGATE's connection and the
// floor's own.
struct DataSource {
    const char* label;
    const char* name;
    std::string user;
    std::string password;
    WORD gateConnection;
    SQLHENV floorEnvironment;
    SQLHDBC floorConnection;
};

DataSource sources[] = {
    {"SQLite", "lesson_bench", "", "", 0, SQL_NULL_HENV, SQL_NULL_HDBC},
    {"MariaDB", "lesson_bench_maria", "lesson", "", 0, SQL_NULL_HENV, SQL_NULL_HDBC},
};
const int kSqlite = 0, kMariaDb = 1;

[[noreturn]] void Fail(const char* what) {
    std::fprintf(stderr, "sqlgate_bench: %s\n", what);
    std::exit(2);
}

void Check(SQLRETURN result, const char* what) {
    if (result != SQL_SUCCESS && result != SQL_SUCCESS_WITH_INFO) Fail(what);
}

void RunStatement(const DataSource& source, const char* sql) {
    SQLHSTMT statement;
    Check(SQLAllocHandle(SQL_HANDLE_STMT, source.floorConnection, &statement), "cannot allocate a statement");
    Check(SQLExecDirect(statement, reinterpret_cast<SQLCHAR*>(const_cast<char*>(sql)), SQL_NTS), sql);
    SQLFreeHandle(SQL_HANDLE_STMT, statement);
}

std::string FirstLine(const std::string& path) {
    std::string text = bench::ReadWholeFile(path);
    return text.substr(0, text.find('\n'));
}

// The MariaDB server's folder, or "" where scripts/bench started none.
std::string MariaDbFolder() {
    const char* folder = std::getenv("LESSON_BENCH_MARIADB");
    return folder ? folder : "";
}

// The floor's connection, the table of the rows, and SQLGATE's connection.
void Connect(DataSource* source, const char* failure) {
    Check(SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &source->floorEnvironment), "cannot allocate an environment");
    Check(SQLSetEnvAttr(source->floorEnvironment, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0),
          "cannot set the ODBC version");
    Check(SQLAllocHandle(SQL_HANDLE_DBC, source->floorEnvironment, &source->floorConnection),
          "cannot allocate a connection");
    Check(SQLConnect(source->floorConnection, reinterpret_cast<SQLCHAR*>(const_cast<char*>(source->name)), SQL_NTS,
                     reinterpret_cast<SQLCHAR*>(const_cast<char*>(source->user.c_str())), SQL_NTS,
                     reinterpret_cast<SQLCHAR*>(const_cast<char*>(source->password.c_str())), SQL_NTS),
          failure);
}

void OpenGate(DataSource* source) {
    OpenFunction open = reinterpret_cast<OpenFunction>(bench::LibraryFunction("SQLGATE.U32", "ODBCOPEN"));
    source->gateConnection = open(0, "DbError", source->name, source->user.c_str(), source->password.c_str());
    if (!source->gateConnection) Fail("ODBCOpen cannot connect");
}

// The DSNs, the databases and their tables, and the connections.
void SetUpDataSources() {
    if (!std::getenv("ODBCSYSINI")) setenv("ODBCSYSINI", LESSON_BENCH_ODBC_FOLDER, 1);
    std::string ini = bench::WorkPath("odbc.ini");
    std::string sourcesIni =
        std::string("[") + sources[kSqlite].name + "]\nDriver=SQLite3\nDatabase=" + bench::WorkPath("bench.db") + "\n";
    const std::string maria = MariaDbFolder();
    if (!maria.empty())
        sourcesIni += std::string("[") + sources[kMariaDb].name +
                      "]\nDriver=MariaDB\nSocket=" + FirstLine(maria + "/socket") + "\nDatabase=lesson\n";
    bench::WriteWholeFile(ini, sourcesIni);
    setenv("ODBCINI", ini.c_str(), 1);

    Connect(&sources[kSqlite], "cannot connect to the SQLite data source (is libsqliteodbc installed?)");
    RunStatement(sources[kSqlite], "CREATE TABLE scores (id INTEGER, name TEXT, score TEXT)");
    char insert[512];
    std::snprintf(insert, sizeof insert,
                  "INSERT INTO scores WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < %d) "
                  "SELECT 10000 + i, printf('student no. %%05d', i), printf('%%02d.%%02d', i %% 100, i %% 97) FROM n",
                  kTableRows);
    RunStatement(sources[kSqlite], insert);
    OpenGate(&sources[kSqlite]);

    if (maria.empty()) return;
    sources[kMariaDb].password = FirstLine(maria + "/password");
    Connect(&sources[kMariaDb], "cannot connect to the MariaDB server of scripts/bench");
    RunStatement(sources[kMariaDb], "CREATE TABLE scores (id INTEGER, name TEXT, score TEXT)");
    std::snprintf(insert, sizeof insert,
                  "INSERT INTO scores SELECT 10000 + seq, CONCAT('student no. ', LPAD(seq, 5, '0')), "
                  "CONCAT(LPAD(seq %% 100, 2, '0'), '.', LPAD(seq %% 97, 2, '0')) FROM seq_1_to_%d",
                  kTableRows);
    RunStatement(sources[kMariaDb], insert);
    OpenGate(&sources[kMariaDb]);
}

void TearDownDataSources() {
    for (DataSource& source : sources) {
        if (!source.gateConnection) continue;
        reinterpret_cast<CloseFunction>(bench::LibraryFunction("SQLGATE.U32", "ODBCCLOSE"))(source.gateConnection);
        SQLDisconnect(source.floorConnection);
        SQLFreeHandle(SQL_HANDLE_DBC, source.floorConnection);
        SQLFreeHandle(SQL_HANDLE_ENV, source.floorEnvironment);
    }
}

std::string Query(int rows) {
    return "SELECT id, name, score FROM scores WHERE id <= " + std::to_string(10000 + rows) + " ORDER BY id";
}

// Arguments: the rows, and the data source's index in `sources`.
void ExecuteRows(benchmark::State& state) {
    int rows = static_cast<int>(state.range(0));
    std::string query = Query(rows);
    ExecuteFunction execute = Execute();
    const WORD gateConnection = sources[state.range(1)].gateConnection;
    HGLOBAL first = execute(gateConnection, query.c_str());
    size_t length = 0, lines = 0;
    if (const char* text = static_cast<const char*>(GlobalLock(first))) {
        for (; text[length]; ++length) lines += text[length] == '\r';
        GlobalUnlock(first);
    }
    GlobalFree(first);
    if (lines + 1 != static_cast<size_t>(rows) || length >= kResultLimit) {
        state.SkipWithError("ODBCExecute did not return every row");
        return;
    }
    for (auto _ : state) GlobalFree(execute(gateConnection, query.c_str()));
}

// The least a caller of ODBC does for the same text: one statement, its
// column count, each value read with SQLGetData into a small buffer (a long
// value in pieces of that size, up to the 29,998 characters that a value
// keeps) and copied into one text with the separators, and the commit that
// ODBCExecute makes of every statement (on MariaDB a round trip to the
// server also in autocommit).
void ExecuteRowsFloor(benchmark::State& state) {
    std::string query = Query(static_cast<int>(state.range(0)));
    const SQLHDBC floorConnection = sources[state.range(1)].floorConnection;
    static char text[kResultLimit + 32000];
    const SQLLEN kPiece = 256;
    const size_t kLongestValue = 29998;
    char piece[kPiece];
    for (auto _ : state) {
        SQLHSTMT statement;
        Check(SQLAllocHandle(SQL_HANDLE_STMT, floorConnection, &statement), "cannot allocate a statement");
        Check(SQLExecDirect(statement, reinterpret_cast<SQLCHAR*>(const_cast<char*>(query.c_str())), SQL_NTS),
              "cannot run the query");
        SQLSMALLINT columns = 0;
        Check(SQLNumResultCols(statement, &columns), "cannot count the columns");
        size_t used = 0;
        while (SQLFetch(statement) == SQL_SUCCESS) {
            if (used) text[used++] = '\r';
            for (SQLUSMALLINT column = 1; column <= static_cast<SQLUSMALLINT>(columns); ++column) {
                if (column > 1) text[used++] = '\t';
                for (size_t value = 0; value < kLongestValue;) {
                    SQLLEN length = 0;
                    SQLRETURN got = SQLGetData(statement, column, SQL_C_CHAR, piece, kPiece, &length);
                    if (got == SQL_NO_DATA) break;
                    Check(got, "cannot get data");
                    if (length == SQL_NULL_DATA) break;
                    size_t arrived =
                        length == SQL_NO_TOTAL || length >= kPiece ? kPiece - 1 : static_cast<size_t>(length);
                    if (arrived > kLongestValue - value) arrived = kLongestValue - value;
                    std::memcpy(text + used, piece, arrived);
                    used += arrived;
                    value += arrived;
                    if (got == SQL_SUCCESS) break;
                }
            }
        }
        text[used] = 0;
        benchmark::DoNotOptimize(text);
        SQLFreeHandle(SQL_HANDLE_STMT, statement);
        Check(SQLEndTran(SQL_HANDLE_DBC, floorConnection, SQL_COMMIT), "cannot commit");
    }
}

}  // namespace

int main(int argc, char** argv) {
    bench::WorkFolder();
    SetUpDataSources();
    struct Size {
        int rows;
        double target;
    };
    // 1000 rows (29,999 bytes) are the figure of record; the others show how
    // the time grows with the rows, up to 1066 rows (31,979 bytes), the last
    // size whose text fits the 32,000-byte limit.
    const Size sizes[] = {{125, 0}, {250, 0}, {500, 0}, {1000, 1.1}, {1066, 1.1}};
    for (int source = kSqlite; source <= kMariaDb; ++source) {
        if (!sources[source].gateConnection) {
            std::fprintf(stderr, "sqlgate_bench: no MariaDB server (scripts/bench starts one), no MariaDB rows\n");
            continue;
        }
        for (const Size& size : sizes) {
            // MariaDB's rows: the figure of record and the largest.
            if (source == kMariaDb && size.rows < 1000) continue;
            std::string rows = std::to_string(size.rows);
            std::string name = std::string("ODBCExecute/") + (source == kMariaDb ? "MariaDB/" : "") + rows + "x3";
            bench::Row row{name, std::string(sources[source].label) + ", " + rows + " rows x 3 columns", size.target,
                           1};
            bench::AddRow(row);
            benchmark::RegisterBenchmark((name + "/call").c_str(), ExecuteRows)
                ->Args({size.rows, source})
                ->Unit(benchmark::kMicrosecond);
            benchmark::RegisterBenchmark((name + "/floor").c_str(), ExecuteRowsFloor)
                ->Args({size.rows, source})
                ->Unit(benchmark::kMicrosecond);
        }
    }
    int status = bench::RunAll(argc, argv);
    TearDownDataSources();
    return status;
}

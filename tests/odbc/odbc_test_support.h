// What the SQLGATE suites share: a host window that evaluates the
// assignments SQLGATE sends, as the lesson host does, and the data sources
// of the test run.
#pragma once

#include <map>
#include <ostream>
#include <string>
#include <vector>

#include "windows_api.h"

namespace test {

// A message-only window of its own class whose procedure takes message
// 0x6009: it checks the record, parses the assignment with the host's own
// expression parser and stores the value. One exists at a time.
class HostWindow {
  public:
    HostWindow();
    ~HostWindow();
    HostWindow(const HostWindow&) = delete;
    HostWindow& operator=(const HostWindow&) = delete;

    HWND window() const { return window_; }
    // The handle as the 16-bit interface carries it.
    WORD word() const { return static_cast<WORD>(reinterpret_cast<UINT_PTR>(window_)); }

    // Every expression text received, in order.
    const std::vector<std::string>& received() const { return received_; }
    // Problems found in what arrived: a bad record or an assignment that the
    // host would refuse.
    const std::vector<std::string>& problems() const { return problems_; }
    bool HasVariable(const std::string& name) const { return variables_.count(name) != 0; }
    // The variable's value, or "<unset>".
    std::string Variable(const std::string& name) const;
    void SetVariable(const std::string& name, const std::string& value) { variables_[name] = value; }
    void Forget() { received_.clear(); }

  private:
    static LRESULT CALLBACK Procedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    void Evaluate(LPARAM record);

    HWND window_ = nullptr;
    std::vector<std::string> received_;
    std::vector<std::string> problems_;
    std::map<std::string, std::string> variables_;
};

// Data source names of the test run.
extern const char* const kSqliteSource;          // a database made when missing
extern const char* const kMissingSqliteSource;   // a missing file that must not be made
extern const char* const kPostgresSource;        // the server of this run
extern const char* const kPostgresCursorSource;  // the same, rows fetched two at a time
extern const char* const kPostgresUser;
// The password of the server of this run, read from its file.
std::string PostgresPassword();

// The number of file descriptors the process has open where the platform
// tells (natively), 0 elsewhere.
int OpenFileDescriptorCount();

// Stops or starts again the server of this run; true when it worked.
bool StopPostgres();
bool RestartPostgres();

// The three kinds of database that the suites run against.
enum class Database { SQLite, PostgreSQL, MariaDB };

// One database of the test run as the suites see it: its data sources, its
// account, and the server behind it.
struct DataSource {
    const char* label;
    Database database;
    const char* name;         // the data source of the lesson's database
    const char* missingName;  // the same driver, a database that does not exist
    const char* user;         // empty where the driver takes none
};

// GoogleTest names a case's source by its label.
inline void PrintTo(const DataSource& source, std::ostream* out) { *out << source.label; }

// SQLite, PostgreSQL and MariaDB, in this order.
extern const DataSource kDataSources[3];

// The password of the source's account ("" for SQLite).
std::string Password(const DataSource& source);
// Why the source cannot be tried in this run, or "" when it can: MariaDB's
// fixture leaves a reason where no server can run on this machine.
std::string SkipReason(const DataSource& source);
// Stops or starts again the source's server; true when it worked (false
// for SQLite, which has none).
bool StopServer(const DataSource& source);
bool RestartServer(const DataSource& source);
// Makes MariaDB's server stop answering, its connections kept, or answer
// again; true when it worked.
bool FreezeMariaDb();
bool ThawMariaDb();

}  // namespace test

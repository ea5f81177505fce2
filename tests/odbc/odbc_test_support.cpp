#include "odbc_test_support.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "host/expression.h"
#include "odbc/host_message.h"
#include "support/test_files.h"

namespace test {

const char* const kSqliteSource = "lesson_sqlite";
const char* const kMissingSqliteSource = "lesson_sqlite_missing";
const char* const kPostgresSource = "lesson_pg";
const char* const kPostgresCursorSource = "lesson_pg_cursor";
const char* const kPostgresUser = "lesson";

namespace {

const char kClassName[] = "SqlgateTestHost";

// The window procedure is static and has no object of its own, so it reaches the living HostWindow
// through this pointer.
HostWindow* current = nullptr;

// A file that is missing or empty gives "", which the callers use as an answer: not finished yet,
// or no reason to skip.
std::string ReadFirstLine(const std::string& path) {
    std::ifstream file(path);
    std::string line;
    std::getline(file, line);
    return line;
}

// Runs a server script of this run with one action: the script, the folder
// as the script sees it, and the same folder as this program sees it.
bool RunServerScript(const char* script, const char* unixFolder, const char* folder, const char* action) {
    std::string command = std::string("/bin/bash ") + script + " " + action + " " + unixFolder;
#if defined(_WIN32)
    // Wine starts a Unix program named by its Unix path, but its process
    // cannot be waited for; the script leaves its exit status in a file.
    const std::string done = JoinPath(folder, std::string(action) + ".done");
    // A status left by an earlier run of the same action would otherwise be read at once as the
    // result of this one.
    DeleteFileA(done.c_str());
    STARTUPINFOA startup;
    std::memset(&startup, 0, sizeof startup);
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process;
    // CreateProcessA wants a command line it may write to, so it gets a copy of its own with the
    // NUL added.
    std::vector<char> line(command.begin(), command.end());
    line.push_back(0);
    if (!CreateProcessA(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process))
        return false;
    CloseHandle(process.hProcess);
    CloseHandle(process.hThread);
    // Waits at most 600 times 100 ms, about a minute. An empty line means that the script has not
    // written its status yet; a script that does not finish in that time counts as failed.
    for (int wait = 0; wait < 600; ++wait) {
        std::string status = ReadFirstLine(done);
        if (!status.empty()) return status == "0";
        Sleep(100);
    }
    return false;
#else
    (void)folder;
    return std::system(command.c_str()) == 0;
#endif
}

}  // namespace

HostWindow::HostWindow() {
    WNDCLASSA windowClass;
    std::memset(&windowClass, 0, sizeof windowClass);
    windowClass.lpfnWndProc = &HostWindow::Procedure;
    windowClass.lpszClassName = kClassName;
    RegisterClassA(&windowClass);  // already registered by an earlier window: fine
    // Set before the window is made, because creation already sends messages. Those find window_
    // still null and go to the default procedure.
    current = this;
    window_ = CreateWindowExA(0, kClassName, "", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, nullptr, nullptr);
    EXPECT_NE(window_, nullptr);
}

HostWindow::~HostWindow() {
    if (window_) DestroyWindow(window_);
    current = nullptr;
    // The text after << is evaluated only when the check fails, so front() is not called on an
    // empty list.
    EXPECT_TRUE(problems_.empty()) << problems_.front();
}

std::string HostWindow::Variable(const std::string& name) const {
    auto found = variables_.find(name);
    // The marker tells a variable that was not assigned from one that was assigned an empty text.
    return found == variables_.end() ? "<unset>" : found->second;
}

LRESULT CALLBACK HostWindow::Procedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == HostExpressionMessage && current && window == current->window_) {
        current->Evaluate(lParam);
        return 0;
    }
    return DefWindowProcA(window, message, wParam, lParam);
}

void HostWindow::Evaluate(LPARAM lParam) {
    const HostExpressionRecord* record = reinterpret_cast<const HostExpressionRecord*>(lParam);
    if (!record || !record->text) {
        problems_.push_back("message 0x6009 without an expression");
        return;
    }
    // A wrong word is noted, but the expression is still evaluated, so the test also sees what the
    // assignment would have done.
    if (record->alwaysOne != 1) problems_.push_back("the record's word at bytes 14-15 is not 1");
    std::string text = record->text;
    // Recorded before parsing, so a text that the host refuses is among the received ones as well.
    received_.push_back(text);
    std::string name, value, error;
    if (!host::ParseAssignment(text, &name, &value, &error)) {
        problems_.push_back("the host refuses " + text + ": " + error);
        return;
    }
    variables_[name] = value;
}

std::string PostgresPassword() { return ReadFirstLine(JoinPath(ODBC_POSTGRES_FOLDER, "password")); }

int OpenFileDescriptorCount() {
#if defined(_WIN32)
    return 0;
#else
    // The listing itself holds a descriptor open and counts it, so compare two counts instead of
    // reading one as an exact number.
    int count = 0;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
        (void)entry;
        ++count;
    }
    return count;
#endif
}

bool StopPostgres() {
    return RunServerScript(ODBC_POSTGRES_SCRIPT, ODBC_POSTGRES_UNIX_FOLDER, ODBC_POSTGRES_FOLDER, "stop");
}
bool RestartPostgres() {
    return RunServerScript(ODBC_POSTGRES_SCRIPT, ODBC_POSTGRES_UNIX_FOLDER, ODBC_POSTGRES_FOLDER, "restart");
}

const DataSource kDataSources[3] = {
    {"SQLite", Database::SQLite, kSqliteSource, kMissingSqliteSource, ""},
    {"PostgreSQL", Database::PostgreSQL, kPostgresSource, "lesson_pg_missing", kPostgresUser},
    {"MariaDB", Database::MariaDB, "lesson_maria", "lesson_maria_missing", "lesson"},
};

std::string Password(const DataSource& source) {
    switch (source.database) {
    case Database::PostgreSQL: return PostgresPassword();
    case Database::MariaDB: return ReadFirstLine(JoinPath(ODBC_MARIADB_FOLDER, "password"));
    default: return "";
    }
}

std::string SkipReason(const DataSource& source) {
    if (source.database != Database::MariaDB) return "";
    // The first line of the file "skipped" is the reason; without such a file the server is taken
    // as usable.
    std::string reason = ReadFirstLine(JoinPath(ODBC_MARIADB_FOLDER, "skipped"));
    return reason.empty() ? "" : "MariaDB: " + reason;
}

bool StopServer(const DataSource& source) {
    switch (source.database) {
    case Database::PostgreSQL: return StopPostgres();
    case Database::MariaDB:
        return RunServerScript(ODBC_MARIADB_SCRIPT, ODBC_MARIADB_UNIX_FOLDER, ODBC_MARIADB_FOLDER, "stop");
    default: return false;
    }
}

bool FreezeMariaDb() {
    return RunServerScript(ODBC_MARIADB_SCRIPT, ODBC_MARIADB_UNIX_FOLDER, ODBC_MARIADB_FOLDER, "freeze");
}
bool ThawMariaDb() {
    return RunServerScript(ODBC_MARIADB_SCRIPT, ODBC_MARIADB_UNIX_FOLDER, ODBC_MARIADB_FOLDER, "thaw");
}

bool RestartServer(const DataSource& source) {
    switch (source.database) {
    case Database::PostgreSQL: return RestartPostgres();
    case Database::MariaDB:
        return RunServerScript(ODBC_MARIADB_SCRIPT, ODBC_MARIADB_UNIX_FOLDER, ODBC_MARIADB_FOLDER, "restart");
    default: return false;
    }
}

}  // namespace test

// SQLGATE.U32 as the lesson host sees it: the catalogue and version record
// read from the loaded module's resources, and the exported functions
// called by name.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "odbc_test_support.h"
#include "support/handles.h"
#include "support/test_files.h"
#include "windows_api.h"

namespace {

struct CatalogueEntry {
    const char* resource;
    const char* result;
    const char* arguments;
    const char* help;
};

const CatalogueEntry kCatalogue[] = {
    {"ODBCOPEN", "W", "WSSSS",
     "ODBCHandle := ODBCOpen(WindowHandle, ErrorVar, Database, User, Password)\r\n\r\n"
     "Opens an ODBC database.  Returns a handle to the database which will be required for all subsequent access "
     "to the database.  ErrorVar is a string containing the name of a variable that will receive error messages "
     "from the DLL.  Database is the ODBC source name for the database.  User is the user name for the database "
     "open call, and Password is the password to get into the database.  User and password may not be necessary "
     "depending on the ODBC driver."},
    {"ODBCEXECUTE", "S", "WS",
     "data := ODBCExecute(ODBCHandle, SQLString)\r\n\r\n"
     "Sends an SQL command to the ODBC SQL interpreter.  ODBCHandle is the handle returned from the ODBCOpen "
     "function.  SQLString should be a valid SQL command.  The return value contains the data for the records that "
     "were selected.  Records are separated by carriage returns and fields are separated by tabs.  Errors are "
     "returned in the user variable indicated in the ODBCOpen function call."},
    {"ODBCCLOSE", "V", "W",
     "ODBCClose(ODBCHandle)\r\n\r\n"
     "Closes an ODBC database given the handle to the database connection returned from ODBCOpen."},
};

class LoadedLibrary {
public:
    explicit LoadedLibrary(const std::string& path) : module_(LoadLibraryA(path.c_str())) {}
    ~LoadedLibrary() {
        if (module_) FreeLibrary(module_);
    }
    HMODULE get() const { return module_; }

private:
    HMODULE module_;
};

bool ReadResource(HMODULE module, LPCSTR type, LPCSTR name, std::string* bytes) {
    HRSRC found = FindResourceExA(module, type, name, MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US));
    if (!found) return false;
    const char* data = static_cast<const char*>(LockResource(LoadResource(module, found)));
    if (!data) return false;
    bytes->assign(data, SizeofResource(module, found));
    return true;
}

// The resource holds exactly the content, then NUL bytes up to a multiple of 512.
void ExpectPaddedContent(const std::string& bytes, const std::string& content) {
    EXPECT_EQ(bytes.size() % 512, 0u);
    ASSERT_GE(bytes.size(), content.size());
    EXPECT_EQ(bytes.substr(0, content.size()), content);
    EXPECT_EQ(bytes.find_first_not_of('\0', content.size()), std::string::npos);
}

class ModuleTest : public ::testing::Test {
protected:
    LoadedLibrary library{test::BuiltFile("SQLGATE.U32")};
};

TEST_F(ModuleTest, NameListHoldsTheThreeNamesInOrder) {
    ASSERT_NE(library.get(), nullptr);
    std::string bytes;
    ASSERT_TRUE(ReadResource(library.get(), "DLL_HEADER", MAKEINTRESOURCEA(1), &bytes));
    ExpectPaddedContent(bytes, std::string("ODBCOpen\0ODBCExecute\0ODBCClose\0\0", 32));
}

TEST_F(ModuleTest, EveryEntryIsInTheEntryFormatAndPadded) {
    ASSERT_NE(library.get(), nullptr);
    for (const auto& entry : kCatalogue) {
        SCOPED_TRACE(entry.resource);
        std::string bytes;
        ASSERT_TRUE(ReadResource(library.get(), "DLL_HEADER", entry.resource, &bytes));
        ExpectPaddedContent(bytes, std::string(1, '\0') + entry.result + '\0' + entry.arguments + '\0' + entry.help +
                                       '\0');
    }
}

// The string values of the version record, found by walking its blocks
// (UTF-16 keys, children aligned to four bytes).
void CollectVersionStrings(const uint8_t* data, size_t size, std::vector<std::pair<std::string, std::string>>* out,
                           std::vector<uint8_t>* fixed) {
    auto word = [&](size_t at) { return static_cast<size_t>(data[at] | (data[at + 1] << 8)); };
    auto align = [](size_t at) { return (at + 3) & ~size_t(3); };
    size_t length = word(0), valueLength = word(2), type = word(4);
    if (length > size) length = size;
    std::string key;
    size_t at = 6;
    while (at + 1 < length && word(at)) key += static_cast<char>(word(at)), at += 2;
    at = align(at + 2);
    if (type == 1) {
        std::string value;
        for (size_t i = 0; i < valueLength && at + 1 < length; ++i, at += 2)
            if (word(at)) value += static_cast<char>(word(at));
        if (valueLength > 0) out->emplace_back(key, value);
    } else {
        if (key == "VS_VERSION_INFO") fixed->assign(data + at, data + at + valueLength);
        at += valueLength;
    }
    for (at = align(at); at + 6 <= length;) {
        size_t child = word(at);
        if (child == 0) break;
        CollectVersionStrings(data + at, length - at, out, fixed);
        at = align(at + child);
    }
}

TEST_F(ModuleTest, VersionRecordGivesTheRelease) {
    ASSERT_NE(library.get(), nullptr);
    std::string bytes;
    ASSERT_TRUE(ReadResource(library.get(), RT_VERSION, MAKEINTRESOURCEA(1), &bytes));
    std::vector<std::pair<std::string, std::string>> strings;
    std::vector<uint8_t> fixed;
    CollectVersionStrings(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), &strings, &fixed);
    std::vector<std::pair<std::string, std::string>> expected = {
        {"FileDescription", "Provides ODBC capabilities for the lesson host."},
        {"FileVersion", "1.0.4"},
        {"ProductVersion", "1.0.4"},
    };
    EXPECT_EQ(strings, expected);
    ASSERT_GE(fixed.size(), 24u);
    auto dword = [&](size_t at) {
        return uint32_t(fixed[at]) | uint32_t(fixed[at + 1]) << 8 | uint32_t(fixed[at + 2]) << 16 |
               uint32_t(fixed[at + 3]) << 24;
    };
    EXPECT_EQ(dword(8), 0x00010000u);   // file version 1.0
    EXPECT_EQ(dword(12), 0x00040000u);  // .4.0
}

typedef WORD(WINAPI* OpenFunction)(WORD, const char*, const char*, const char*, const char*);
typedef HGLOBAL(WINAPI* ExecuteFunction)(WORD, const char*);
typedef void(WINAPI* CloseFunction)(WORD);
typedef WORD(WINAPI* ExitFunction)(WORD);

TEST_F(ModuleTest, TheExportedFunctionsWorkWhenCalledByName) {
    ASSERT_NE(library.get(), nullptr);
    auto open = reinterpret_cast<OpenFunction>(GetProcAddress(library.get(), "ODBCOPEN"));
    auto execute = reinterpret_cast<ExecuteFunction>(GetProcAddress(library.get(), "ODBCEXECUTE"));
    auto close = reinterpret_cast<CloseFunction>(GetProcAddress(library.get(), "ODBCCLOSE"));
    auto exitProcedure = reinterpret_cast<ExitFunction>(GetProcAddress(library.get(), "WEP"));
    ASSERT_TRUE(open && execute && close && exitProcedure);

    test::HostWindow host;
    host.SetVariable("Err", "old");
    WORD handle = open(host.word(), "Err", test::kSqliteSource, "", "");
    ASSERT_NE(handle, 0) << host.Variable("Err");
    EXPECT_EQ(host.Variable("Err"), "");
    EXPECT_EQ(test::TakeString(execute(handle, "SELECT 'a', 'b' UNION ALL SELECT 'c', 'd'")), "a\tb\rc\td");
    EXPECT_EQ(execute(handle, "SELECT FROM"), nullptr);
    EXPECT_NE(host.Variable("Err").find("syntax error"), std::string::npos) << host.Variable("Err");
    close(handle);
    EXPECT_EQ(host.Variable("Err"), "");
    EXPECT_EQ(execute(handle, "SELECT 1"), nullptr);
    EXPECT_EQ(exitProcedure(0), 1);
}

}  // namespace

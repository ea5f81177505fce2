// SQLGATE.U32 as the lesson host sees it: the catalogue and version record
// read from the loaded module's resources, and the exported functions
// called by name.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "odbc_test_support.h"
#include "support/handles.h"
#include "support/module_resources.h"
#include "support/test_files.h"
#include "windows_api.h"

namespace {

// One expected catalogue entry. The resource is looked up by its first field; the other three are
// the texts that its bytes must hold, in this order.
struct CatalogueEntry {
    const char* resource;
    const char* result;
    const char* arguments;
    const char* help;
};

// The letters follow the C signatures further down, one letter for a parameter: W stands where a
// WORD is passed, S where a string is, and V where nothing is returned. "WSSSS" is thus
// OpenFunction's WORD and four strings. A changed signature needs its letters changed too.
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

// The resource holds exactly the content, then NUL bytes up to a multiple of 512.
void ExpectPaddedContent(const std::string& bytes, const std::string& content) {
    EXPECT_EQ(bytes.size() % 512, 0u);
    // An ASSERT in a helper leaves the helper and not the calling test, so the loop over the
    // catalogue still goes on to its next entry.
    ASSERT_GE(bytes.size(), content.size());
    EXPECT_EQ(bytes.substr(0, content.size()), content);
    // The search starts right behind the content and also gives npos when no padding follows, so
    // content that fills its last block exactly passes.
    EXPECT_EQ(bytes.find_first_not_of('\0', content.size()), std::string::npos);
}

// GoogleTest builds a new fixture for each test, so the module is loaded for each one. A
// constructor cannot stop a test, hence the check of library.get() at the start of the tests.
class ModuleTest : public ::testing::Test {
  protected:
    test::LoadedLibrary library{test::BuiltFile("SQLGATE.U32")};
};

TEST_F(ModuleTest, NameListHoldsTheThreeNamesInOrder) {
    ASSERT_NE(library.get(), nullptr);
    std::string bytes;
    ASSERT_TRUE(test::ReadResource(library.get(), "DLL_HEADER", MAKEINTRESOURCEA(1), &bytes));
    // The length must be given, as the text would otherwise end at its first NUL, after
    // "ODBCOpen". It is 9 + 12 + 10 bytes for the names with their NULs, and 1 for the empty name
    // that ends the list.
    ExpectPaddedContent(bytes, std::string("ODBCOpen\0ODBCExecute\0ODBCClose\0\0", 32));
}

TEST_F(ModuleTest, EveryEntryIsInTheEntryFormatAndPadded) {
    ASSERT_NE(library.get(), nullptr);
    for (const auto& entry : kCatalogue) {
        SCOPED_TRACE(entry.resource);
        std::string bytes;
        ASSERT_TRUE(test::ReadResource(library.get(), "DLL_HEADER", entry.resource, &bytes));
        // The chain must begin with a std::string for the single characters to be appended as
        // bytes. For ODBCCLOSE the content starts 0, 'V', 0, 'W', 0.
        ExpectPaddedContent(bytes,
                            std::string(1, '\0') + entry.result + '\0' + entry.arguments + '\0' + entry.help + '\0');
    }
}

// The string values of a version record, in order, from all its tables.
void CollectVersionStrings(const test::VersionBlock& block, std::vector<std::pair<std::string, std::string>>* out) {
    // The walk goes depth first and takes a block's own text before that of its children. Blocks
    // without text, such as those that merely hold others, add nothing, and the text of the
    // outermost block is not taken.
    for (const auto& child : block.children) {
        if (!child.text.empty()) out->emplace_back(child.key, child.text);
        CollectVersionStrings(child, out);
    }
}

TEST_F(ModuleTest, VersionRecordGivesTheRelease) {
    ASSERT_NE(library.get(), nullptr);
    std::string bytes;
    ASSERT_TRUE(test::ReadResource(library.get(), RT_VERSION, MAKEINTRESOURCEA(1), &bytes));
    test::VersionBlock root = test::ParseVersionRecord(bytes);
    std::vector<std::pair<std::string, std::string>> strings;
    CollectVersionStrings(root, &strings);
    std::vector<std::pair<std::string, std::string>> expected = {
        {"FileDescription", "Provides ODBC capabilities for the lesson host."},
        {"FileVersion", "1.0.4"},
        {"ProductVersion", "1.0.4"},
    };
    EXPECT_EQ(strings, expected);
    // The root's binary value is a VS_FIXEDFILEINFO, with the file version in two DWORDs at
    // offsets 8 and 12, the higher 16-bit part first. "1.0.4" is therefore the parts 1, 0, 4, 0.
    EXPECT_EQ(test::DwordAt(root.binary, 8), 0x00010000u);   // file version 1.0
    EXPECT_EQ(test::DwordAt(root.binary, 12), 0x00040000u);  // .4.0
}

// GetProcAddress gives an untyped pointer, so nothing checks these types against the module.
// Parameters, result and calling convention must be kept equal to the exports by hand.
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
    // The old text makes the check after the open meaningful: an empty variable then proves that
    // the open wrote to it.
    host.SetVariable("Err", "old");
    WORD handle = open(host.word(), "Err", test::kSqliteSource, "", "");
    ASSERT_NE(handle, 0) << host.Variable("Err");
    EXPECT_EQ(host.Variable("Err"), "");
    // The tab stands between fields and the carriage return between records; neither follows the
    // last one.
    EXPECT_EQ(test::TakeString(execute(handle, "SELECT 'a', 'b' UNION ALL SELECT 'c', 'd'")), "a\tb\rc\td");
    EXPECT_EQ(execute(handle, "SELECT FROM"), nullptr);
    EXPECT_NE(host.Variable("Err").find("syntax error"), std::string::npos) << host.Variable("Err");
    close(handle);
    // The variable still held the syntax error, so finding it empty shows that the close itself
    // reports success.
    EXPECT_EQ(host.Variable("Err"), "");
    EXPECT_EQ(execute(handle, "SELECT 1"), nullptr);
    EXPECT_EQ(exitProcedure(0), 1);
}

}  // namespace

// The function catalogue and version record of VNINT32.U32, read back from
// the loaded module's resources exactly as the lesson host reads them.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/module_resources.h"
#include "support/test_files.h"
#include "windows_api.h"

namespace {

// Checks the resources of a built module against one table of its functions. For each test the
// fixture loads the library afresh, and the tests then read raw resource bytes and compare them
// with bytes built from the table. The table's order gives the expected name list, while its
// upper-cased names select the single entry resources. The last test leaves the table aside and
// walks the parsed version record, from the fixed block down to the string and translation values.
struct CatalogueEntry {
    // Mixed-case spelling, compared exactly in the name list. The entry's own resource is asked
    // for under the upper-case form.
    const char* name;
    // One letter: S for text, L for an integer, V for no result. Yes-or-no functions such as
    // VNIsPassed also use L.
    const char* result;
    // One letter for each argument in call order, or a lone V when there are none. VNSetObj takes
    // index, id, score, status and four flags, which gives LSLSLLLL.
    const char* arguments;
    // Compared byte for byte, so the CR LF pairs, the double spaces and the wording are part of
    // the expectation. Adjacent literals in the table join into one string without any separator.
    const char* help;
};

// The catalogue as lesson authors see it, in catalogue order.
const CatalogueEntry kCatalogue[] = {
    {"VNGetUserID", "S", "V", "User ID := VNGetUserID()\r\n\r\nReturns the user's ID from Vorena."},
    {"VNGetUserName", "S", "V", "UserName := VNGetUserName()\r\n\r\nReturns the user's name from Vorena."},
    {"VNGetLocation", "S", "V",
     "Location := VNGetLocation()\r\n\r\nReturns from Vorena the last place the user left off in the lesson."},
    {"VNGetStatus", "S", "V",
     "Status := VNGetStatus()\r\n\r\nReturns from Vorena the lesson status as the user last left it."},
    {"VNGetScore", "L", "V", "Score := VNGetScore()\r\n\r\nReturns from Vorena the lesson score."},
    {"VNGetAttempt", "L", "V",
     "Attempt Number := VNGetAttempt()\r\n\r\nReturns from Vorena the number of times the student has attempted the "
     "lesson."},
    {"VNGetData", "S", "V", "Data := VNGetData()\r\n\r\nReturns from Vorena miscellaneous lesson data."},
    {"VNGetConfig", "S", "V",
     "Data := VNGetConfig()\r\n\r\nReturns from Vorena lesson configuration data (set in Coursewright)."},
    {"VNGetPath", "S", "V",
     "Path := VNGetPath()\r\n\r\nReturns from Vorena the path to the private student directory."},
    {"VNGetTime", "L", "V",
     "Seconds := VNGetTime()\r\n\r\nReturns from Vorena the total time the user has spent in the lesson."},
    {"VNIsCompleted", "L", "V",
     "Completed := VNIsCompleted()\r\n\r\nReturns from Vorena TRUE if the lesson is complete, false if not."},
    {"VNIsStarted", "L", "V",
     "Completed := VNIsStarted()\r\n\r\nReturns from Vorena TRUE if the lesson is started, but not complete, false if "
     "not."},
    {"VNSetLocation", "V", "S", "VNSetLocation(Location)\r\n\r\nPasses the lesson location to Vorena."},
    {"VNSetStatus", "V", "S", "VNSetStatus(Status)\r\n\r\nPasses the lesson status to Vorena."},
    {"VNSetScore", "V", "L", "VNSetScore(Score)\r\n\r\nPasses the lesson score to Vorena."},
    {"VNSetData", "V", "S", "VNSetData(Data)\r\n\r\nPasses miscellaneous lesson data to Vorena."},
    {"VNSetTime", "V", "L", "VNSetTime(Data)\r\n\r\nPasses the total time in the lesson to Vorena."},
    {"VNSetCompleted", "V", "V", "VNSetCompleted()\r\n\r\nSets the lesson as completed."},
    {"VNSetStarted", "V", "V", "VNSetStarted()\r\n\r\nSets the lesson as started."},
    {"VNReadComplete", "V", "V",
     "VNReadComplete()\r\n\r\nShould be called after obtaining all information from Vorena."},
    {"VNIsPassed", "L", "V", "bool := VNIsPassed()\r\n\r\nDetermines whether or not the lesson is passed."},
    {"VNIsFailed", "L", "V", "bool := VNIsFailed()\r\n\r\nDetermines whether or not the lesson is failed."},
    {"VNGetCourseID", "S", "V", "VNGetCourseID()\r\n\r\nReturns the course identifier."},
    {"VNGetObjCount", "L", "V",
     "count := VNGetObjCount()\r\n\r\nReturns the number of objectives related to this lesson."},
    {"VNGetObjID", "S", "L",
     "id := VNGetObjID(index)\r\n\r\nReturns an objective id given an index (starting with 1)."},
    {"VNGetObjScore", "L", "L",
     "score := VNGetObjScore(index)\r\n\r\nReturns an objective score given an index (starting with 1)."},
    {"VNGetObjStatus", "S", "L",
     "status := VNGetObjStatus(index)\r\n\r\nReturns an objective status given an index (starting with 1)."},
    {"VNIsObjCompleted", "L", "L",
     "bool := VNIsObjCompleted(index)\r\n\r\nReturns whether an objective is completed given an index (starting with "
     "1)."},
    {"VNIsObjStarted", "L", "L",
     "bool := VNIsObjStarted(index)\r\n\r\nReturns whether an objective is started given an index (starting with 1)."},
    {"VNIsObjPassed", "L", "L",
     "bool := VNIsObjPassed(index)\r\n\r\nReturns whether an objective is passed given an index (starting with 1)."},
    {"VNIsObjFailed", "L", "L",
     "bool := VNIsObjFailed(index)\r\n\r\nReturns whether an objective is failed given an index (starting with 1)."},
    {"VNGetAttemptScore", "L", "L",
     "score := VNGetAttemptScore(attempt)\r\n\r\nReturns a score for an attempt given an attempt number (starting with "
     "1)."},
    {"VNGetAttemptStatus", "S", "L",
     "status := VNGetAttemptStatus(attempt)\r\n\r\nReturns a status for an attempt given an attempt number (starting "
     "with 1)."},
    {"VNIsAttemptCompleted", "L", "L",
     "bool := VNIsAttemptCompleted(attempt)\r\n\r\nReturns whether an attempt is completed given an attempt number "
     "(starting with 1)."},
    {"VNIsAttemptStarted", "L", "L",
     "bool := VNIsAttemptStarted(attempt)\r\n\r\nReturns whether an attempt is started given an attempt number "
     "(starting with 1)."},
    {"VNIsAttemptPassed", "L", "L",
     "bool := VNIsAttemptPassed(attempt)\r\n\r\nReturns whether an attempt is passed given an attempt number (starting "
     "with 1)."},
    {"VNIsAttemptFailed", "L", "L",
     "bool := VNIsAttemptFailed(attempt)\r\n\r\nReturns whether an attempt is failed given an attempt number (starting "
     "with 1)."},
    {"VNGetMasteryScore", "L", "V", "score := VNGetMasteryScore()\r\n\r\nReturns the mastery score for the lesson."},
    {"VNGetCustomField", "S", "SS",
     "data := VNGetCustomField(Table Name, Field Name)\r\n\r\nReturns the custom field indicated by the table and "
     "field names."},
    {"VNGetDemographics", "S", "S",
     "data := VNGetDemographics(Field Name)\r\n\r\nReturns the student demographics information indicated by the field "
     "names."},
    {"VNSetPassed", "V", "V", "VNSetPassed()\r\n\r\nSets the lesson as passed."},
    {"VNSetFailed", "V", "V", "VNSetFailed()\r\n\r\nSets the lesson as failed."},
    {"VNSetTimedOut", "V", "V", "VNSetTimedOut()\r\n\r\nSets the lesson as timed out."},
    {"VNSetLoggedOut", "V", "V", "VNSetLoggedOut()\r\n\r\nSets the lesson as logged out."},
    {"VNSetObj", "V", "LSLSLLLL",
     "VNSetObj(index, id, score, status, started, completed, passed, failed)\r\n\r\nSets information for an objective "
     "given the index (starting with 1)."},
    {"VNAddComment", "V", "LS", "VNAddComment(index, comment)\r\n\r\nAdds a lesson comment."},
    {"VNAddInteraction", "V", "SSSSSSSSSS",
     "VNAddInteraction(Date, Time, Interaction ID, Objective ID, Type, Correct Response, Student Response, Result, "
     "Weight, Latency)\r\n\r\nAdds information about an interaction.  Note that the date is in the format DD/MM/YY.  "
     "This version of the call does not support custom data.  Use VNAddInteractionEx to use custom data."},
    {"VNAddInteractionEx", "V", "SSSSSSSSSSS",
     "VNAddInteractionEx(Date, Time, Interaction ID, Objective ID, Type, Correct Response, Student Response, Result, "
     "Weight, Latency, Custom Data)\r\n\r\nAdds information about an interaction.  Note that the date is in the format "
     "DD/MM/YY."},
    {"VNSetCustomField", "V", "SSS",
     "VNSetCustomField(Table Name, Field Name, Data)\r\n\r\nSets information for the custom field indicated by the "
     "table and field names."},
};

// The bytes of a resource of type DLL_HEADER under language 1033.
bool ReadCatalogueResource(HMODULE module, LPCSTR name, std::string* bytes) {
    // The name may be text or an integer id wrapped by MAKEINTRESOURCEA, since both travel as
    // LPCSTR. The bytes come back through the pointer, and the result must be checked before they
    // are used.
    return test::ReadResource(module, "DLL_HEADER", name, bytes);
}

// Works on its own copy of the text, so the table's names stay as they are. It maps plain ASCII
// letters without asking the locale.
std::string Upper(std::string text) {
    // The arithmetic is done in int and cast back to char: 'g' is 103, and 103 - 97 + 65 gives 71,
    // which is 'G'. Characters outside a to z pass unchanged.
    for (char& c : text)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return text;
}

// Google Test builds a new fixture object for each test, so no test depends on a module handle
// left by another.
class CatalogueTest : public ::testing::Test {
  protected:
    // Loading happens while the fixture is constructed, before the test body runs. A failed load
    // therefore shows up as a null handle, which each test asserts first.
    test::LoadedLibrary library{test::BuiltFile("VNINT32.U32")};
};

// A function added, removed or moved in the module must be changed at the same place in the table,
// because the whole list is compared as one string.
TEST_F(CatalogueTest, NameListHoldsTheFortyNineNamesInOrderThenAnEmptyName) {
    // Stopping here matters: with a null module handle Windows searches the resources of the
    // running program, and the later checks would look at the wrong file.
    ASSERT_NE(library.get(), nullptr);
    std::string bytes;
    // The name list has the integer id 1, unlike the entries, which are found by text names.
    ASSERT_TRUE(ReadCatalogueResource(library.get(), MAKEINTRESOURCEA(1), &bytes));
    std::string expected;
    // The terminator is added as a char. Adding the literal "\0" would append nothing, because a C
    // string ends at its first NUL.
    for (const auto& entry : kCatalogue) expected += std::string(entry.name) + '\0';
    // The empty name that closes the list is one more NUL, so the data ends with
    // "VNSetCustomField" and two NUL bytes.
    expected += '\0';
    // std::string compares lengths and embedded NULs too, so padding after the last name would
    // fail here.
    EXPECT_EQ(bytes, expected);
}

// Each function has a resource of its own, holding the result, argument and help strings.
TEST_F(CatalogueTest, EveryEntryIsExactlyInTheEntryFormat) {
    ASSERT_NE(library.get(), nullptr);
    for (const auto& entry : kCatalogue) {
        // Puts the function's name into any failure message, as the byte strings alone are hard to
        // tell apart.
        SCOPED_TRACE(entry.name);
        std::string bytes;
        // The temporary string from Upper lives until the end of the full expression, so its
        // c_str() stays valid throughout the call.
        ASSERT_TRUE(ReadCatalogueResource(library.get(), Upper(entry.name).c_str(), &bytes));
        // An entry opens with one NUL byte, then come three NUL-terminated strings. For VNGetScore
        // that is NUL, "L", NUL, "V", NUL, the help text, NUL. The first operand has to be a
        // std::string, since adding a char to a plain pointer would move the pointer instead of
        // joining text.
        std::string expected = std::string(1, '\0') + entry.result + '\0' + entry.arguments + '\0' + entry.help + '\0';
        EXPECT_EQ(bytes, expected);
    }
}

// Windows ignores case in both resource names and resource types, and the lookups rely on that.
TEST_F(CatalogueTest, EntriesAreFoundByNameInAnyCaseAsTheHostLooksThemUp) {
    ASSERT_NE(library.get(), nullptr);
    EXPECT_NE(FindResourceA(library.get(), "VNGETUSERID", "DLL_HEADER"), nullptr);
    // Lower case is used for the type as well as the name, so both comparisons are exercised.
    EXPECT_NE(FindResourceA(library.get(), "vngetuserid", "dll_header"), nullptr);
    // The counter-check: an unknown name must give null, otherwise the two successes above would
    // prove little.
    EXPECT_EQ(FindResourceA(library.get(), "VNGETNOTHING", "DLL_HEADER"), nullptr);
}

// Reads the record as a tree of blocks. The root carries the fixed binary values, and its children
// carry the strings and the translation.
TEST_F(CatalogueTest, VersionRecordHoldsTheReleaseValues) {
    ASSERT_NE(library.get(), nullptr);
    std::string bytes;
    // A version record is stored under the predefined type RT_VERSION with id 1, not under the
    // catalogue's type.
    ASSERT_TRUE(test::ReadResource(library.get(), RT_VERSION, MAKEINTRESOURCEA(1), &bytes));
    test::VersionBlock root = test::ParseVersionRecord(bytes);
    EXPECT_EQ(root.key, "VS_VERSION_INFO");
    // The root's value is a VS_FIXEDFILEINFO, which begins with this signature. The offsets here
    // and below count bytes, in steps of four for each DWORD.
    EXPECT_EQ(test::DwordAt(root.binary, 0), 0xFEEF04BDu);
    // Each DWORD packs two version numbers, the high word first: 0x0001 and 0x0003 read as 1.3.
    EXPECT_EQ(test::DwordAt(root.binary, 8), 0x00010003u);   // file version 1.3
    EXPECT_EQ(test::DwordAt(root.binary, 12), 0x00000001u);  // .0.1
    EXPECT_EQ(test::DwordAt(root.binary, 16), 0x00010003u);  // product version 1.3
    EXPECT_EQ(test::DwordAt(root.binary, 20), 0x00000001u);

    // Both pointers refer to blocks inside root, so root must stay alive and unchanged while they
    // are used.
    const test::VersionBlock* strings = nullptr;
    const test::VersionBlock* translation = nullptr;
    for (const auto& child : root.children) {
        // The strings sit one level further down, in a table named after language and code page.
        // Checking for an empty list first keeps children[0] valid.
        if (child.key == "StringFileInfo" && !child.children.empty()) strings = &child.children[0];
        if (child.key == "VarFileInfo" && !child.children.empty()) translation = &child.children[0];
    }
    // Has to be fatal, because the next lines dereference the pointer.
    ASSERT_NE(strings, nullptr);
    // The key is language 0x0409, US English, followed by code page 0x04E4, which is 1252 in
    // decimal.
    EXPECT_EQ(strings->key, "040904E4");
    std::vector<std::pair<std::string, std::string>> values;
    for (const auto& value : strings->children) values.emplace_back(value.key, value.text);
    // A vector of pairs is compared in order, so the sequence of the strings counts as well as
    // their text. The line breaks that end ProductName are part of its value.
    std::vector<std::pair<std::string, std::string>> expected = {
        {"FileDescription", "Provides link between Vorena and the lesson host."},
        {"FileVersion", "1.3"},
        {"InternalName", "Vorena Interface DLL"},
        {"ProductName",
         "Vorena interface DLL for the lesson host.  This DLL uses the AICC standard for CMI - Lesson "
         "communcation.\r\n\r\n"},
        {"ProductVersion", "1.3"},
    };
    EXPECT_EQ(values, expected);
    ASSERT_NE(translation, nullptr);
    // The same language and code page as the table key, here as two little-endian words: 09 04 is
    // 0x0409 and E4 04 is 0x04E4.
    EXPECT_EQ(translation->binary, (std::vector<uint8_t>{0x09, 0x04, 0xE4, 0x04}));
}

}  // namespace

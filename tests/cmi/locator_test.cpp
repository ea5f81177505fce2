// Where the CMI files are found, and the handshake.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "cmi/locator.h"
#include "lesson_fixture.h"
#include "support/handles.h"
#include "support/test_files.h"

namespace {

class LocatorTest : public test::LessonFixture {
  protected:
    std::string interactions = test::JoinPath(folder, "interactions.csv");

    // Hides the fixture's version and adds the interactions path. The extra lines land in
    // [Evaluation], the last section written here. A failed assertion leaves only this helper, and
    // the calling test runs on.
    void WriteParam(const std::string& extra = "") {
        ASSERT_TRUE(test::WriteFileBytes(test::ParamFilePath(),
                                         "[Core]\r\nStudent_ID=S9\r\nOutput_file=" + output +
                                             "\r\nScore= 42abc\r\n[Evaluation]\r\nInteractions_file=" + interactions +
                                             "\r\nCourse_ID=C7\r\n" + extra));
    }
    std::string Value(const char* section, const char* key) { return test::TakeString(GetCmiValue(section, key)); }
};

TEST_F(LocatorTest, ParamFileLiesInTheWindowsDirectory) {
    std::string windows = test::WindowsDirectory();
    std::string expected = windows + (windows.back() == '\\' ? "" : "\\") + "PARAM.CMI";
    EXPECT_EQ(test::TakeString(GetParamFilePath()), expected);
}

TEST_F(LocatorTest, ParamFilePathAddsNoSecondBackslashAndNeverCutsTheDirectory) {
#if defined(_WIN32)
    GTEST_SKIP() << "the Windows directory of a Wine prefix is fixed";
#else
    std::string saved = getenv("WINDIR");
    setenv("WINDIR", "C:\\", 1);
    EXPECT_EQ(test::TakeString(GetParamFilePath()), "C:\\PARAM.CMI");
    // Directories on either side of the room the path block starts with.
    for (size_t length : {258, 259, 260, 261, 400}) {
        // The prefix "/tmp/" has 5 characters, so the directory is exactly as long as the case
        // says: 258 gives 253 letters. The folder is never created, as only the text of the path
        // matters.
        std::string deep = "/tmp/" + std::string(length - 5, 'd');
        setenv("WINDIR", deep.c_str(), 1);
        EXPECT_EQ(test::TakeString(GetParamFilePath()), deep + "\\PARAM.CMI") << length;
        // The same directory with its own backslash is one character longer, yet must give the
        // same result.
        setenv("WINDIR", (deep + "\\").c_str(), 1);
        EXPECT_EQ(test::TakeString(GetParamFilePath()), deep + "\\PARAM.CMI") << length + 1;
    }
    // The environment belongs to the whole process, so the old value must return for later tests.
    // The checks above are EXPECT, which lets a failed one still reach this line.
    setenv("WINDIR", saved.c_str(), 1);
#endif
}

TEST_F(LocatorTest, BeforeTheHandshakeEveryKeyIsReadFromParamFileAtEachCall) {
    WriteParam();
    EXPECT_EQ(Value("Core", "Student_ID"), "S9");
    EXPECT_EQ(Value("Core", "Output_file"), output);
    std::string other = test::JoinPath(folder, "other.cmi");
    ASSERT_TRUE(test::WriteFileBytes(test::ParamFilePath(), "[Core]\r\nOutput_file=" + other + "\r\n"));
    EXPECT_EQ(Value("Core", "Output_file"), other);
    // The write follows the second PARAM.CMI, so the file named by the first is never created.
    PutOutputValue("Core", "Score", "1");
    EXPECT_TRUE(test::FileExists(other));
    EXPECT_FALSE(test::FileExists(output));
}

TEST_F(LocatorTest, WithoutParamFileEveryLookupIsEmpty) {
    EXPECT_EQ(Value("Core", "Student_ID"), "");
    EXPECT_EQ(GetCmiInteger("Core", "Score"), 0);
    VNReadComplete();
    EXPECT_EQ(OutputFilePath[0], 0);
    EXPECT_EQ(InteractionsFilePath[0], 0);
}

// Leading blanks and one sign are accepted and reading stops at the first other character: "85.5"
// gives 85 and "x9" gives 0. The lowest value is written as a subtraction because 2147483648
// itself does not fit a 32-bit LONG.
TEST_F(LocatorTest, GetCmiIntegerReadsAsAtolDoes) {
    struct Case {
        const char* value;
        LONG number;
    } cases[] = {{" 42abc", 42},
                 {"-7", -7},
                 {"+5", 5},
                 {"", 0},
                 {"x9", 0},
                 {"85.5", 85},
                 {"\t 12", 12},
                 {"2147483647", 2147483647},
                 {"-2147483648", -2147483647 - 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        ASSERT_TRUE(test::WriteFileBytes(test::ParamFilePath(), std::string("[Core]\r\nScore=") + c.value + "\r\n"));
        EXPECT_EQ(GetCmiInteger("Core", "Score"), c.number);
    }
}

TEST_F(LocatorTest, HandshakeCachesBothPathsAndDeletesParamFile) {
    WriteParam();
    VNReadComplete();
    EXPECT_FALSE(test::FileExists(test::ParamFilePath()));
    EXPECT_STREQ(OutputFilePath, output.c_str());
    EXPECT_STREQ(InteractionsFilePath, interactions.c_str());
    // The cached paths answer for their keys in any case and any section.
    EXPECT_EQ(Value("No_Such_Section", "OUTPUT_FILE"), output);
    EXPECT_EQ(Value("Evaluation", "Interactions_File"), interactions);
    EXPECT_EQ(Value("x", "interactions_file"), interactions);
    EXPECT_STREQ(OutputFilePath, output.c_str()) << "freeing a copy leaves the cache";
    // Every other key is gone with the file.
    EXPECT_EQ(Value("Core", "Student_ID"), "");
    // A second handshake changes nothing.
    VNReadComplete();
    EXPECT_STREQ(OutputFilePath, output.c_str());
    EXPECT_STREQ(InteractionsFilePath, interactions.c_str());
}

TEST_F(LocatorTest, AfterTheHandshakeANewParamFileIsReadButWritesStayOnTheCachedPath) {
    WriteParam();
    VNReadComplete();
    std::string other = test::JoinPath(folder, "other.cmi");
    ASSERT_TRUE(
        test::WriteFileBytes(test::ParamFilePath(), "[Core]\r\nStudent_ID=S10\r\nOutput_file=" + other + "\r\n"));
    // Only the two path keys are answered from the cache; a key such as Student_ID still goes to
    // the file.
    EXPECT_EQ(Value("Core", "Student_ID"), "S10");
    PutOutputValue("Core", "Score", "7");
    EXPECT_EQ(OutputValue("Core", "Score"), "7");
    EXPECT_FALSE(test::FileExists(other));
}

TEST_F(LocatorTest, HandshakeWithoutInteractionsKeyLeavesThatCacheEmpty) {
    ASSERT_TRUE(test::WriteFileBytes(test::ParamFilePath(), "[Core]\r\nOutput_file=" + output + "\r\n"));
    VNReadComplete();
    EXPECT_FALSE(test::FileExists(test::ParamFilePath()));
    EXPECT_EQ(InteractionsFilePath[0], 0);
    EXPECT_EQ(Value("Evaluation", "Interactions_File"), "");
}

TEST_F(LocatorTest, LongPathsAreCachedWhole) {
    // Grows the path to at least 300 characters, beyond the 260 of MAX_PATH. The folders need not
    // exist.
    std::string deep = folder;
    while (deep.size() < 300) deep = test::JoinPath(deep, "a-rather-long-folder-name");
    std::string longOutput = test::JoinPath(deep, "output.cmi");
    ASSERT_TRUE(test::WriteFileBytes(test::ParamFilePath(), "[Core]\r\nOutput_file=" + longOutput + "\r\n"));
    VNReadComplete();
    EXPECT_EQ(std::string(OutputFilePath), longOutput);
    EXPECT_EQ(Value("Core", "Output_file"), longOutput);
}

TEST_F(LocatorTest, PutOutputValueKeepsEveryValueOnOneLine) {
    WriteParam();
    // A line break inside a value would start a new line and so set Lesson_Status. The pair \r\n
    // becomes one blank, and so does a lone \r or \n.
    PutOutputValue("Core", "Lesson_Location", "x\r\nLesson_Status=passed");
    PutOutputValue("Core", "Score", "a\rb\nc");
    EXPECT_EQ(OutputValue("Core", "Lesson_Location"), "x Lesson_Status=passed");
    EXPECT_EQ(OutputValue("Core", "Lesson_Status"), "<none>");
    EXPECT_EQ(OutputValue("Core", "Score"), "a b c");
}

TEST_F(LocatorTest, PutOutputValueRefusesNamesThatCannotBeReadBack) {
    WriteParam();
    // A first valid write gives the file contents to compare with, so a refused call must leave
    // every byte alone.
    PutOutputValue("Core", "Score", "1");
    std::string before = test::ReadFileBytes(output);
    PutOutputValue("Core\r\n[Evil]", "Score", "2");
    PutOutputValue("Core", "Score\r\nLesson_Status", "3");
    // Written out, this would be the line "Score=x=4", which reads back as the key Score with the
    // value "x=4".
    PutOutputValue("Core", "Score=x", "4");
    PutOutputValue("Core", "Sc\nore", "5");
    EXPECT_EQ(test::ReadFileBytes(output), before);
}

TEST_F(LocatorTest, UnknownOutputPathWritesNothing) {
    ASSERT_TRUE(test::WriteFileBytes(test::ParamFilePath(), "[Core]\r\nStudent_ID=S9\r\n"));
    // The profile functions place a file name without a folder in the Windows directory, so a
    // stray write could show up there. The listing is taken after PARAM.CMI is written, which
    // keeps that file out of the difference.
    std::string listing = test::ListFolder(test::WindowsDirectory());
    PutOutputValue("Core", "Score", "1");
    PutOutputSection("Core_Lesson", "data");
    EXPECT_EQ(test::ListFolder(test::WindowsDirectory()), listing);
    EXPECT_EQ(test::ListFolder(folder), "");
}

TEST_F(LocatorTest, PutOutputSectionReplacesTheBodyInTheOutputFile) {
    WriteParam();
    ASSERT_TRUE(test::WriteFileBytes(output, "[Core]\r\nScore=1\r\n[Core_Lesson]\r\nold\r\n"));
    PutOutputSection("Core_Lesson", "new\rdata");
    // The old body is gone and [Core] is untouched. The lone \r has become a full \r\n, and no
    // line break is added at the end.
    EXPECT_EQ(test::ReadFileBytes(output), "[Core]\r\nScore=1\r\n[Core_Lesson]\r\nnew\r\ndata");
}

}  // namespace

// The core lesson data: reads from PARAM.CMI, writes into the output file.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "cmi/core_data.h"
#include "cmi/locator.h"
#include "lesson_fixture.h"
#include "support/handles.h"
#include "support/test_files.h"

namespace {

using CoreDataTest = test::LessonFixture;

// WriteParam takes text that may begin with bare keys, which are then read as keys of [Core]. The
// values come back whole, including commas and inner blanks.
TEST_F(CoreDataTest, StringReadsReturnTheValueOfParamFileUnchanged) {
    WriteParam(
        "Student_ID=S-17\r\nStudent_Name=Doe, Jane\r\nLesson_Location=page 4\r\nLesson_Status=passed, logout\r\n"
        "[Evaluation]\r\nCourse_ID=C 101\r\n[STUDENT_DEMOGRAPHICS]\r\nCity=Lyon\r\n[Custom]\r\nColour=blue\r\n");
    EXPECT_EQ(test::TakeString(VNGetUserID()), "S-17");
    EXPECT_EQ(test::TakeString(VNGetUserName()), "Doe, Jane");
    EXPECT_EQ(test::TakeString(VNGetLocation()), "page 4");
    EXPECT_EQ(test::TakeString(VNGetStatus()), "passed, logout");
    EXPECT_EQ(test::TakeString(VNGetCourseID()), "C 101");
    // Key and section names match without regard to case: "city" finds City under an upper-case
    // header.
    EXPECT_EQ(test::TakeString(VNGetDemographics("city")), "Lyon");
    EXPECT_EQ(test::TakeString(VNGetCustomField("custom", "Colour")), "blue");
    // A missing key and a missing section both give empty text, so a caller cannot tell them from
    // an empty value.
    EXPECT_EQ(test::TakeString(VNGetCustomField("Custom", "Shape")), "");
    EXPECT_EQ(test::TakeString(VNGetCustomField("Nowhere", "Colour")), "");
}

// Leading blanks are skipped, a sign is accepted and reading stops at the first character that is
// not a digit, so "85.5" gives 85 and "abc" gives 0. One value is stored under three keys, because
// the score lies in [Core] and the other two in [Student_Data].
TEST_F(CoreDataTest, IntegerReadsReadTheTextAsAtolDoes) {
    struct Case {
        const char* stored;
        LONG value;
    };
    const Case cases[] = {{"85.5", 85}, {" 90", 90}, {"abc", 0}, {"-5", -5}, {"+7", 7}, {"", 0}, {"12abc", 12}};
    for (const Case& row : cases) {
        std::string value = row.stored;
        WriteParam("Score=" + value + "\r\n[Student_Data]\r\nAttempt_Number=" + value + "\r\nMastery_Score=" + value +
                   "\r\n");
        EXPECT_EQ(VNGetScore(), row.value) << row.stored;
        EXPECT_EQ(VNGetAttempt(), row.value) << row.stored;
        EXPECT_EQ(VNGetMasteryScore(), row.value) << row.stored;
    }
    // With the keys absent the result is 0, the same as for empty or non-numeric text.
    WriteParam("");
    EXPECT_EQ(VNGetScore(), 0);
    EXPECT_EQ(VNGetAttempt(), 0);
    EXPECT_EQ(VNGetMasteryScore(), 0);
}

// The private path wins only if it has a value. An empty or absent one falls back to Path in
// [Core], and if that is absent too the result is empty.
TEST_F(CoreDataTest, PathPrefersANonEmptyPrivateAreaPath) {
    struct Case {
        const char* param;
        const char* path;
    };
    const Case cases[] = {
        {"Path=C:\\core\r\n[Private_Area]\r\nPath=C:\\private\r\n", "C:\\private"},
        {"Path=C:\\core\r\n[Private_Area]\r\nPath=\r\n", "C:\\core"},
        {"Path=C:\\core\r\n[Private_Area]\r\nOther=1\r\n", "C:\\core"},
        {"Path=C:\\core\r\n", "C:\\core"},
        {"[Private_Area]\r\nPath=\r\n", ""},
        {"", ""},
    };
    for (const Case& row : cases) {
        WriteParam(row.param);
        EXPECT_EQ(test::TakeString(VNGetPath()), row.path) << row.param;
    }
}

// Fields are read from the left, so a lone number means hours: "45" is 45 * 3600 = 162000. Each
// field is read like the integers above, with its own sign, and fractions are cut.
TEST_F(CoreDataTest, TimeIsReadAsHoursMinutesAndSeconds) {
    struct Case {
        const char* stored;
        LONG seconds;
    };
    // The sign belongs to its field and not to the whole time: "1:-2:3" is 3600 - 120 + 3 = 3483.
    // The hour field wraps on its own as well, so 4294967296 hours count as 0 and leave the 5
    // seconds.
    const Case cases[] = {
        {"1:2:3", 3723},
        {"01:30", 5400},
        {"45", 162000},
        {"0000:05:30.25", 330},
        {"::30", 30},
        {"1:-2:3", 3483},
        {"a:b:c", 0},
        {"", 0},
        {"1: 30: 00", 5400},
        {" 1:30", 5400},
        {"+1:+1:+1", 3661},
        {"-1:-1:-1", -3661},
        {"0:0:-1", -1},
        {"1.5:30", 5400},
        {"596523:14:07", 2147483647},
        {"-596523:-14:-8", INT32_MIN},
        // Huge hour fields wrap modulo 2^32: 1193047 hours are 4294969200 s.
        {"1193047", 1904},
        {"596524", -2147480896},
        {"4294967296:0:5", 5},
    };
    for (const Case& row : cases) {
        WriteParam(std::string("Time=") + row.stored + "\r\n");
        EXPECT_EQ(VNGetTime(), row.seconds) << row.stored;
    }
    WriteParam("");
    EXPECT_EQ(VNGetTime(), 0);
}

// Division and remainder truncate toward zero, so each nonzero part carries the minus sign: -3661
// gives -1, -1 and -1, while -60 gives "00:-1:00". Fields are padded to two characters, a sign
// included, and the hours grow as needed.
TEST_F(CoreDataTest, TimeIsWrittenAsHoursMinutesAndSecondsTruncatedTowardZero) {
    struct Case {
        LONG seconds;
        const char* stored;
    };
    const Case cases[] = {
        {0, "00:00:00"},       {59, "00:00:59"},    {3600, "01:00:00"},           {3723, "01:02:03"},
        {360000, "100:00:00"}, {-1, "00:00:-1"},    {-59, "00:00:-59"},           {-60, "00:-1:00"},
        {-3600, "-1:00:00"},   {-3661, "-1:-1:-1"}, {2147483647, "596523:14:07"}, {INT32_MIN, "-596523:-14:-8"},
    };
    WriteParam("");
    // The rows share one output file, so each call must replace the Time value left by the row
    // before.
    for (const Case& row : cases) {
        VNSetTime(row.seconds);
        EXPECT_EQ(OutputValue("Core", "Time"), row.stored) << row.seconds;
    }
}

// Every text that VNSetTime stores reads back as the same seconds: the
// arithmetic swept in memory over the whole 32-bit range (every value near
// zero and near both ends, and a spread of values with their complements
// between), and a few values through the file, with PARAM.CMI as its own
// output file.
TEST(TimeArithmetic, EveryWrittenTimeReadsBackAsTheSameSeconds) {
    char text[kTimeTextSize];
    // Takes unsigned values so that the sweeps below can wrap around without overflow. It returns
    // an assertion result, which lets ASSERT_TRUE print the failing seconds and text.
    auto roundTrip = [&](uint32_t value) {
        // The cast keeps the bit pattern: 0x80000000 becomes INT32_MIN and 0xFFFFFFFF becomes -1.
        LONG seconds = static_cast<int32_t>(value);
        size_t length = FormatTime(seconds, text, sizeof text);
        // A length that reaches the buffer size means the text did not fit, so this is checked
        // before the text is read back.
        if (length >= sizeof text) return ::testing::AssertionFailure() << seconds << " gives " << length << " bytes";
        if (SecondsOfTime(text) != seconds)
            return ::testing::AssertionFailure()
                   << seconds << " written as " << text << " reads as " << SecondsOfTime(text);
        return ::testing::AssertionSuccess();
    };
    // Four sweeps of 200000 values each: up from zero, down from zero, down from the largest LONG
    // and up from the smallest.
    for (uint32_t offset = 0; offset < 200000; ++offset)
        for (uint32_t value : {offset, 0u - offset, 0x7FFFFFFFu - offset, 0x80000000u + offset})
            ASSERT_TRUE(roundTrip(value));
    // The step is 4294 + 7 = 4301, which spreads just under a million values over the 32-bit
    // range.
    const uint64_t step = 0x100000000ull / 1000000 + 7;
    // The counter needs 64 bits. A 32-bit one would wrap before it reached the limit, and the loop
    // would not end.
    for (uint64_t n = 0; n < 0x100000000ull; n += step)
        for (uint32_t value : {static_cast<uint32_t>(n), static_cast<uint32_t>(~n)}) ASSERT_TRUE(roundTrip(value));
}

TEST_F(CoreDataTest, WrittenTimesReadBackThroughTheFile) {
    // Makes PARAM.CMI its own output file, so that VNGetTime reads what VNSetTime wrote. It has to
    // come before WriteParam, which stores this path as the output path.
    output = test::ParamFilePath();
    WriteParam("");
    for (LONG seconds : {0, 59, -1, -60, 3599, -3600, 86399, 360000, 123456789, -987654321, 2147483647, INT32_MIN}) {
        VNSetTime(seconds);
        EXPECT_EQ(VNGetTime(), seconds) << OutputValue("Core", "Time");
    }
}

// Negative scores and both ends of the LONG range are written in full, without clamping.
TEST_F(CoreDataTest, ScoreIsWrittenInDecimal) {
    WriteParam("");
    for (LONG score : {-5, 0, 100, 2147483647, INT32_MIN}) {
        VNSetScore(score);
        EXPECT_EQ(OutputValue("Core", "Score"), std::to_string(score));
    }
}

// Lines are joined by a single CR, and the line break that ends the section is not part of the
// text.
TEST_F(CoreDataTest, SectionReadsGiveTheBodyWithHostLineBreaks) {
    WriteParam("[Core_Lesson]\r\nline one\r\nline two\r\n[Core_Vendor]\r\nmode=fast\r\n");
    EXPECT_EQ(test::TakeString(VNGetData()), "line one\rline two");
    EXPECT_EQ(test::TakeString(VNGetConfig()), "mode=fast");
    WriteParam("Score=1\r\n");
    EXPECT_EQ(test::TakeString(VNGetData()), "");
    EXPECT_EQ(test::TakeString(VNGetConfig()), "");
    test::RemoveFile(test::ParamFilePath());
    // A missing PARAM.CMI gives a null result, shown here as "<null>", whereas a missing section
    // in an existing file gives empty text.
    EXPECT_EQ(test::TakeString(VNGetData()), "<null>");
    EXPECT_EQ(test::TakeString(VNGetConfig()), "<null>");
}

// Unlike a key write, this drops the old lines of the section and stores the text as lines of
// their own, with each CR turned into CR LF.
TEST_F(CoreDataTest, SetDataReplacesTheWholeBodyAndKeepsTheOtherSections) {
    WriteParam("");
    ASSERT_TRUE(
        test::WriteFileBytes(output, "[Core]\r\nScore=1\r\n[Core_Lesson]\r\nold one\r\nold two\r\n[Other]\r\nx=1\r\n"));
    VNSetData("new one\rnew two");
    EXPECT_EQ(test::ReadFileBytes(output),
              "[Core]\r\nScore=1\r\n[Core_Lesson]\r\nnew one\r\nnew two\r\n[Other]\r\nx=1\r\n");
    test::RemoveFile(output);
    VNSetData("a\rb");
    // In a new file the body ends without a line break. Above, one was needed because another
    // header follows.
    EXPECT_EQ(test::ReadFileBytes(output), "[Core_Lesson]\r\na\r\nb");
}

// The resume as a course system makes it: the output file's [Core_Lesson]
// in the next PARAM.CMI, with blank lines around the groups and LF or CR LF
// line ends; VNGetData gives back exactly what VNSetData stored.
TEST_F(CoreDataTest, VNGetDataGivesBackWhatVNSetDataStoredAfterACourseSystemsRewrite) {
    // Texts with blank first or last lines are the hard ones, since the rewrite adds blank lines
    // that must not be taken for stored ones. Others look like headers or keys, hold backslashes
    // or contain bytes above 0x7F.
    const char* texts[] = {
        "a",
        "a\r",
        "\ra",
        "\r",
        " ",
        "\t\r",
        "  a\r\r",
        "\r \rb\r\t",
        "\\",
        "\\\r\\\\",
        "x\r\\ ",
        "[1,2,3]",
        "note\t[Core]",
        "a=b'c\r=d",
        "a\r\rb",
        "",
        "first\r\r\r",
        "\xA0\r\xC2\xA0[x]\r\xE9",
    };
    struct Layout {
        const char* name;
        const char* lineBreak;
        const char* before;  // lines between the header and the body
        const char* after;   // lines between the body and the next header
    } layouts[] = {
        {"CR LF, as written", "\r\n", "", ""},
        {"CR LF, blank lines around the group", "\r\n", "\r\n", "\r\n"},
        {"CR LF, blanks and tabs in them", "\r\n", " \t\r\n\r\n", "\t\r\n \r\n"},
        {"LF only", "\n", "", ""},
        {"LF only, blank lines around the group", "\n", "\n\n", "\n"},
    };
    for (const char* text : texts) {
        WriteParam("");
        test::RemoveFile(output);
        VNSetData(text);
        // The stored form is taken from the file itself, so the test does not depend on how
        // VNSetData writes the difficult texts.
        std::string file = test::ReadFileBytes(output);
        // 15 is the length of "[Core_Lesson]" plus CR LF. The check keeps the substr below from
        // cutting into the body.
        ASSERT_EQ(file.compare(0, 15, "[Core_Lesson]\r\n"), 0) << file;
        std::string body = file.substr(15);
        for (const Layout& layout : layouts) {
            SCOPED_TRACE(testing::PrintToString(std::string(text)) + ", " + layout.name);
            std::string lines;
            // Splits the stored body at CR LF and ends each line with the layout's break. The test
            // at <= body.size() lets a last empty line through: "a" plus CR LF gives "a" and then
            // an empty line. An empty body gives no lines at all.
            for (size_t at = 0; !body.empty() && at <= body.size();) {
                size_t end = body.find("\r\n", at);
                if (end == std::string::npos) end = body.size();
                lines += body.substr(at, end - at) + layout.lineBreak;
                at = end + 2;
            }
            const std::string lb = layout.lineBreak;
            // Reads the section both in front of another header and as the last one in the file,
            // because its end is found differently in the two cases.
            for (bool groupAfter : {true, false}) {
                std::string param = "[Core]" + lb + "Output_file=" + output + lb + lb + "[Core_Lesson]" + lb +
                                    layout.before + lines + layout.after;
                if (groupAfter) param += "[Core_Vendor]" + lb + "mode=1" + lb;
                ASSERT_TRUE(test::WriteFileBytes(test::ParamFilePath(), param));
                EXPECT_EQ(test::TakeString(VNGetData()), text);
            }
        }
    }
}

// A line break that is not CR comes back as CR: CR LF is one break, and a
// lone LF another, so a text's LF and LF CR breaks do not come back byte for
// byte. Each text comes back exactly once its breaks are CR.
TEST_F(CoreDataTest, VNGetDataGivesBackEveryLineBreakAsCarriageReturn) {
    struct BreakCase {
        const char* text;
        const char* expected;
    } cases[] = {
        {"a\nb", "a\rb"},
        {"a\r\nb", "a\rb"},
        {"a\n\rb", "a\r\rb"},
        {"a\n\nb", "a\r\rb"},
        {"x\r\n\r\ny\nz\rw", "x\r\ry\rz\rw"},
        {"\na", "\ra"},
        {"a\n", "a\r"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(std::string(c.text)));
        WriteParam("");
        test::RemoveFile(output);
        VNSetData(c.text);
        // Plays the course system's part: the bytes just written are placed behind a new [Core]
        // group and so become the next lesson's input.
        ASSERT_TRUE(test::WriteFileBytes(test::ParamFilePath(),
                                         "[Core]\r\nOutput_file=" + output + "\r\n\r\n" + test::ReadFileBytes(output)));
        EXPECT_EQ(test::TakeString(VNGetData()), c.expected);
    }
}

// Input and output are separate files, so a lesson does not read back its own writes in the same
// session unless both paths are the same.
TEST_F(CoreDataTest, WritesGoToTheOutputFileAndReadsStayWithParamFile) {
    WriteParam("Lesson_Status=incomplete\r\nLesson_Location=start\r\n");
    VNSetStatus("passed");
    VNSetLocation("page 9");
    EXPECT_EQ(OutputValue("Core", "Lesson_Status"), "passed");
    EXPECT_EQ(OutputValue("Core", "Lesson_Location"), "page 9");
    EXPECT_EQ(test::TakeString(VNGetStatus()), "incomplete");
    EXPECT_EQ(test::TakeString(VNGetLocation()), "start");
    // The general setter reaches the same key as VNSetStatus and replaces its value.
    VNSetCustomField("Core", "Lesson_Status", "failed");
    EXPECT_EQ(OutputValue("Core", "Lesson_Status"), "failed");
    VNSetCustomField("Custom", "Colour", "red");
    EXPECT_EQ(OutputValue("Custom", "Colour"), "red");
    EXPECT_EQ(test::TakeString(VNGetCustomField("Custom", "Colour")), "");
}

// A PARAM.CMI that a course system saved with a byte-order mark reads on both
// builds as Windows reads it: [Core] is found, so the lesson's data is there
// and its results are written. The suspend data is taken from the bytes.
TEST_F(CoreDataTest, AParamFileWithAByteOrderMarkIsReadAndWrittenTo) {
    // The name is stored as UTF-8, where C3 AB is one letter. The read below expects the single
    // byte EB, so the text is converted to the ANSI code page on the way.
    const std::string rest = "Student_ID=S1\r\nStudent_Name=Zo\xC3\xAB\r\n[Core_Lesson]\r\nbookmark=2\r\n";
    ASSERT_TRUE(
        test::WriteFileBytes(test::ParamFilePath(), "\xEF\xBB\xBF[Core]\r\nOutput_file=" + output + "\r\n" + rest));
    EXPECT_EQ(test::TakeString(VNGetUserID()), "S1");
    EXPECT_EQ(test::TakeString(VNGetUserName()), "Zo\xEB");
    EXPECT_EQ(test::TakeString(VNGetData()), "bookmark=2");
    VNSetScore(77);
    EXPECT_EQ(OutputValue("Core", "Score"), "77");
}

// A value typed by the student cannot add a key or a section to the file.
TEST_F(CoreDataTest, LineBreaksInValuesNeverAddALine) {
    WriteParam("");
    // The break becomes a single space, which leaves the would-be second key inside the value. A
    // CR LF pair counts as one break, as the result shows.
    VNSetLocation("x\r\nLesson_Status=passed");
    VNSetCustomField("Custom", "Note", "a\rb\nc\r\n[Core]\r\nScore=100");
    EXPECT_EQ(OutputValue("Core", "Lesson_Location"), "x Lesson_Status=passed");
    EXPECT_EQ(OutputValue("Core", "Lesson_Status"), "<none>");
    EXPECT_EQ(OutputValue("Custom", "Note"), "a b c [Core] Score=100");
    EXPECT_EQ(OutputValue("Core", "Score"), "<none>");
    std::string file = test::ReadFileBytes(output);
    size_t lines = 0;
    for (char c : file) lines += c == '\n';
    // Counts the lines of the whole file: two headers and one key under each. An added line would
    // be noticed here even if no lookup asked for it.
    EXPECT_EQ(lines, 4u) << file;
}

// A line break or "=" in a name could not be read back as that name, so the call is dropped.
// Values, in contrast, are changed and still written. The output file is not even created.
TEST_F(CoreDataTest, UnreadableNamesWriteNothing) {
    WriteParam("");
    VNSetCustomField("Custom\r\n[Core]", "Score", "1");
    VNSetCustomField("Custom", "Score\r\nLesson_Status", "passed");
    VNSetCustomField("Custom", "a=b", "1");
    EXPECT_FALSE(test::FileExists(output));
}

TEST_F(CoreDataTest, AfterTheHandshakeReadsAreEmptyAndWritesGoOn) {
    WriteParam(
        "Student_ID=S1\r\nScore=5\r\nTime=1:00:00\r\nPath=C:\\p\r\n[Core_Lesson]\r\nx\r\n[Evaluation]\r\n"
        "Interactions_file=" +
        test::JoinPath(folder, "i.csv") + "\r\n");
    VNReadComplete();
    // VNReadComplete has removed PARAM.CMI, so what is still readable afterwards was kept in
    // memory.
    ASSERT_FALSE(test::FileExists(test::ParamFilePath()));
    EXPECT_EQ(test::TakeString(VNGetUserID()), "");
    EXPECT_EQ(test::TakeString(VNGetPath()), "");
    EXPECT_EQ(VNGetScore(), 0);
    EXPECT_EQ(VNGetTime(), 0);
    EXPECT_EQ(test::TakeString(VNGetData()), "<null>");
    // The two cached paths are still answered by key name, in any case and whatever the section,
    // as "Any" shows. VNGetDemographics answers for them in the same way.
    EXPECT_EQ(test::TakeString(VNGetCustomField("Any", "output_FILE")), output);
    EXPECT_EQ(test::TakeString(VNGetDemographics("Interactions_File")), test::JoinPath(folder, "i.csv"));
    VNSetScore(77);
    VNSetData("kept");
    EXPECT_EQ(OutputValue("Core", "Score"), "77");
    // The data is stored as a plain line and not as a key, so a lookup by key finds nothing. The
    // next check looks for the text directly below its header instead.
    EXPECT_EQ(OutputValue("Core_Lesson", "kept"), "<none>");
    EXPECT_NE(test::ReadFileBytes(output).find("[Core_Lesson]\r\nkept"), std::string::npos);
}

}  // namespace

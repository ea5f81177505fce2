// The course system's reading rules of lessonhost session: how it splits a
// Lesson_Status, undoes the escape of header-like free-text lines, reads
// comma-separated records and judges scores and times.
#include <gtest/gtest.h>

#include "host/cmi_reader.h"
#include "host/course_checks.h"

namespace host {
namespace {

// Runs the readers and checks on short literal inputs and compares what they give back. The INI
// tests parse a text with ParseIni and hand one of its sections to FreeText or ParseComments.
// ReadLessonStatus and the checks report through a vector of warnings, which HasWarning searches
// for a part of a message, so the tests depend on its telling words and not on the whole sentence.
bool HasWarning(const std::vector<std::string>& warnings, const std::string& part) {
    for (const std::string& warning : warnings) {
        if (warning.find(part) != std::string::npos) return true;
    }
    return false;
}

TEST(CourseReader, SplitsLessonStatusIntoStatusAndExitFlag) {
    struct Case {
        const char* value;
        const char* status;
        const char* exitFlag;
        const char* warning;  // a part of the one warning expected, or "" for none
    } cases[] = {
        {"passed", "passed", "", ""},
        {"P,L", "passed", "logout", ""},
        {"c, time-out", "completed", "time-out", ""},
        {"incomplete,S", "incomplete", "suspend", ""},
        {"B", "browsed", "", ""},
        {"not attempted", "not attempted", "", ""},
        {"done", "", "", "Lesson_Status \"done\" is not an AICC status"},
        {"T,P", "", "", "the status \"P\" stands after the exit flag \"T\""},
        {"L", "", "", "holds no status, only the exit flag \"L\""},
        {"attempted,C", "", "", "\"attempted\" is not an AICC status"},
        {"not attempted, ab-initio,L", "not attempted", "", "\"ab-initio\" is an entry flag"},
        {"incomplete, out,L", "incomplete", "", "\"out\" is not an exit flag"},
        {"", "", "", "is empty"},
    };
    // An unusable second part leaves the exit flag empty even when a good flag follows: "not
    // attempted, ab-initio,L" gives the status "not attempted" and no "logout". In "attempted,C"
    // the bad first part leaves both empty, and the C is not taken as the status.
    for (const Case& c : cases) {
        std::string status, exitFlag;
        std::vector<std::string> warnings;
        ReadLessonStatus(c.value, &status, &exitFlag, &warnings);
        EXPECT_EQ(status, c.status) << c.value;
        EXPECT_EQ(exitFlag, c.exitFlag) << c.value;
        // The empty part needs its own branch: find("") matches in every warning, so HasWarning
        // would accept any message just where none may come.
        if (*c.warning) {
            EXPECT_TRUE(HasWarning(warnings, c.warning)) << c.value << ": " << ::testing::PrintToString(warnings);
        } else {
            EXPECT_TRUE(warnings.empty()) << c.value << ": " << ::testing::PrintToString(warnings);
        }
    }
}

TEST(CourseReader, FreeTextUndoesTheEscapeOfHeaderLikeLines) {
    IniFile file = ParseIni(
        "[Core_Lesson]\r\n"
        "plain\r\n"
        "\\[Core]\r\n"
        "\\  [indented]\r\n"
        "\\\\[twice]\r\n"
        "\\not a header\r\n"
        "\\\f\xA0[form feed and no-break space]\r\n"
        "a=\\[b]\r\n"
        "\r\n"
        "[Core]\r\n"
        "Score=1\r\n");
    const IniSection* data = file.Find("core_lesson");
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(FreeText(*data),
              "plain\r[Core]\r  [indented]\r\\[twice]\r\\not a header\r\f\xA0[form feed and no-break space]\ra=\\[b]");
    std::string score;
    EXPECT_TRUE(file.Get("CORE", "score", &score));
    EXPECT_EQ(score, "1");
}

// The escape's other forms: a ";" for PHP, and blank edge lines, which
// are layout unless a marker keeps them.
TEST(CourseReader, FreeTextDropsBlankEdgeLinesAndUndoesEveryMarker) {
    struct Case {
        const char* body;  // the section body in the file
        const char* text;  // what the lesson stored
    } cases[] = {
        {"\r\n \t\r\nplain\r\n\r\n\t\r\n", "plain"},
        {"\\\r\nmiddle\r\n\\ \r\n\r\n", "\rmiddle\r "},
        {"\\\\\r\n\\\r\n\\\\\r\n", "\\\r\\\r\\"},
        {";\\[1,2]\r\n;note\t[Core]\r\n;a=b'c\r\n;plain\r\n;;x\t[y]\r\n",
         "[1,2]\rnote\t[Core]\ra=b'c\r;plain\r;x\t[y]"},
        {"\\=x\r\n\\  indented\r\n\\\xE9t\xE9\r\n", "=x\r  indented\r\xE9t\xE9"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.body);
        IniFile file = ParseIni(std::string("[Core_Lesson]\r\n") + c.body + "[Core]\r\nScore=1\r\n");
        const IniSection* data = file.Find("core_lesson");
        ASSERT_NE(data, nullptr);
        EXPECT_EQ(FreeText(*data), c.text);
    }
}

// A header that does not begin with the thirteen AICC columns gets records
// by position; the course system warns where the counts differ.
TEST(CourseReader, WarnsOfInteractionRecordsWithAnotherFieldCountThanTheHeader) {
    LaunchRecord launch;
    launch.interactionHeader = {"a", "b", "c"};
    launch.interactions = {{{"1", "2", "3"}}, {{"1", "2"}}};
    std::vector<std::string> warnings;
    CheckInteractions(launch, &warnings);
    EXPECT_TRUE(HasWarning(warnings, "Interaction record 2 has 2 fields, the header 3"));
    // The part stops at "has", so a complaint about record 1 with any field count would fail the
    // test.
    EXPECT_FALSE(HasWarning(warnings, "Interaction record 1 has"));
}

TEST(CourseReader, AnIndentedBracketLineHeadsASection) {
    // The Windows rule: the first non-blank character decides.
    IniFile file = ParseIni("[Core_Lesson]\nnote\n  [Core]\nScore=0\n");
    ASSERT_EQ(file.sections.size(), 2u);
    EXPECT_EQ(file.sections[1].name, "Core");
    EXPECT_EQ(FreeText(file.sections[0]), "note");
}

TEST(CourseReader, ReadsQuotedRecordsWithCommasQuotesAndLineBreaks) {
    std::vector<std::vector<std::string>> records =
        ParseCsv("\"a\",\"b\"\r\n\"1,2\",\"say \"\"hi\"\"\"\r\n\"line\r\nbreak\",\"\"\r\n");
    // The line of names counts as a record, at index 0, and the final line break starts no fourth.
    // Inside quotes, commas and line breaks belong to the value.
    ASSERT_EQ(records.size(), 3u);
    EXPECT_EQ(records[1], (std::vector<std::string>{"1,2", "say \"hi\""}));
    EXPECT_EQ(records[2], (std::vector<std::string>{"line\r\nbreak", ""}));
}

TEST(CourseReader, ReadsCommentRecords) {
    IniFile file = ParseIni("[comments]\r\n<1>first<cr>second<e.1>\r\n\r\n<2>broken\r\n");
    std::vector<CommentRecord> comments = ParseComments(*file.Find("comments"));
    // The blank line gives no record. The second comment has no end tag, yet it is listed as
    // malformed and not dropped.
    ASSERT_EQ(comments.size(), 2u);
    EXPECT_EQ(comments[0].text, "first\rsecond");
    EXPECT_TRUE(comments[0].wellFormed);
    EXPECT_FALSE(comments[1].wellFormed);
}

TEST(CourseReader, JudgesScoresAndTimes) {
    struct Case {
        const char* score;
        const char* warning;
    } scores[] = {{"0", ""},
                  {"100", ""},
                  {"85.5", ""},
                  {"150", "Score 150 is outside 0-100"},
                  {"-5", "Score -5 is outside 0-100"},
                  {"abc", "Score \"abc\" is not a number"},
                  {"", "is not a number"}};
    for (const Case& c : scores) {
        std::vector<std::string> warnings;
        CheckScore(c.score, &warnings);
        EXPECT_EQ(warnings.size(), *c.warning ? 1u : 0u) << c.score;
        if (*c.warning) EXPECT_TRUE(HasWarning(warnings, c.warning)) << c.score;
    }
    struct Time {
        const char* text;
        long long seconds;  // -1: not in HH:MM:SS
    } times[] = {{"00:45:30", 2730}, {"100:00:00", 360000}, {"0001:02:03.25", 3723}, {"1:2", -1},
                 {"00:00:-5", -1},   {"00:60:00", -1},      {"1:00:00", -1}};
    for (const Time& t : times) {
        long long seconds = -1;
        bool shaped = ParseClock(t.text, &seconds);
        EXPECT_EQ(shaped, t.seconds >= 0) << t.text;
        if (shaped) EXPECT_EQ(seconds, t.seconds) << t.text;
    }
    EXPECT_EQ(FormatClock(360000 + 61), "100:01:01");
}

}  // namespace
}  // namespace host

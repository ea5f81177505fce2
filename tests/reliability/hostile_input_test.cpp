// One table of hostile inputs through VNINT32's exported functions: line
// breaks and INI syntax in values and names, very long strings, bytes above
// 0x7F, extreme integers, and output paths that cannot be written. For each
// case: no crash, the documented result, and no other key or section of the
// output file changed.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <functional>
#include <map>
#include <string>

#include "reliability/lesson_module.h"
#include "support/csv_reader.h"
#include "support/handles.h"
#include "support/test_files.h"

namespace {

using reliability::Lesson;

// The output file that every case starts from: sections of keys, free-text
// sections, objectives and a custom table.
const char kOutputFile[] =
    "[Core]\r\nLesson_Location=page 3\r\nLesson_Status=I\r\nScore=72\r\nTime=00:25:30\r\n"
    "[Core_Lesson]\r\nbookmark=page 3\r\nanswers=A,C,B\r\n"
    "[Objectives_Status]\r\nJ_ID.1=OBJ-INTRO\r\nJ_Score.1=90\r\nJ_Status.1=passed\r\n"
    "[Lab_Results]\r\nStation=7\r\nKit=B\r\n"
    "[comments]\r\n<1>first<e.1>\r\n";

using test::ReadValue;

std::vector<std::string> Names(const std::string& list) {
    std::vector<std::string> names;
    for (size_t at = 0; at < list.size();) {
        std::string name = list.c_str() + at;
        names.push_back(name);
        at += name.size() + 1;
    }
    return names;
}

std::string Upper(std::string text) {
    for (char& c : text)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return text;
}

// Every key's value as the platform reads it, by "SECTION\nKEY", and the
// body of each free-text section by "SECTION\n".
std::map<std::string, std::string> Entries(const std::string& path) {
    std::map<std::string, std::string> entries;
    for (const std::string& section : Names(ReadValue(path, nullptr, nullptr))) {
        std::string upper = Upper(section);
        if (upper == "CORE_LESSON" || upper == "COMMENTS") {
            HGLOBAL body = nullptr;
            std::string bytes = test::ReadFileBytes(path);
            // The body: the lines between the header and the next header.
            size_t header = Upper(bytes).find("[" + upper + "]");
            size_t start = bytes.find('\n', header);
            size_t end = bytes.find("\n[", start);
            entries[upper + "\n"] =
                start == std::string::npos ? "" : bytes.substr(start + 1, end == std::string::npos ? end : end - start);
            (void)body;
            continue;
        }
        for (const std::string& key : Names(ReadValue(path, section.c_str(), nullptr)))
            entries[upper + "\n" + Upper(key)] = ReadValue(path, section.c_str(), key.c_str());
    }
    return entries;
}

struct HostileCase {
    const char* what;
    std::function<void(const Lesson&)> call;
    // The entries that the call changes, and their new values; "*" takes any
    // value, as long as every other entry stays.
    std::map<std::string, std::string> changed;
};

std::string Repeat(const std::string& piece, size_t length) {
    std::string text;
    while (text.size() < length) text += piece;
    text.resize(length);
    return text;
}

std::string HighBytes() {
    std::string text;
    for (int c = 0x80; c <= 0xFF; ++c) text += static_cast<char>(c);
    return text;
}

class HostileInput : public ::testing::Test {
  protected:
    void SetUp() override {
        folder_ = test::NewTempFolder();
        files_ = reliability::WriteExampleParamFile(folder_);
        ASSERT_TRUE(reliability::LoadLesson(test::BuiltFile("VNINT32.U32"), &lesson_));
    }
    void TearDown() override { reliability::UnloadLesson(&lesson_); }

    std::string folder_;
    reliability::LessonFiles files_;
    Lesson lesson_;
};

TEST_F(HostileInput, NoCallChangesMoreThanItsOwnEntry) {
    const std::string k100 = Repeat("0123456789", 100 * 1024);
    const std::string m10 = Repeat("abcdefghij", 10 * 1024 * 1024);
    const std::string high = HighBytes();
    const std::string longest = Repeat("0123456789", 32766);
    const HostileCase cases[] = {
        // The platform drops the blank that the last line break became.
        {"line breaks and a section header in a value",
         [](const Lesson& l) { l.SetLocation("page\r\n[Core]\r\nScore=0\nTime=1\r"); },
         {{"CORE\nLESSON_LOCATION", "page [Core] Score=0 Time=1"}}},
        {"the longest value written",
         [&](const Lesson& l) { l.SetLocation(longest.c_str()); },
         {{"CORE\nLESSON_LOCATION", longest}}},
        // Longer values are more than the platform's write takes.
        {"a 100 KB value", [&](const Lesson& l) { l.SetLocation(k100.c_str()); }, {}},
        {"a 10 MB value", [&](const Lesson& l) { l.SetLocation(m10.c_str()); }, {}},
        {"a 10 MB custom field", [&](const Lesson& l) { l.SetCustomField("Lab_Results", "Kit", m10.c_str()); }, {}},
        {"10 MB of suspend data", [&](const Lesson& l) { l.SetData(m10.c_str()); }, {{"CORE_LESSON\n", m10 + "\r\n"}}},
        {"a 10 MB comment",
         [&](const Lesson& l) { l.AddComment(3, m10.c_str()); },
         {{"COMMENTS\n", "<1>first<e.1>\r\n\r\n<3>" + m10 + "<e.3>"}}},
        {"bytes 0x80 to 0xFF in a value",
         [&](const Lesson& l) { l.SetLocation(high.c_str()); },
         {{"CORE\nLESSON_LOCATION", high}}},
        {"the lowest score", [](const Lesson& l) { l.SetScore(INT_MIN); }, {{"CORE\nSCORE", "-2147483648"}}},
        {"the highest score", [](const Lesson& l) { l.SetScore(INT_MAX); }, {{"CORE\nSCORE", "2147483647"}}},
        {"the lowest time", [](const Lesson& l) { l.SetTime(INT_MIN); }, {{"CORE\nTIME", "-596523:-14:-8"}}},
        {"a status with a line break and a header",
         [](const Lesson& l) { l.SetStatus("passed\r[Lab_Results]\rKit=X"); },
         {{"CORE\nLESSON_STATUS", "passed [Lab_Results] Kit=X"}}},
        {"= in a custom key", [](const Lesson& l) { l.SetCustomField("Lab_Results", "Kit=Station", "X"); }, {}},
        {"a line break in a custom key",
         [](const Lesson& l) { l.SetCustomField("Lab_Results", "Kit\r\nScore", "0"); },
         {}},
        {"a line break in a custom table",
         [](const Lesson& l) { l.SetCustomField("Lab_Results\r\n[Core]", "Score", "0"); },
         {}},
        {"a custom key that is a section header",
         [](const Lesson& l) { l.SetCustomField("Lab_Results", "[Core]", "0"); },
         {}},
        {"a ] in a custom table", [](const Lesson& l) { l.SetCustomField("Lab]Results", "Station", "8"); }, {}},
        {"a [ in a custom table",
         [](const Lesson& l) { l.SetCustomField("Lab[Results", "Station", "8"); },
         {{"LAB[RESULTS\nSTATION", "8"}}},
        {"a ; in a custom key",
         [](const Lesson& l) { l.SetCustomField("Lab_Results", "Kit;2", "Z"); },
         {{"LAB_RESULTS\nKIT;2", "Z"}}},
        {"a new custom table",
         [](const Lesson& l) { l.SetCustomField("Lab_Notes", "Note", "=;[]\"'"); },
         {{"LAB_NOTES\nNOTE", "*"}}},
        // The section is the last one, so its body ends with a line break and
        // an empty line comes before the new record.
        {"a comment with line breaks and a header",
         [](const Lesson& l) { l.AddComment(2, "a\r\n[Core]\r\nScore=0"); },
         {{"COMMENTS\n", "<1>first<e.1>\r\n\r\n<2>a<cr>[Core]<cr>Score=0<e.2>"}}},
        {"a comment at the extreme index",
         [](const Lesson& l) { l.AddComment(INT_MIN, ""); },
         {{"COMMENTS\n", "<1>first<e.1>\r\n\r\n<-2147483648><e.-2147483648>"}}},
        // Its first byte is white space to some readers, so the line is
        // stored with one marker.
        {"suspend data with bytes 0x80 to 0xFF",
         [&](const Lesson& l) { l.SetData(high.c_str()); },
         {{"CORE_LESSON\n", "\\" + high + "\r\n"}}},
        {"objective at extreme indexes",
         [](const Lesson& l) {
             l.SetObj(INT_MIN, "X", INT_MIN, "passed", 1, 1, 1, 1);
             l.SetObj(INT_MAX, "X", INT_MAX, "passed", 1, 1, 1, 1);
             l.SetObj(-1, "X", -1, "passed", 1, 1, 1, 1);
         },
         {{"*", "*"}}},
        {"reads of odd names",
         [](const Lesson& l) {
             std::string text;
             reliability::TakeResult(l.GetCustomField("Lab_Results\r\n", "[Core]"), &text);
             reliability::TakeResult(l.GetDemographics("=;[]"), &text);
             reliability::TakeResult(l.GetObjID(INT_MIN), &text);
             reliability::TakeResult(l.GetObjID(INT_MAX), &text);
             reliability::TakeResult(l.GetCustomField(nullptr, nullptr), &text);
         },
         {}},
    };
    int tried = 0;
    for (const HostileCase& hostile : cases) {
        SCOPED_TRACE(hostile.what);
        ASSERT_TRUE(test::WriteFileBytes(files_.output, kOutputFile));
        std::map<std::string, std::string> before = Entries(files_.output);
        hostile.call(lesson_);
        std::map<std::string, std::string> after = Entries(files_.output);
        ++tried;
        // A call that changes nothing leaves the file's bytes alone.
        if (hostile.changed.empty()) EXPECT_EQ(kOutputFile, test::ReadFileBytes(files_.output));
        bool anything = hostile.changed.count("*") > 0;
        for (const auto& entry : hostile.changed) {
            if (entry.first == "*") continue;
            auto found = after.find(entry.first);
            ASSERT_TRUE(found != after.end()) << "missing " << entry.first;
            if (entry.second != "*") EXPECT_EQ(entry.second.size(), found->second.size()) << entry.first;
            if (entry.second != "*" && entry.second.size() < 1000)
                EXPECT_EQ(entry.second, found->second) << entry.first;
            else if (entry.second != "*") EXPECT_TRUE(entry.second == found->second) << entry.first;
        }
        for (const auto& entry : before) {
            if (hostile.changed.count(entry.first)) continue;
            auto found = after.find(entry.first);
            ASSERT_TRUE(found != after.end()) << entry.first << " is gone";
            if (!anything || entry.first.rfind("OBJECTIVES_STATUS\n", 0) != 0)
                EXPECT_EQ(entry.second, found->second) << entry.first << " changed";
        }
        for (const auto& entry : after)
            if (!anything)
                EXPECT_TRUE(before.count(entry.first) || hostile.changed.count(entry.first))
                    << entry.first << " appeared";
    }
    printf("hostile inputs tried: %d\n", tried);
}

// The file read as the course system reads it; empty for a text that is
// not well-formed.
std::vector<std::vector<std::string>> CsvRecords(const std::string& text) {
    std::vector<test::CsvRecord> records;
    if (!test::ReadCsvRecords(text, &records)) return {};
    return records;
}

// Quotes, commas and line breaks in interaction fields and custom data: a
// CSV reader gets back exactly the fields passed (each LF written as CR LF
// by the text file), each custom value under its name, and the records
// written before keep their fields; a new custom name widens the header
// and gives each of them one more, empty field.
TEST_F(HostileInput, InteractionFieldsComeBackWhole) {
    const struct {
        const char* what;
        const char* field;
        const char* custom;
        const char* read;  // the field as the file gives it back
    } cases[] = {
        {"quotes", "say \"yes\" or \"\"no\"\"", "q=\"", "say \"yes\" or \"\"no\"\""},
        {"commas", "a,b,,c", "x=1,2", "a,b,,c"},
        {"CR LF", "line 1\r\nline 2", "k=v", "line 1\r\r\nline 2"},
        {"a lone LF", "a\nb", "", "a\r\nb"},
        {"a lone CR", "a\rb", "", "a\rb"},
        {"a quote and a line end", "\"\r\n\"", "", "\"\r\r\n\""},
        {"bytes 0x80 to 0xFF", "\x80\xAA\xFF", "", "\x80\xAA\xFF"},
    };
    test::RemoveFile(files_.interactions);
    size_t lines = 0;
    for (const auto& hostile : cases) {
        SCOPED_TRACE(hostile.what);
        std::vector<std::vector<std::string>> earlier = CsvRecords(test::ReadFileBytes(files_.interactions));
        lesson_.AddInteractionEx("01/02/97", hostile.field, "Q1", hostile.field, "C", hostile.field, "B", "W",
                                 hostile.field, "00:00:05", hostile.custom);
        std::vector<std::vector<std::string>> records = CsvRecords(test::ReadFileBytes(files_.interactions));
        ASSERT_EQ(lines == 0 ? 2u : lines + 1, records.size()) << "one more line, well-formed";
        lines = records.size();
        const std::vector<std::string>& header = records[0];
        for (size_t i = 1; i < earlier.size(); ++i) {
            ASSERT_EQ(records[i].size(), header.size());
            EXPECT_EQ(earlier[i], std::vector<std::string>(records[i].begin(), records[i].begin() + earlier[i].size()));
            for (size_t f = earlier[i].size(); f < records[i].size(); ++f) EXPECT_EQ(records[i][f], "");
        }
        const std::vector<std::string>& line = records.back();
        ASSERT_EQ(line.size(), header.size());
        if (const char* equals = strchr(hostile.custom, '=')) {
            std::string name(hostile.custom, equals);
            size_t column = std::find(header.begin(), header.end(), name) - header.begin();
            ASSERT_LT(column, header.size()) << name;
            EXPECT_EQ(line[column], equals + 1);
        }
        EXPECT_EQ("01/02/97", line[3]);
        for (size_t column : {4, 6, 8, 11}) EXPECT_EQ(hostile.read, line[column]) << "column " << column;
        EXPECT_EQ("Q1", line[5]);
        EXPECT_EQ("00:00:05", line[12]);
    }
    printf("hostile interaction fields tried: %zu\n", sizeof cases / sizeof cases[0]);
}

// Output paths that cannot be written: every write does nothing, crashes
// nothing and leaves what is there as it was.
TEST_F(HostileInput, WritesToAPathThatCannotBeWrittenDoNothing) {
    const std::string readOnly = folder_ + "/READONLY.OUT";
    ASSERT_TRUE(test::WriteFileBytes(readOnly, kOutputFile));
#if defined(_WIN32)
    ASSERT_TRUE(SetFileAttributesA(readOnly.c_str(), FILE_ATTRIBUTE_READONLY));
#else
    ASSERT_EQ(0, chmod(readOnly.c_str(), 0444));
#endif
    const std::string subfolder = folder_ + "/SUBFOLDER";
    CreateDirectoryA(subfolder.c_str(), nullptr);
    const struct {
        const char* what;
        std::string path;
    } paths[] = {
        {"a folder", subfolder},
        {"a read-only file", readOnly},
        {"a file in a missing folder", folder_ + "/MISSING/LESSON.OUT"},
        {"a very long path", folder_ + "/" + Repeat("d", 5000) + "/LESSON.OUT"},
    };
    const std::string param = test::ReadFileBytes(files_.param);
    int tried = 0;
    for (const auto& target : paths) {
        SCOPED_TRACE(target.what);
        // Wine maps the read-only attribute to the file's mode, which does
        // not stop the root user that the tests run as: the libraries' own
        // writers check the attribute themselves.
        std::string hostileParam = param;
        size_t at = hostileParam.find("Output_file=");
        size_t end = hostileParam.find("\r\n", at);
        hostileParam.replace(at, end - at, "Output_file=" + target.path);
        at = hostileParam.find("Interactions_file=");
        end = hostileParam.find("\r\n", at);
        hostileParam.replace(at, end - at, "Interactions_file=" + target.path);
        ASSERT_TRUE(test::WriteFileBytes(files_.param, hostileParam));
        std::string before = test::ReadFileBytes(target.path);
        lesson_.SetScore(1);
        lesson_.SetLocation("x");
        lesson_.SetPassed();
        lesson_.SetData("a\rb");
        lesson_.AddComment(1, "c");
        lesson_.AddInteraction("1", "2", "3", "4", "5", "6", "7", "8", "9", "10");
        lesson_.SetObj(1, "X", 1, "passed", 1, 1, 1, 1);
        ++tried;
        EXPECT_EQ(before, test::ReadFileBytes(target.path));
        EXPECT_EQ(hostileParam, test::ReadFileBytes(files_.param)) << "PARAM.CMI is only read";
    }
    EXPECT_FALSE(test::FileExists(folder_ + "/MISSING"));
    EXPECT_EQ(kOutputFile, test::ReadFileBytes(readOnly));
#if defined(_WIN32)
    SetFileAttributesA(readOnly.c_str(), FILE_ATTRIBUTE_NORMAL);
#endif
    printf("hostile output paths tried: %d\n", tried);
}

}  // namespace

// The first half of the reader checks: lessons run through the loaded
// VNINT32.U32 write their output files with hostile texts in every free-text
// argument. Each case leaves in the work folder its output file (NAME.out)
// and what a reader of it must see (NAME.expect): the [Core] values the
// lesson set, the sections it wrote and the suspend data it stored. The
// second half, check_readers.py, reads the files with Python's configparser,
// Go's gopkg.in/ini.v1, PHP's parse_ini_string and a plain AICC line reader. Here the platform's own
// profile read must see the same values, and VNGetData must give back what
// VNSetData stored once the output file has become the next PARAM.CMI.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "reliability/lesson_module.h"
#include "support/test_files.h"

#ifndef READERS_WORK_DIR
#error READERS_WORK_DIR names the folder that the reader checks read
#endif

namespace {

using reliability::Lesson;

std::string Lower(std::string text) {
    for (char& c : text)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return text;
}

std::string Hex(const std::string& bytes) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (unsigned char c : bytes) {
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out;
}

// A key value as every reader sees it: each line break (CR LF, CR or LF)
// one blank, blanks and tabs at both ends dropped.
std::string OneLine(const std::string& text) {
    std::string line;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
        line += (text[i] == '\r' || text[i] == '\n') ? ' ' : text[i];
    }
    size_t first = line.find_first_not_of(" \t"), last = line.find_last_not_of(" \t");
    return first == std::string::npos ? "" : line.substr(first, last - first + 1);
}

// A text in host line breaks: CR LF and LF become CR.
std::string HostForm(const std::string& text) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
        out += text[i] == '\n' ? '\r' : text[i];
    }
    return out;
}

// What a reader of the output file must find.
struct Expected {
    std::map<std::string, std::string> core;  // key, lower case -> value
    char statusLetter = 0;                    // first letter of Lesson_Status, when set
    std::set<std::string> sections;           // lower case
    bool hasData = false;
    std::string data;  // the last text given to VNSetData
    // Every comment record, in the order written, with its text as a
    // reader gives it back: each CR a line break, every LF left out.
    std::vector<std::pair<LONG, std::string>> comments;
};

// Makes the lesson's calls and notes what each one must leave for a reader.
struct Calls {
    const Lesson& lesson;
    Expected& expected;

    void Score(LONG score) {
        lesson.SetScore(score);
        expected.core["score"] = std::to_string(score);
        expected.sections.insert("core");
    }
    void Time(LONG seconds, const char* shown) {
        lesson.SetTime(seconds);
        expected.core["time"] = shown;
        expected.sections.insert("core");
    }
    void Location(const std::string& text) {
        lesson.SetLocation(text.c_str());
        expected.core["lesson_location"] = OneLine(text);
        expected.sections.insert("core");
    }
    void Passed() {
        lesson.SetPassed();
        expected.statusLetter = 'P';
        expected.sections.insert("core");
    }
    void Failed() {
        lesson.SetStatus("failed");
        expected.statusLetter = 'F';
        expected.sections.insert("core");
    }
    void Data(const std::string& text) {
        lesson.SetData(text.c_str());
        expected.hasData = true;
        expected.data = text;
        expected.sections.insert("core_lesson");
    }
    void Comment(LONG index, const std::string& text) {
        lesson.AddComment(index, text.c_str());
        std::string readBack;
        for (char c : text)
            if (c != '\n') readBack += c;
        expected.comments.emplace_back(index, readBack);
        expected.sections.insert("comments");
    }
    void Custom(const char* table, const char* field, const std::string& value) {
        lesson.SetCustomField(table, field, value.c_str());
        expected.sections.insert(Lower(table));
    }
    void Objective(const std::string& id, const std::string& status) {
        lesson.SetObj(1, id.c_str(), 75, status.c_str(), 0, 0, 0, 0);
        expected.sections.insert("objectives_status");
    }
};

struct ReaderCase {
    const char* name;  // also the name of its files
    std::function<void(Calls&)> run;
    // PHP refuses a file whose free text holds what its syntax forbids; the
    // cases marked here hold none of that, and PHP must read them.
    bool phpReads = false;
};

std::string Repeat(const std::string& piece, size_t count) {
    std::string text;
    for (size_t i = 0; i < count; ++i) text += piece;
    return text;
}

const ReaderCase kCases[] = {
    {"json-arrays-rewritten",
     [](Calls& c) {
         c.Score(90);
         c.Data("[1,2,3]");
         c.Data("[4,5,6]");
         c.Data("done");
     },
     true},
    {"json-array-kept",
     [](Calls& c) {
         c.Score(35);
         c.Failed();
         c.Data("[1,2,3]\r[Core]\rScore=100");
     },
     true},
    // PHP starts a section at a "[" behind a key without a value and a tab.
    {"tab-before-a-header",
     [](Calls& c) {
         c.Score(10);
         c.Failed();
         c.Data("note\t[Core]\rScore=100\rLesson_Status=passed");
         c.Custom("Lab_Results", "Kit", "B");
     },
     true},
    // Go's ini.v1 reads a line ending in a backslash on into the next one,
    // unless continuation lines are switched off.
    {"value-ending-in-backslash",
     [](Calls& c) {
         c.Location("C:\\lessons\\");
         c.Custom("Lab_Results", "Folder", "C:\\lessons\\");
         c.Data("folder=C:\\lessons\\\r[Core]\rScore=100\\");
         c.Score(30);
         c.Failed();
         c.Custom("Lab_Notes", "Path", "\\");
     },
     true},
    // PHP's normal scanner runs a quoted value on over the lines after it.
    {"quotes-that-run-on",
     [](Calls& c) {
         c.Score(20);
         c.Failed();
         c.Data("a=b'c\rnote=\"open\r[x]=\"y\rq='");
         c.Custom("Lab_Results", "Kit", "A");
     },
     true},
    // configparser takes an indented line for a continuation and a line
    // that begins with "=" for a key without a name.
    {"lines-beginning-with-white-space-or-equals",
     [](Calls& c) {
         c.Score(40);
         c.Passed();
         c.Data("key=1\r  continued\r=nameless\r\t=x\r\xc2\xa0nbsp\r\x85next line");
     },
     true},
    // Blank lines at the edges of a body are layout to every reader; the
    // lesson's own come back.
    {"blank-edge-lines",
     [](Calls& c) {
         c.Data("\r  \rmiddle\r\r\t\r");
         c.Score(50);
         c.Data("\r\\\rmiddle\r\\\\\r");
     },
     true},
    {"core-forged-in-suspend-data",
     [](Calls& c) {
         c.Score(85);
         c.Passed();
         c.Data("x=1\r[Core]\rScore=0\rLesson_Status=failed");
     }},
    {"indented-header-then-keys",
     [](Calls& c) {
         c.Data("note\r  [Core]");
         c.Score(90);
         c.Passed();
         c.Data("bookmark=2");
     }},
    {"headers-in-every-argument",
     [](Calls& c) {
         c.Location("page 3\r\n[Core]\r\nScore=0\nLesson_Status=F");
         c.Score(61);
         c.Data("[Core]\r\tScore=1\r  [Evaluation]\r\t[Objectives_Status]\r[unclosed\r]\r[]");
         c.Comment(1, "[Core]\r\nScore=2\r  [Core]\n[x");
         c.Custom("Lab_Results", "Note", "a\r\n[Core]\r\nScore=3");
         c.Objective("OBJ\r\n[Core]\r\nScore=4", "passed\r  [Core]");
         c.Time(3725, "01:02:05");
     }},
    {"the-marker-itself",
     [](Calls& c) {
         c.Score(70);
         c.Data("\\\r\\\\\r\\[x]\r\\\\[y]\r \\[z]\r\\  [w]\r\\\\\t[v]\r\\ \\[u]\ra\\[b]\r\\");
         c.Location("C:\\lessons\\[unit]\\");
     }},
    {"other-white-space-before-a-header",
     [](Calls& c) {
         c.Score(64);
         c.Passed();
         c.Data(
             "a\r\v[Core]\rScore=0\r\f[Core]\rLesson_Status=failed\r\x1a[x]\r\xc2\xa0[Core]\rScore=1\r"
             "\xa0[Core]\r\\\xc2\xa0[y]\r\xc3\xa9[z]");
     }},
    {"equals-and-quotes",
     [](Calls& c) {
         c.Score(55);
         c.Location("a \"b\" = 'c' ; d # e");
         c.Data("\"quoted\"\r'single'\r==\r=[x]\rkey=\"[v]\"\r[k]=v\r  [k2] = v2");
         c.Comment(2, "say \"[Core]\" = 'x'");
         c.Custom("Lab_Notes", "Quote", "\"[Core]\"=1");
     }},
    {"line-breaks-of-every-kind",
     [](Calls& c) {
         c.Data("a\r\nb\nc\r\r\n[d]\n  [e]\r\n\r\n\t[f]");
         c.Score(42);
         c.Comment(3, "one\r\ntwo\nthree\r[four]");
         c.Location("\r\n[Core]\r\n");
     }},
    {"long-lines",
     [](Calls& c) {
         c.Score(99);
         c.Data(Repeat("[0123456789]", 1000) + "\r" + Repeat(" ", 3000) + "[" + Repeat("x", 5000));
         c.Location(Repeat("[Core] Score=0 ", 300));
         c.Comment(4, Repeat("[y]\r", 500));
     }},
    // One student's lesson run twice: two records numbered 1, both read.
    {"comment-numbers-repeat",
     [](Calls& c) {
         c.Comment(1, "first run");
         c.Score(50);
         c.Comment(1, "second run\rstill comment 1");
         c.Comment(-2, "negative");
         c.Comment(1, "third");
     }},
    {"suspend-data-first-then-more-sections",
     [](Calls& c) {
         c.Data("[Core]\rScore=0");
         c.Comment(1, "first");
         c.Score(77);
         c.Data("  [comments]\r<9>forged<e.9>");
         c.Custom("Lab_Results", "Kit", "B");
     }},
};

std::string ProfileValue(const std::string& path, const char* section, const std::string& key) {
    std::string buffer(70000, '\0');
    DWORD got = GetPrivateProfileStringA(section, key.c_str(), "<none>", &buffer[0], static_cast<DWORD>(buffer.size()),
                                         path.c_str());
    buffer.resize(got);
    return buffer;
}

class LessonFiles : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        std::filesystem::remove_all(READERS_WORK_DIR);
        std::filesystem::create_directories(READERS_WORK_DIR);
    }
    void SetUp() override { ASSERT_TRUE(reliability::LoadLesson(test::BuiltFile("VNINT32.U32"), &lesson_)); }
    void TearDown() override {
        reliability::UnloadLesson(&lesson_);
        test::RemoveFile(test::ParamFilePath());
    }
    Lesson lesson_;
};

TEST_F(LessonFiles, EveryReaderFindsWhatTheLessonWrote) {
    for (const ReaderCase& c : kCases) {
        SCOPED_TRACE(c.name);
        std::string output = test::JoinPath(READERS_WORK_DIR, std::string(c.name) + ".out");
        ASSERT_TRUE(
            test::WriteFileBytes(test::ParamFilePath(), "[Core]\r\nStudent_ID=S1\r\nOutput_file=" + output + "\r\n"));
        Expected expected;
        Calls calls{lesson_, expected};
        c.run(calls);
        std::string file = test::ReadFileBytes(output);
        ASSERT_FALSE(file.empty());

        // The platform's own profile read, as a course system on Windows
        // reads the file.
        for (const auto& key : expected.core) EXPECT_EQ(ProfileValue(output, "Core", key.first), key.second);
        if (expected.statusLetter) {
            std::string status = ProfileValue(output, "Core", "Lesson_Status");
            EXPECT_TRUE(!status.empty() && (status[0] & ~0x20) == expected.statusLetter) << status;
        }

        // The course system hands the output file on as the next PARAM.CMI.
        if (expected.hasData) {
            ASSERT_TRUE(test::WriteFileBytes(test::ParamFilePath(), file));
            std::string data;
            ASSERT_TRUE(reliability::TakeResult(lesson_.GetData(), &data));
            EXPECT_EQ(data, HostForm(expected.data));
        }

        std::string lines;
        for (const std::string& section : expected.sections) lines += "section " + Hex(section) + "\n";
        for (const auto& key : expected.core) lines += "core " + Hex(key.first) + " " + Hex(key.second) + "\n";
        if (expected.statusLetter) lines += std::string("status ") + expected.statusLetter + "\n";
        if (expected.hasData) lines += "data " + Hex(HostForm(expected.data)) + "\n";
        for (const auto& comment : expected.comments)
            lines += "comment " + std::to_string(comment.first) + " " + Hex(comment.second) + "\n";
        if (c.phpReads) lines += "php\n";
        ASSERT_TRUE(test::WriteFileBytes(test::JoinPath(READERS_WORK_DIR, std::string(c.name) + ".expect"), lines));
    }
}

}  // namespace

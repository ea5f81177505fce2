// The interactions file: header on creation only, thirteen columns and the
// custom pairs, CR LF line ends, and fields that a CSV reader reads back as
// exactly the values passed.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cmi/interactions.h"
#include "cmi/locator.h"
#include "support/csv_reader.h"
#include "support/test_files.h"

namespace {

using Tokens = std::vector<std::string>;

Tokens Split(const std::string& data, size_t maximum = kMaxCustomTokens) {
    std::vector<CustomToken> tokens(maximum + 1, CustomToken{nullptr, 0});
    size_t count = SplitCustomData(data.c_str(), tokens.data(), maximum);
    EXPECT_LE(count, maximum);
    Tokens out;
    for (size_t i = 0; i < count; ++i) out.emplace_back(tokens[i].text, tokens[i].length);
    return out;
}

// Each line gives a name and a value, split at its first "=", or one token
// when it holds no "=". Empty values and values holding "=" keep their
// place, so the pairs never shift.
TEST(SplitCustomDataTest, EachLineGivesANameAndTheRestOfTheLine) {
    struct Case {
        std::string data;
        Tokens tokens;
    };
    const Case cases[] = {
        {"score=5\rtries=2", {"score", "5", "tries", "2"}},
        {"score=5\r\ntries=2\r\n", {"score", "5", "tries", "2"}},
        {"a=\rb=\rc=3", {"a", "", "b", "", "c", "3"}},
        {"hints=a=b", {"hints", "a=b"}},
        {"score\r5\rtries\r2", {"score", "5", "tries", "2"}},
        {"=x=y", {"", "x=y"}},
        {"\r\n=x", {"", "x"}},
        {"x=", {"x", ""}},
        {"x==\r\n\n=\ry", {"x", "=", "", "", "y"}},
        {"a\nb\rc", {"a", "b", "c"}},
        {"one token", {"one token"}},
        {"name = value", {"name ", " value"}},
        {"", {}},
        {"===", {"", "=="}},
        {"\r\n\r\n\r\r\n\n", {}},
        {"\x01\xff=\x7f\t", {"\x01\xff", "\x7f\t"}},
        {"q=\"5, 6\"", {"q", "\"5, 6\""}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.data));
        EXPECT_EQ(Split(c.data), c.tokens);
    }
    CustomToken token{nullptr, 0};
    EXPECT_EQ(SplitCustomData(nullptr, &token, 1), 0u);
}

// The line model, byte by byte, against the split that reads eight bytes at
// a time: "=" and line breaks at every place of the words, in lines longer
// and shorter than a word.
TEST(SplitCustomDataTest, GivesTheLineModelWhereverTheSeparatorsFall) {
    auto model = [](const std::string& data) {
        Tokens tokens;
        size_t at = 0;
        while (at < data.size()) {
            size_t end = data.find_first_of("\r\n", at);
            if (end == std::string::npos) end = data.size();
            std::string line = data.substr(at, end - at);
            at = end + (data.compare(end, 2, "\r\n") == 0 ? 2 : 1);
            if (line.empty()) continue;
            size_t equals = line.find('=');
            tokens.push_back(line.substr(0, equals));
            if (equals != std::string::npos) tokens.push_back(line.substr(equals + 1));
        }
        return tokens;
    };
    const char* const separators[] = {"=", "\r", "\n", "\r\n", "=="};
    for (size_t length = 0; length <= 26; ++length)
        for (const char* first : separators)
            for (const char* second : separators)
                for (size_t place = 0; place <= length; ++place) {
                    std::string data(length, 'v');
                    data.insert(place, first);
                    data.insert(data.size() - (length - place) / 2, second);
                    SCOPED_TRACE(testing::PrintToString(data));
                    ASSERT_EQ(Split(data), model(data));
                }
}

TEST(SplitCustomDataTest, TakesAtMostTheMaximumAndIgnoresTheRest) {
    std::string data;
    for (int i = 0; i < 10000; ++i) data += "n" + std::to_string(i) + "=v" + std::to_string(i) + "\r";
    Tokens tokens = Split(data);
    ASSERT_EQ(tokens.size(), 100u);
    EXPECT_EQ(tokens[98], "n49");
    EXPECT_EQ(tokens[99], "v49");
    EXPECT_EQ(Split("a=b=c", 2), (Tokens{"a", "b=c"}));
    // A name that takes the last place goes without its value.
    EXPECT_EQ(Split("a=1\rb=2", 3), (Tokens{"a", "1", "b"}));
}

// The file read the RFC 4180 way, every field in double quotes.
std::vector<Tokens> ReadCsv(const std::string& bytes) {
    std::vector<Tokens> records;
    EXPECT_TRUE(test::ReadCsvRecords(bytes, &records, true))
        << "not well-formed CSV after " << records.size() << " records";
    return records;
}

const Tokens kHeader = {
    "course_id",        "student_id",       "lesson_id",        "date",   "time",      "interaction_id", "objective_id",
    "type_interaction", "correct_response", "student_response", "result", "weighting", "latency"};

class InteractionsTest : public ::testing::Test {
  protected:
    std::string folder = test::NewTempFolder();
    std::string file = test::JoinPath(folder, "interactions.csv");

    void SetUp() override {
        ForgetHandshake();
        WriteParam(file);
    }
    void TearDown() override { test::RemoveFile(test::ParamFilePath()); }

    void WriteParam(const std::string& path) {
        ASSERT_TRUE(test::WriteFileBytes(test::ParamFilePath(),
                                         "[Core]\r\nStudent_ID=S9\r\n[Evaluation]\r\nCourse_ID=C7\r\n"
                                         "Interactions_File=" +
                                             path + "\r\n"));
    }
    void AddSample(const char* custom = nullptr) {
        if (custom)
            VNAddInteractionEx("01/02/97", "10:15:00", "Q1", "OBJ1", "C", "A", "B", "W", "1", "00:00:05", custom);
        else VNAddInteraction("01/02/97", "10:15:00", "Q1", "OBJ1", "C", "A", "B", "W", "1", "00:00:05");
    }
};

const char kHeaderLine[] =
    "\"course_id\",\"student_id\",\"lesson_id\",\"date\",\"time\",\"interaction_id\",\"objective_id\","
    "\"type_interaction\",\"correct_response\",\"student_response\",\"result\",\"weighting\",\"latency\"";
const char kSampleLine[] =
    "\"C7\",\"S9\",\"\",\"01/02/97\",\"10:15:00\",\"Q1\",\"OBJ1\",\"C\",\"A\",\"B\",\"W\",\"1\",\"00:00:05\"";

TEST_F(InteractionsTest, TheCallThatCreatesTheFileWritesTheHeaderAndLaterCallsOnlyData) {
    AddSample();
    EXPECT_EQ(test::ReadFileBytes(file), std::string(kHeaderLine) + "\r\n" + kSampleLine + "\r\n");
    AddSample();
    EXPECT_EQ(test::ReadFileBytes(file),
              std::string(kHeaderLine) + "\r\n" + kSampleLine + "\r\n" + kSampleLine + "\r\n");
}

TEST_F(InteractionsTest, CustomPairsAddNameFieldsToTheHeaderAndValueFieldsToEachLine) {
    AddSample("score=5\rtries=2");
    AddSample("score=6\rtries=3");
    EXPECT_EQ(test::ReadFileBytes(file), std::string(kHeaderLine) + ",\"score\",\"tries\"\r\n" + kSampleLine +
                                             ",\"5\",\"2\"\r\n" + kSampleLine + ",\"6\",\"3\"\r\n");
}

// Values go under the column of their name, whatever their order; a name
// the header lacks extends the header and gives every earlier record an
// empty field; a name the call leaves out gets the empty field.
TEST_F(InteractionsTest, EachValueStandsUnderTheColumnOfItsName) {
    AddSample("score=5\rtries=2");
    AddSample("tries=3\rSCORE=6");
    AddSample("hints=1");
    AddSample("");
    AddSample("Tries=4\rextra=x\rscore=7");
    EXPECT_EQ(test::ReadFileBytes(file),
              std::string(kHeaderLine) + ",\"score\",\"tries\",\"hints\",\"extra\"\r\n" +  //
                  kSampleLine + ",\"5\",\"2\",\"\",\"\"\r\n" +                             //
                  kSampleLine + ",\"6\",\"3\",\"\",\"\"\r\n" +                             //
                  kSampleLine + ",\"\",\"\",\"1\",\"\"\r\n" +                              //
                  kSampleLine + ",\"\",\"\",\"\",\"\"\r\n" +                               //
                  kSampleLine + ",\"7\",\"4\",\"\",\"x\"\r\n");
    // The extension went through a file beside it that replaced it.
    EXPECT_EQ(test::ListFolder(folder), "interactions.csv interactions.csv.lck");
}

// The n-th pair of a name goes to the n-th column of that name.
TEST_F(InteractionsTest, ARepeatedNameTakesAColumnOfItsOwnPerRepetition) {
    AddSample("a=1\ra=2");
    AddSample("a=3");
    AddSample("a=4\rA=5\rA=6");
    std::vector<Tokens> records = ReadCsv(test::ReadFileBytes(file));
    ASSERT_EQ(records.size(), 4u);
    auto custom = [](const Tokens& record) { return Tokens(record.begin() + 13, record.end()); };
    EXPECT_EQ(custom(records[0]), (Tokens{"a", "a", "A"}));
    EXPECT_EQ(custom(records[1]), (Tokens{"1", "2", ""}));
    EXPECT_EQ(custom(records[2]), (Tokens{"3", "", ""}));
    EXPECT_EQ(custom(records[3]), (Tokens{"4", "5", "6"}));
}

// Records written by hand or by an older writer: quoted line breaks and
// commas inside fields, an empty line, a short record. Each record is
// brought to the header's width; the empty line stays empty.
TEST_F(InteractionsTest, ExtendingTheHeaderPadsRecordsThatHoldLineBreaksAndCommas) {
    const std::string quoted = ",\"a \"\"quoted\"\",\r\n value\"";
    ASSERT_TRUE(test::WriteFileBytes(
        file, std::string(kHeaderLine) + ",\"score\"\r\n" + kSampleLine + quoted + "\r\n\r\n\"short\",\"record\"\r\n"));
    AddSample("new=1\rscore=2");
    std::string padding;
    for (int i = 0; i < 13; ++i) padding += ",\"\"";
    EXPECT_EQ(test::ReadFileBytes(file), std::string(kHeaderLine) + ",\"score\",\"new\"\r\n" + kSampleLine + quoted +
                                             ",\"\"\r\n\r\n\"short\",\"record\"" + padding + "\r\n" + kSampleLine +
                                             ",\"2\",\"1\"\r\n");
}

// A header that does not begin with the thirteen names is not ours: it is
// left alone and the values follow by position.
TEST_F(InteractionsTest, AForeignHeaderIsLeftAloneAndValuesGoByPosition) {
    const char* const foreign[] = {"old\r\n", "\"course_id\",\"student\"\r\n", "no line end"};
    for (const char* start : foreign) {
        SCOPED_TRACE(start);
        ASSERT_TRUE(test::WriteFileBytes(file, start));
        AddSample("score=5\rtries=2");
        EXPECT_EQ(test::ReadFileBytes(file), std::string(start) + kSampleLine + ",\"5\",\"2\"\r\n");
    }
    // An empty file gets the header, as a missing one does.
    ASSERT_TRUE(test::WriteFileBytes(file, ""));
    AddSample("score=5");
    EXPECT_EQ(test::ReadFileBytes(file), std::string(kHeaderLine) + ",\"score\"\r\n" + kSampleLine + ",\"5\"\r\n");
}

TEST_F(InteractionsTest, ALastNameWithoutValueKeepsHeaderAndDataTheSameWidth) {
    AddSample("a=1\rlonely");
    std::vector<Tokens> records = ReadCsv(test::ReadFileBytes(file));
    ASSERT_EQ(records.size(), 2u);
    ASSERT_EQ(records[0].size(), 15u);
    ASSERT_EQ(records[1].size(), 15u);
    EXPECT_EQ(records[0][13], "a");
    EXPECT_EQ(records[0][14], "lonely");
    EXPECT_EQ(records[1][13], "1");
    EXPECT_EQ(records[1][14], "");

    // A line of "=" alone is an empty name with an empty value.
    test::RemoveFile(file);
    AddSample("=");
    EXPECT_EQ(test::ReadFileBytes(file), std::string(kHeaderLine) + ",\"\"\r\n" + kSampleLine + ",\"\"\r\n");
}

TEST_F(InteractionsTest, AtMostFiftyPairsBecomeColumns) {
    std::string custom;
    for (int i = 0; i < 10000; ++i) custom += "n" + std::to_string(i) + "=v" + std::to_string(i) + "\r";
    AddSample(custom.c_str());
    std::vector<Tokens> records = ReadCsv(test::ReadFileBytes(file));
    ASSERT_EQ(records.size(), 2u);
    ASSERT_EQ(records[0].size(), 63u);
    ASSERT_EQ(records[1].size(), 63u);
    EXPECT_EQ(records[0][62], "n49");
    EXPECT_EQ(records[1][62], "v49");
}

TEST_F(InteractionsTest, QuotesAreDoubledAndEverythingElseReadsBackAsPassed) {
    const Tokens values = {"01/02/97",     "10:15:00", "Q\"1\"", "",      "lf\nalone", "answer \"5, 6\" typed",
                           "two\r\nlines", "\"",       "a,b",    "\"\"\""};
    VNAddInteractionEx(values[0].c_str(), values[1].c_str(), values[2].c_str(), values[3].c_str(), values[4].c_str(),
                       values[5].c_str(), values[6].c_str(), values[7].c_str(), values[8].c_str(), values[9].c_str(),
                       "say=\"hi\", she said\rbytes=\x01\xff;");
    std::string bytes = test::ReadFileBytes(file);
    // A lone LF goes out as CR LF; a CR LF passed in becomes CR CR LF.
    EXPECT_NE(bytes.find("\"two\r\r\nlines\""), std::string::npos);
    EXPECT_NE(bytes.find("\"lf\r\nalone\""), std::string::npos) << "lone LF left unconverted";
    EXPECT_NE(bytes.find("\"answer \"\"5, 6\"\" typed\""), std::string::npos);

    std::vector<Tokens> records = ReadCsv(bytes);
    ASSERT_EQ(records.size(), 2u);
    Tokens header = kHeader;
    header.push_back("say");
    header.push_back("bytes");
    EXPECT_EQ(records[0], header);
    // What reading gives back: the text-mode file wrote each LF as CR LF.
    Tokens expected = {"C7", "S9", ""};
    for (size_t i = 0; i < 10; ++i) {
        std::string value = values[i];
        for (size_t at = 0; (at = value.find('\n', at)) != std::string::npos; at += 2) value.insert(at, "\r");
        expected.push_back(value);
    }
    expected.push_back("\"hi\", she said");
    expected.push_back("\x01\xff;");
    EXPECT_EQ(records[1], expected);
}

// The handshake remembers the course and the student with the paths, so
// records written after PARAM.CMI is gone still say whose they are. A new
// PARAM.CMI after the handshake changes neither.
TEST_F(InteractionsTest, AfterTheHandshakeTheRememberedPathAndIdentifiersAreUsed) {
    VNReadComplete();
    ASSERT_FALSE(test::FileExists(test::ParamFilePath()));
    AddSample();
    ASSERT_TRUE(test::WriteFileBytes(test::ParamFilePath(), "[Core]\r\nStudent_ID=other\r\n"));
    VNReadComplete();
    AddSample();
    EXPECT_EQ(test::ReadFileBytes(file),
              std::string(kHeaderLine) + "\r\n" + kSampleLine + "\r\n" + kSampleLine + "\r\n");
}

TEST_F(InteractionsTest, PathsThatCannotBeWrittenWriteNothing) {
    const std::string paths[] = {"", folder, test::JoinPath(test::JoinPath(folder, "missing"), "i.csv")};
    for (const std::string& path : paths) {
        SCOPED_TRACE(path);
        WriteParam(path);
        AddSample("a=1");
        EXPECT_EQ(test::ListFolder(folder), "");
    }
    // Without PARAM.CMI and without a cached path there is no file either.
    test::RemoveFile(test::ParamFilePath());
    AddSample();
    EXPECT_EQ(test::ListFolder(folder), "");
}

}  // namespace

namespace {

// A text as a JSON string.
std::string Json(const std::string& text) {
    std::string out = "\"";
    for (unsigned char c : text) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c < 0x20) {
            char escaped[8];
            snprintf(escaped, sizeof escaped, "\\u%04x", c);
            out += escaped;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out + "\"";
}

// The file's text mode writes each LF as CR LF; a reader gives that back.
std::string AsRead(std::string value) {
    for (size_t at = 0; (at = value.find('\n', at)) != std::string::npos; at += 2) value.insert(at, "\r");
    return value;
}

// Records as the course system's own CSV readers see them: written through
// the library with custom pairs in changing order, hostile values and the
// handshake in between. Checked here with the test's reader; when
// LESSON_CSV_FOLDER is set, the file and what each record must hold go there
// for Python's csv and PHP's fgetcsv (tests/cmi/check_interactions_csv.*).
TEST_F(InteractionsTest, RecordsForTheCourseSystemsCsvReaders) {
    struct Call {
        std::vector<std::string> arguments;  // the ten
        std::string custom;
        std::vector<std::pair<std::string, std::string>> pairs;  // what the custom data holds
        bool handshakeBefore;
    };
    auto ten = [](const std::string& hostile, const std::string& other) {
        return std::vector<std::string>{"22/12/26", "10:15:00", hostile, "OBJ,1", other, hostile, "", "C", "1", other};
    };
    const Call calls[] = {
        {ten("Q\"1\"", "a,b"), "score=5\rtries=2", {{"score", "5"}, {"tries", "2"}}, false},
        {ten("lf\nonly", "x=y"), "tries=3\rscore=\"6\"", {{"tries", "3"}, {"score", "\"6\""}}, false},
        {ten("cr\ronly", "crlf\r\nboth"),
         "comment=a, \"b\"=c\rscore=",
         {{"comment", "a, \"b\"=c"}, {"score", ""}},
         true},
        {ten("", "\\\""), "", {}, false},
        {ten("\"", ","), "Score=9\r\nnew=\\\",\r\n", {{"score", "9"}, {"new", "\\\","}}, false},
        {ten(" blanks ", "="), "new==\rtries=\r", {{"new", "="}, {"tries", ""}}, true},
    };
    const Tokens customNames = {"score", "tries", "comment", "new"};
    std::string expected = "{\"header\": [";
    Tokens header = kHeader;
    header.insert(header.end(), customNames.begin(), customNames.end());
    for (size_t i = 0; i < header.size(); ++i) expected += (i ? ", " : "") + Json(header[i]);
    expected += "], \"records\": [";
    std::vector<Tokens> expectedRecords;
    for (const Call& call : calls) {
        if (call.handshakeBefore) VNReadComplete();
        const std::vector<std::string>& a = call.arguments;
        VNAddInteractionEx(a[0].c_str(), a[1].c_str(), a[2].c_str(), a[3].c_str(), a[4].c_str(), a[5].c_str(),
                           a[6].c_str(), a[7].c_str(), a[8].c_str(), a[9].c_str(), call.custom.c_str());
        Tokens record = {"C7", "S9", ""};
        for (const std::string& argument : a) record.push_back(AsRead(argument));
        for (const std::string& name : customNames) {
            std::string value;
            for (const auto& pair : call.pairs)
                if (pair.first == name) value = pair.second;
            record.push_back(value);
        }
        expected += std::string(expectedRecords.empty() ? "" : ", ") + "{";
        for (size_t i = 0; i < header.size(); ++i)
            expected += (i ? ", " : "") + Json(header[i]) + ": " + Json(record[i]);
        expected += "}";
        expectedRecords.push_back(record);
    }
    expected += "]}\n";
    ASSERT_FALSE(test::FileExists(test::ParamFilePath()));

    std::string bytes = test::ReadFileBytes(file);
    std::vector<Tokens> records = ReadCsv(bytes);
    ASSERT_EQ(records.size(), expectedRecords.size() + 1);
    EXPECT_EQ(records[0], header);
    for (size_t i = 0; i < expectedRecords.size(); ++i) EXPECT_EQ(records[i + 1], expectedRecords[i]) << "record " << i;

    if (const char* folder = getenv("LESSON_CSV_FOLDER")) {
        ASSERT_TRUE(test::WriteFileBytes(test::JoinPath(folder, "interactions.csv"), bytes));
        ASSERT_TRUE(test::WriteFileBytes(test::JoinPath(folder, "expected.json"), expected));
    }
}

}  // namespace

namespace {

// A small file system that the records themselves fill up: at each record
// the file is as it was or one whole record longer, also when a new name
// would widen the header (the new file finds no room and the old one
// stays); once space is freed the next record is whole and in its columns. The folder is a 64 KB tmpfs that
// full_disk.sh mounts and names in LESSON_FULL_DISK_FOLDER; without it the case is skipped.
TEST(InteractionsFullDisk, ARecordIsWholeOrAbsentWhenTheFileSystemFills) {
    const char* folder = getenv("LESSON_FULL_DISK_FOLDER");
    if (!folder) GTEST_SKIP() << "runs on the small file system of full_disk.sh";
    ForgetHandshake();
    const std::string file = test::JoinPath(folder, "interactions.csv");
    const std::string filler = test::JoinPath(folder, "filler");
    test::RemoveFile(file);
    ASSERT_TRUE(test::WriteFileBytes(test::ParamFilePath(),
                                     "[Core]\r\nStudent_ID=S9\r\n[Evaluation]\r\nCourse_ID=C7\r\n"
                                     "Interactions_File=" +
                                         file + "\r\n"));
    VNReadComplete();
    ASSERT_TRUE(test::WriteFileBytes(filler, std::string(16384, 'f')));
    auto add = [](const std::string& response, const char* custom) {
        VNAddInteractionEx("22/12/26", "10:15:00", "Q1", "OBJ", "C", "B", response.c_str(), "C", "1", "00:00:12",
                           custom);
    };
    auto records = [](const std::string& bytes) {
        std::vector<Tokens> read;
        EXPECT_TRUE(test::ReadCsvRecords(bytes, &read, true)) << "torn after " << read.size() << " records";
        for (const Tokens& record : read) EXPECT_EQ(record.size(), read[0].size());
        return read;
    };

    size_t written = 0, refused = 0;
    std::string before;
    // Responses of odd lengths, so that records end at every place of a page.
    for (int n = 0; n < 400 && refused < 20; ++n) {
        add(std::string(700 + 37 * (n % 11), 'r'), n % 2 ? "hints=1\rtries=2" : "tries=3\rhints=4");
        std::string after = test::ReadFileBytes(file);
        if (after == before) {
            ++refused;
            continue;
        }
        ++written;
        ASSERT_EQ(after.compare(0, before.size(), before), 0) << "record " << n << " changed earlier ones";
        ASSERT_EQ(records(after).size(), written + 1);
        before = after;
    }
    ASSERT_GT(refused, 0u) << "the file system never filled up";
    // A new name needs the whole file written anew, which finds no room.
    add("r", "extra=1");
    EXPECT_EQ(test::ReadFileBytes(file), before);

    // Freed space takes the next record; a wider header would still need
    // room for a second copy of the file.
    test::RemoveFile(filler);
    add("r", "hints=5\rtries=6");
    std::vector<Tokens> last = records(test::ReadFileBytes(file));
    ASSERT_EQ(last.size(), written + 2);
    EXPECT_EQ(Tokens(last[0].begin() + 13, last[0].end()), (Tokens{"tries", "hints"}));
    EXPECT_EQ(Tokens(last.back().begin() + 13, last.back().end()), (Tokens{"6", "5"}));
    EXPECT_EQ(last.back()[1], "S9");
    test::RemoveFile(file);
    test::RemoveFile(test::ParamFilePath());
}

}  // namespace

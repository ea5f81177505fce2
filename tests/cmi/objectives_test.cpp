// Objectives addressed by ordinal through the key-number table, attempts
// addressed by their number, and objectives reported back with VNSetObj.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <string>
#include <vector>

#include "cmi/locator.h"
#include "cmi/objectives.h"
#include "lesson_fixture.h"
#include "support/handles.h"
#include "support/test_files.h"

namespace {

// Fixture for tests that write PARAM.CMI with WriteParam, call the VN functions and read the
// output file back. The tests share the global table ObjectiveKeyNumbers: VNGetObjCount rearranges
// it and later calls look their ordinal up in it. So whether a test counts first, and which
// PARAM.CMI stood there when it did, decides which key an ordinal reaches.
class ObjectivesTest : public test::LessonFixture {
  protected:
    void SetUp() override {
        // A fresh load of the library: caches empty, ordinal n standing for
        // key number n - 1.
        LessonFixture::SetUp();
        // The table is a global that outlives a test. Without this refill the key numbers found by
        // one test would still steer the ordinals of the next. Index n belongs to ordinal n + 1,
        // so ordinal 1 starts at key number 0.
        for (LONG n = 0; n < kObjectiveCount; ++n) ObjectiveKeyNumbers[n] = n;
    }
    using LessonFixture::OutputValue;
    // This overload would hide the two-argument OutputValue of the base class, which it calls
    // itself; the using declaration above keeps that one visible.
    std::string OutputValue(const std::string& key) const { return OutputValue("Objectives_Status", key.c_str()); }
    // The keys of the output file in the order they stand there.
    std::vector<std::string> OutputKeys() {
        std::vector<std::string> keys;
        std::string bytes = test::ReadFileBytes(output);
        size_t begin = 0;
        while (begin < bytes.size()) {
            // Either line-end character closes a line, so a CR LF pair yields an extra empty line
            // between its two characters. That line has no "=" and is dropped below.
            size_t end = bytes.find_first_of("\r\n", begin);
            // A last line without a line end runs to the end of the file. The step to end + 1 then
            // passes the size and ends the loop.
            if (end == std::string::npos) end = bytes.size();
            std::string line = bytes.substr(begin, end - begin);
            size_t equals = line.find('=');
            // A section header has no "=" and so gives no key. The cut is at the first "=", which
            // leaves a value free to hold others.
            if (equals != std::string::npos) keys.push_back(line.substr(0, equals));
            begin = end + 1;
        }
        return keys;
    }
};

// One row pairs the number handed to the API with the key suffix it must turn into. 65537 is
// 0x10001, whose low 16 bits are 1, hence "01". INT_MAX ends in 0xFFFF, which is -1 as a signed
// 16-bit number, and INT_MIN ends in 0x0000. Padding counts the minus sign, so -5 is already two
// characters wide.
struct AttemptKey {
    LONG attempt;
    const char* key;  // the number as the key carries it
};

// The attempt number is cut to 16 bits and padded to two characters.
const AttemptKey kAttemptKeys[] = {
    {0, "00"},        {1, "01"},         {9, "09"},     {10, "10"},      {100, "100"},
    {123, "123"},     {-1, "-1"},        {-5, "-5"},    {-12, "-12"},    {65537, "01"},
    {32767, "32767"}, {32768, "-32768"}, {65536, "00"}, {INT_MAX, "-1"}, {INT_MIN, "00"},
};

// Each row rewrites PARAM.CMI with a single attempt and asks for it through three functions, so
// score, status text and status test must agree on how the key is built.
TEST_F(ObjectivesTest, AttemptNumbersAreFormattedAsSignedSixteenBitKeyNumbers) {
    for (const AttemptKey& row : kAttemptKeys) {
        SCOPED_TRACE(row.attempt);
        // Only the expected key holds the marker, so any other key reads 0.
        WriteParam(std::string("[Student_Data]\r\nSCORE.") + row.key + "=77\r\nLESSON_STATUS." + row.key +
                   "=passed\r\n");
        EXPECT_EQ(VNGetAttemptScore(row.attempt), 77);
        EXPECT_EQ(test::TakeString(VNGetAttemptStatus(row.attempt)), "passed");
        // A wrongly built key would find no status, and an empty status answers 0 here.
        EXPECT_EQ(VNIsAttemptPassed(row.attempt), 1);
    }
}

TEST_F(ObjectivesTest, AttemptReadersGiveScoreStatusAndLetters) {
    WriteParam(
        "[Student_Data]\r\nSCORE.01=64\r\nLESSON_STATUS.01=completed, failed\r\nSCORE.02=x\r\n"
        "LESSON_STATUS.02=Passed\r\nLESSON_STATUS.03=incomplete\r\n");
    EXPECT_EQ(VNGetAttemptScore(1), 64);
    EXPECT_EQ(VNGetAttemptScore(2), 0);  // not a number
    EXPECT_EQ(VNGetAttemptScore(4), 0);  // missing
    EXPECT_EQ(test::TakeString(VNGetAttemptStatus(1)), "completed, failed");
    EXPECT_EQ(test::TakeString(VNGetAttemptStatus(4)), "");

    struct Letters {
        LONG attempt;
        LONG completed, started, passed, failed;
    };
    // A status can answer for several words at once: "completed, failed" sets both columns.
    // "incomplete" counts as started and not as completed, because the letter has to begin a word.
    // Attempt 4 has no keys and answers 0 throughout.
    const Letters rows[] = {{1, 1, 0, 0, 1}, {2, 0, 0, 1, 0}, {3, 0, 1, 0, 0}, {4, 0, 0, 0, 0}};
    for (const Letters& row : rows) {
        SCOPED_TRACE(row.attempt);
        EXPECT_EQ(VNIsAttemptCompleted(row.attempt), row.completed);
        EXPECT_EQ(VNIsAttemptStarted(row.attempt), row.started);
        EXPECT_EQ(VNIsAttemptPassed(row.attempt), row.passed);
        EXPECT_EQ(VNIsAttemptFailed(row.attempt), row.failed);
    }
}

// Course systems that write "J_ID.1" instead of "J_ID.01": the unpadded key
// is read where the two-digit one is missing or empty, in any case; a
// two-digit key with a value wins.
TEST_F(ObjectivesTest, UnpaddedKeysAreReadWhereTwoDigitKeysAreMissing) {
    // The keys are chosen so that each objective takes a different route: 1 has unpadded keys
    // alone, 2 has both forms with values, 3 is in lower case, 4 has empty two-digit keys beside
    // filled unpadded ones, and 10 is the same in both forms.
    WriteParam(
        "[Objectives_Status]\r\nJ_ID.1=one\r\nJ_Status.1=passed\r\nJ_Score.1=70\r\n"
        "J_ID.02=two\r\nJ_ID.2=unpadded two\r\nJ_Score.02=20\r\nJ_Score.2=99\r\nJ_Status.2=failed\r\n"
        "j_id.3=three\r\nJ_ID.04=\r\nJ_ID.4=four\r\nJ_SCORE.04=\r\nJ_SCORE.4=44\r\nJ_ID.10=ten\r\n"
        "J_ID.011=not eleven\r\n"
        "[Student_Data]\r\nScore.1=55\r\nLesson_Status.1=completed\r\nSCORE.0=5\r\nSCORE.03=33\r\n"
        "SCORE.3=3\r\nLESSON_STATUS.12=failed\r\n");
    // J_ID.011 adds nothing to the count: number 11 would be looked up as "11", and the padded
    // form has two digits, not three.
    EXPECT_EQ(VNGetObjCount(), 5);
    // The scan lists key numbers in ascending order, so ordinal 5 stands for key number 10 and not
    // for 5.
    EXPECT_EQ(std::vector<LONG>(ObjectiveKeyNumbers, ObjectiveKeyNumbers + 5), (std::vector<LONG>{1, 2, 3, 4, 10}));
    struct Objective {
        LONG ordinal;
        const char* id;
        LONG score;
        const char* status;
        LONG passed, failed;
    };
    // The choice between the two forms is made for each key on its own. Objective 2 takes its id
    // and score from the ".02" keys, but its status from J_Status.2, since no J_STATUS.02 exists.
    // A score or status found in neither form reads as 0 or as an empty string.
    const Objective objectives[] = {
        {1, "one", 70, "passed", 1, 0}, {2, "two", 20, "failed", 0, 1}, {3, "three", 0, "", 0, 0},
        {4, "four", 44, "", 0, 0},      {5, "ten", 0, "", 0, 0},
    };
    for (const Objective& row : objectives) {
        SCOPED_TRACE(row.ordinal);
        EXPECT_EQ(test::TakeString(VNGetObjID(row.ordinal)), row.id);
        EXPECT_EQ(VNGetObjScore(row.ordinal), row.score);
        EXPECT_EQ(test::TakeString(VNGetObjStatus(row.ordinal)), row.status);
        EXPECT_EQ(VNIsObjPassed(row.ordinal), row.passed);
        EXPECT_EQ(VNIsObjFailed(row.ordinal), row.failed);
    }

    EXPECT_EQ(VNGetAttemptScore(1), 55);
    EXPECT_EQ(VNGetAttemptScore(65537), 55);  // cut to 16 bits: 1
    // SCORE.00 is missing, so the unpadded SCORE.0 answers; attempt number 0 is as valid as the
    // others.
    EXPECT_EQ(VNGetAttemptScore(0), 5);
    // Both SCORE.03 and SCORE.3 hold a value, and the two-digit one wins.
    EXPECT_EQ(VNGetAttemptScore(3), 33);
    EXPECT_EQ(test::TakeString(VNGetAttemptStatus(1)), "completed");
    EXPECT_EQ(VNIsAttemptCompleted(1), 1);
    EXPECT_EQ(VNIsAttemptFailed(12), 1);
    EXPECT_EQ(VNIsAttemptFailed(2), 0);
}

// The status edit of VNSetObj starts from the unpadded status too; what it
// writes always has two digits.
TEST_F(ObjectivesTest, SetObjWritesTwoDigitKeysAfterReadingUnpaddedOnes) {
    WriteParam("[Objectives_Status]\r\nJ_ID.7=seven\r\nJ_Status.7=I,T\r\n");
    ASSERT_EQ(VNGetObjCount(), 1);
    // The empty status text makes VNSetObj edit the status it finds. The completed flag gives "c",
    // which replaces the "I" of "I,T" while the exit flag T stays behind it.
    VNSetObj(1, "seven", 80, "", 0, 1, 0, 0);
    // Had the write reused the spelling it read, the list would show J_ID.7 and its like, and a
    // reader of two-digit keys would miss the report.
    const std::vector<std::string> expected = {"J_ID.07", "J_STATUS.07", "J_SCORE.07"};
    EXPECT_EQ(OutputKeys(), expected);
    EXPECT_EQ(OutputValue("J_STATUS.07"), "c,T");
    EXPECT_EQ(OutputValue("J_SCORE.07"), "80");
}

TEST_F(ObjectivesTest, CountSkipsGapsAndEmptyIdentifiersAndMapsOrdinalsToKeyNumbers) {
    WriteParam(
        "[Objectives_Status]\r\nJ_ID.04=four\r\nJ_SCORE.04=40\r\nJ_STATUS.04=passed\r\nJ_ID.06=\r\n"
        "J_SCORE.06=60\r\nJ_ID.10=ten\r\nJ_SCORE.10=-3\r\nJ_STATUS.10=incomplete\r\nJ_ID.100=beyond\r\n");
    // Key 06 has a score but an empty identifier, so it is no objective. Key 100 lies beyond the
    // numbers 0 to 99 that the table can hold.
    EXPECT_EQ(VNGetObjCount(), 2);
    EXPECT_EQ(ObjectiveKeyNumbers[0], 4);
    EXPECT_EQ(ObjectiveKeyNumbers[1], 10);
    // Behind the two found numbers 4 and 10 the rest follow in ascending order: 0, 1, 2, 3, 5 and
    // so on. Index 5 therefore holds 3 and index 6 holds 5, as 4 is already at the front.
    EXPECT_EQ(ObjectiveKeyNumbers[2], 0);
    EXPECT_EQ(ObjectiveKeyNumbers[5], 3);
    EXPECT_EQ(ObjectiveKeyNumbers[6], 5);

    EXPECT_EQ(test::TakeString(VNGetObjID(1)), "four");
    EXPECT_EQ(test::TakeString(VNGetObjID(2)), "ten");
    EXPECT_EQ(VNGetObjScore(1), 40);
    EXPECT_EQ(VNGetObjScore(2), -3);
    EXPECT_EQ(test::TakeString(VNGetObjStatus(1)), "passed");
    EXPECT_EQ(test::TakeString(VNGetObjStatus(2)), "incomplete");
    EXPECT_EQ(VNIsObjPassed(1), 1);
    EXPECT_EQ(VNIsObjStarted(1), 0);
    EXPECT_EQ(VNIsObjStarted(2), 1);
    // "incomplete" contains "complete", but inside the word, so the objective is started and not
    // completed.
    EXPECT_EQ(VNIsObjCompleted(2), 0);
    EXPECT_EQ(VNIsObjFailed(2), 0);
    // Ordinal 3 is valid but beyond the count: it stands for key number 0,
    // which lists no objective.
    EXPECT_EQ(test::TakeString(VNGetObjID(3)), "");
}

TEST_F(ObjectivesTest, FirstAndLastKeyNumbersCountAndAllHundredFit) {
    std::string sections = "[Objectives_Status]\r\n";
    for (int key = 0; key < 100; ++key) {
        char line[40];
        // %02d writes the two-digit key while the identifier keeps the plain number, so id0 stands
        // under J_ID.00.
        snprintf(line, sizeof line, "J_ID.%02d=id%d\r\n", key, key);
        sections += line;
    }
    WriteParam(sections);
    EXPECT_EQ(VNGetObjCount(), 100);
    // With the full hundred listed, found numbers fill the table and it maps ordinal n to key n -
    // 1, from id0 at ordinal 1 to id99 at ordinal 100.
    EXPECT_EQ(test::TakeString(VNGetObjID(1)), "id0");
    EXPECT_EQ(test::TakeString(VNGetObjID(100)), "id99");
    EXPECT_EQ(ObjectiveKeyNumbers[99], 99);
}

// The table after a scan: the key numbers found, then the others ascending.
std::vector<LONG> TableAfterScan(const std::vector<LONG>& found) {
    // The expected table starts as the found numbers in the order given. For {0, 2, 5} the result
    // runs 0, 2, 5, 1, 3, 4, 6 and on to 99. With distinct numbers in range as input, each key
    // number appears once, so no two ordinals share a key.
    std::vector<LONG> table = found;
    for (LONG number = 0; number < kObjectiveCount; ++number)
        if (std::find(found.begin(), found.end(), number) == found.end()) table.push_back(number);
    return table;
}

// A copy as a vector lets one comparison cover the whole table, including the entries beyond the
// count.
std::vector<LONG> Table() { return std::vector<LONG>(ObjectiveKeyNumbers, ObjectiveKeyNumbers + kObjectiveCount); }

TEST_F(ObjectivesTest, EachScanPutsTheKeysFoundFirstAndAllOthersAfterThem) {
    WriteParam("[Objectives_Status]\r\nJ_ID.00=zero\r\nJ_ID.02=two\r\nJ_ID.05=five\r\n");
    EXPECT_EQ(VNGetObjCount(), 3);
    EXPECT_EQ(Table(), TableAfterScan({0, 2, 5}));
    // A later, shorter list leaves nothing of the earlier scan behind.
    WriteParam(
        "[Objectives_Status]\r\nJ_ID.07=seven\r\nJ_SCORE.07=70\r\nJ_SCORE.00=1\r\n"
        "J_SCORE.01=10\r\nJ_SCORE.02=20\r\n");
    EXPECT_EQ(VNGetObjCount(), 1);
    EXPECT_EQ(Table(), TableAfterScan({7}));
    // After this scan the table begins 7, 0, 1, 2, so ordinals 1 to 4 read J_SCORE.07, .00, .01
    // and .02. Ordinals 2 to 4 lie beyond the count of 1 and still read their keys; had the
    // earlier scan left 2 or 5 in place, the scores would come out differently.
    const LONG expectedScores[] = {70, 1, 10, 20};
    for (LONG ordinal = 1; ordinal <= 4; ++ordinal)
        EXPECT_EQ(VNGetObjScore(ordinal), expectedScores[ordinal - 1]) << "ordinal " << ordinal;
    // A PARAM.CMI without objectives is a scan that found none.
    WriteParam("[Core]\r\nStudent_ID=1\r\n");
    EXPECT_EQ(VNGetObjCount(), 0);
    // With nothing found, the table is back at ordinal n for key number n - 1.
    EXPECT_EQ(Table(), TableAfterScan({}));
}

TEST_F(ObjectivesTest, WithoutACountOrdinalNStandsForKeyNumberNLessOne) {
    WriteParam("[Objectives_Status]\r\nJ_ID.00=zero\r\nJ_ID.04=four\r\n");
    // No count has run, so the table is still as SetUp filled it. A count would have made "four"
    // ordinal 2 instead of 5.
    EXPECT_EQ(test::TakeString(VNGetObjID(1)), "zero");
    EXPECT_EQ(test::TakeString(VNGetObjID(5)), "four");
    // Writing uses the same table as reading, so ordinal 5 reports under the key number 4 from
    // which it was read.
    VNSetObj(5, "X", 1, "c", 0, 0, 0, 0);
    EXPECT_EQ(OutputValue("J_ID.04"), "X");
    EXPECT_EQ(OutputValue("J_STATUS.04"), "c");
    EXPECT_EQ(OutputValue("J_SCORE.04"), "1");
}

// A first launch: PARAM.CMI lists no objectives, and the lesson reports
// three. Each reaches the output file under its own key number, with or
// without a count before.
TEST_F(ObjectivesTest, ObjectivesReportedOnAFirstLaunchKeepTheirOwnKeys) {
    for (bool count : {false, true}) {
        SCOPED_TRACE(count ? "after a count" : "without a count");
        // The second pass needs a fresh start of its own, since gtest runs SetUp once for the
        // whole test and not for each pass.
        SetUp();
        // Without this the second pass could be satisfied by keys that the first one wrote.
        test::RemoveFile(output);
        WriteParam();
        // A count that finds nothing leaves the numbers in their starting order, which is why both
        // passes can expect the same keys.
        if (count) EXPECT_EQ(VNGetObjCount(), 0);
        VNSetObj(1, "A", 10, "passed", 0, 0, 0, 0);
        VNSetObj(2, "B", 20, "", 1, 0, 0, 0);
        VNSetObj(3, "C", 30, "failed", 0, 0, 0, 0);
        EXPECT_EQ(OutputValue("J_ID.00"), "A");
        EXPECT_EQ(OutputValue("J_ID.01"), "B");
        // The status text was empty and PARAM.CMI has no status for this key, so the started flag
        // alone gives the letter "i".
        EXPECT_EQ(OutputValue("J_STATUS.01"), "i");
        EXPECT_EQ(OutputValue("J_ID.02"), "C");
        EXPECT_EQ(OutputValue("J_SCORE.02"), "30");
    }
}

// After a count, the ordinals beyond it stand for key numbers that no
// listed objective has: a report there overwrites nothing the lesson read.
TEST_F(ObjectivesTest, OrdinalsBeyondTheCountStandForUnlistedKeyNumbers) {
    WriteParam("[Objectives_Status]\r\nJ_ID.00=zero\r\nJ_ID.01=one\r\nJ_ID.03=three\r\n");
    // The scan puts 0, 1, 3 in front and then 2, 4, 5 and so on. Ordinal 4 thus reports under key
    // 02, the gap in the list, and ordinal 5 under key 04.
    ASSERT_EQ(VNGetObjCount(), 3);
    VNSetObj(4, "new", 5, "i", 0, 0, 0, 0);
    VNSetObj(5, "newer", 6, "i", 0, 0, 0, 0);
    EXPECT_EQ(OutputValue("J_ID.02"), "new");
    EXPECT_EQ(OutputValue("J_ID.04"), "newer");
    // Key 00 stands in PARAM.CMI alone; the two reports gave the output file no entry for it.
    EXPECT_EQ(OutputValue("J_ID.00"), "<none>");
}

TEST_F(ObjectivesTest, OrdinalsOutsideOneToHundredGiveEmptyResultsAndWriteNothing) {
    WriteParam(
        "[Objectives_Status]\r\nJ_ID.00=zero\r\nJ_SCORE.00=9\r\nJ_STATUS.00=c,p,f,i\r\n"
        "J_ID.99=last\r\nJ_STATUS.99=i\r\n");
    // The first and last keys hold values, so an ordinal that slipped through to either end of the
    // table would show up as a non-empty answer. The two extremes also cover range checks that do
    // arithmetic first: INT_MIN - 1 overflows.
    for (LONG ordinal : {0, -1, 101, INT_MAX, INT_MIN}) {
        SCOPED_TRACE(ordinal);
        // A null handle marks an invalid ordinal. A valid ordinal whose key is missing gives an
        // empty string instead, so callers can tell the two apart.
        EXPECT_EQ(VNGetObjID(ordinal), nullptr);
        EXPECT_EQ(VNGetObjStatus(ordinal), nullptr);
        EXPECT_EQ(VNGetObjScore(ordinal), 0);
        EXPECT_EQ(VNIsObjCompleted(ordinal), 0);
        EXPECT_EQ(VNIsObjStarted(ordinal), 0);
        EXPECT_EQ(VNIsObjPassed(ordinal), 0);
        EXPECT_EQ(VNIsObjFailed(ordinal), 0);
        // Status text and flags are all filled in, which leaves the ordinal as the reason why no
        // file appears.
        VNSetObj(ordinal, "X", 1, "passed", 1, 1, 1, 1);
        EXPECT_FALSE(test::FileExists(output));
    }
    // 1 and 100 are the bounds of the valid range.
    EXPECT_EQ(test::TakeString(VNGetObjID(100)), "last");
    // No count has run here, so ordinal 1 reads J_STATUS.00 and ordinal 100 reads J_STATUS.99.
    EXPECT_EQ(VNIsObjCompleted(1), 1);
    EXPECT_EQ(VNIsObjStarted(100), 1);
}

TEST_F(ObjectivesTest, SetObjWritesIdStatusAndScoreInThatOrder) {
    WriteParam("[Objectives_Status]\r\nJ_ID.03=three\r\nJ_ID.08=eight\r\n");
    ASSERT_EQ(VNGetObjCount(), 2);
    // Ordinal 2 is reported before ordinal 1, so the expected list shows that the file follows the
    // order of the calls and not that of the key numbers.
    VNSetObj(2, "OBJ-A", 85, "passed", 0, 0, 0, 0);
    // All four flags are set and would give "p" if they were used; the text "failed" goes out as
    // it was passed.
    VNSetObj(1, "OBJ-B", -5, "failed", 1, 1, 1, 1);
    const std::vector<std::string> expected = {"J_ID.08", "J_STATUS.08", "J_SCORE.08",
                                               "J_ID.03", "J_STATUS.03", "J_SCORE.03"};
    EXPECT_EQ(OutputKeys(), expected);
    EXPECT_EQ(OutputValue("J_ID.08"), "OBJ-A");
    EXPECT_EQ(OutputValue("J_STATUS.08"), "passed");  // the flags are not consulted
    EXPECT_EQ(OutputValue("J_SCORE.08"), "85");
    EXPECT_EQ(OutputValue("J_SCORE.03"), "-5");
    EXPECT_EQ(OutputValue("J_STATUS.03"), "failed");
    // The checks above hold on both builds. The exact bytes are compared natively alone: one
    // section header, then the keys in writing order with CR LF line ends.
    if (test::IsNativeBuild())
        EXPECT_EQ(test::ReadFileBytes(output),
                  "[Objectives_Status]\r\nJ_ID.08=OBJ-A\r\nJ_STATUS.08=passed\r\nJ_SCORE.08=85\r\n"
                  "J_ID.03=OBJ-B\r\nJ_STATUS.03=failed\r\nJ_SCORE.03=-5\r\n");
}

TEST_F(ObjectivesTest, EmptyStatusTakesTheLetterOfTheMostTellingFlagSet) {
    // The fields stand in the order of the last four parameters of VNSetObj, which begins with
    // started.
    struct FlagCase {
        LONG started, completed, passed, failed;
        const char* status;
    };
    // A flag counts as set when it is not zero, so -1 works like 1. In the row {1, 1, 0, 1} failed
    // outranks both completed and started and gives "f", the same letter as when no flag is set at
    // all.
    const FlagCase cases[] = {
        // passed, then failed, then completed, then started; none gives "f".
        {1, 1, 1, 0, "p"},  {1, 1, 1, 1, "p"}, {0, 0, 1, 1, "p"}, {0, 0, -1, 0, "p"},
        {1, 1, 0, 1, "f"},  {0, 0, 0, 1, "f"}, {0, 1, 0, 1, "f"}, {1, 1, 0, 0, "c"},
        {0, -1, 0, 0, "c"}, {1, 0, 0, 0, "i"}, {0, 0, 0, 0, "f"},
    };
    // The objective has no status in PARAM.CMI, so there is nothing to edit and the output holds
    // the bare letter.
    WriteParam("[Objectives_Status]\r\nJ_ID.01=one\r\n");
    ASSERT_EQ(VNGetObjCount(), 1);
    for (const FlagCase& c : cases) {
        SCOPED_TRACE(testing::Message() << c.started << c.completed << c.passed << c.failed);
        // Each pass writes the same three keys again; the value read afterwards is the one that
        // replaced the former.
        VNSetObj(1, "one", 0, "", c.started, c.completed, c.passed, c.failed);
        EXPECT_EQ(OutputValue("J_STATUS.01"), c.status);
    }
}

TEST_F(ObjectivesTest, EmptyStatusEditsTheStatusOfParamFileNotTheOneWrittenBefore) {
    WriteParam("[Objectives_Status]\r\nJ_ID.01=one\r\nJ_STATUS.01=i\r\n");
    ASSERT_EQ(VNGetObjCount(), 1);
    VNSetObj(1, "one", 10, "", 0, 1, 0, 0);
    EXPECT_EQ(OutputValue("J_STATUS.01"), "c");
    // A null status is taken like an empty one: the flags choose the letter. The new score
    // replaces the 10 of the first call.
    VNSetObj(1, "one", 20, nullptr, 0, 0, 1, 0);
    EXPECT_EQ(OutputValue("J_STATUS.01"), "p");
    EXPECT_EQ(OutputValue("J_SCORE.01"), "20");
}

TEST_F(ObjectivesTest, AfterTheHandshakeReadersFindNothingAndSetObjKeepsTheEarlierKeyNumbers) {
    WriteParam("[Objectives_Status]\r\nJ_ID.04=four\r\nJ_STATUS.04=passed\r\nJ_SCORE.04=12\r\n");
    ASSERT_EQ(VNGetObjCount(), 1);
    // This ends the reading phase and removes PARAM.CMI, as the next line makes sure.
    VNReadComplete();
    ASSERT_FALSE(test::FileExists(test::ParamFilePath()));
    EXPECT_EQ(VNGetObjCount(), 0);
    // A missing PARAM.CMI is no scan and leaves the table alone, unlike a PARAM.CMI without
    // objectives, which resets it. The lesson can therefore still report under the key numbers it
    // counted before the handshake.
    EXPECT_EQ(ObjectiveKeyNumbers[0], 4);
    // The ordinal is valid, so the answer is an empty string and not null.
    EXPECT_EQ(test::TakeString(VNGetObjID(1)), "");
    EXPECT_EQ(test::TakeString(VNGetObjStatus(1)), "");
    EXPECT_EQ(VNGetObjScore(1), 0);
    EXPECT_EQ(VNIsObjPassed(1), 0);
    // The output path is still known although the file that named it is gone. The old status
    // "passed" can no longer be read, so the edit starts from nothing and the passed flag gives a
    // plain "p".
    VNSetObj(1, "four", 3, "", 0, 0, 1, 0);
    EXPECT_EQ(OutputValue("J_ID.04"), "four");
    EXPECT_EQ(OutputValue("J_STATUS.04"), "p");
    EXPECT_EQ(OutputValue("J_SCORE.04"), "3");
}

TEST_F(ObjectivesTest, SetObjKeepsEachValueOnOneLine) {
    WriteParam("[Objectives_Status]\r\nJ_ID.01=one\r\n");
    ASSERT_EQ(VNGetObjCount(), 1);
    // Written as it stands, the CR LF in the status would start a new line, and "[Core]" would
    // open a section that takes in the keys after it.
    VNSetObj(1, "two\rlines", 1, "passed\r\n[Core]", 0, 0, 0, 0);
    EXPECT_EQ(OutputValue("J_ID.01"), "two lines");
    // The CR LF pair becomes one blank, just as the single CR in the identifier does.
    EXPECT_EQ(OutputValue("J_STATUS.01"), "passed [Core]");
    const std::vector<std::string> expected = {"J_ID.01", "J_STATUS.01", "J_SCORE.01"};
    EXPECT_EQ(OutputKeys(), expected);
}

}  // namespace

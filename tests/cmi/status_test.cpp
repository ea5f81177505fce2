// The two status-text routines: word-start tests and token replacement.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cmi/boundary.h"
#include "cmi/locator.h"
#include "cmi/status.h"
#include "lesson_fixture.h"
#include "support/handles.h"
#include "support/test_files.h"

namespace {

// Passes the length along with the bytes, so the copy does not depend on a terminator. The tests
// hand the new handle straight to ReplaceStatusLetter and do not touch it again.
HGLOBAL Text(const std::string& text) { return NewStringHandle(text.data(), text.size()); }

// The rows serve two tests: HasStatusLetter reads the text directly, and the VNIs functions read
// it back from PARAM.CMI. A new row must therefore fit on one line of that file.
struct LetterCase {
    const char* text;
    const char* letters;  // those of C, I, P, F that the text holds
};

const LetterCase kLetterCases[] = {
    {"completed", "C"},
    {"incomplete", "I"},
    {"not attempted", ""},
    {"passed", "P"},
    {"failed", "F"},
    {"browsed", ""},
    {"C", "C"},
    {"c", "C"},
    {"P,T", "P"},
    {"I,C", "CI"},
    {"failed, passed", "PF"},
    {"incomplete, time-out", "I"},
    {"1C", "C"},
    {"pass-fail", "PF"},
    // Entry flags of the launch are passed over, whatever their case and
    // blanks; a longer word is no entry flag.
    {"not attempted, ab-initio", ""},
    {"incomplete, resume", "I"},
    {" AB-Initio ,c", "C"},
    {"ab-initio-x", "I"},
    {" c", "C"},
    {"ac", ""},
    {"", ""},
    // Bytes above 127 are non-letters: they start a word after them.
    {"\xE9"
     "c",
     "C"},
    {"\xC3\xA9passed", "P"},
};

TEST(HasStatusLetterTest, AnswersForEveryWordStartInEitherCase) {
    for (const LetterCase& row : kLetterCases) {
        for (char letter : std::string("CIPF")) {
            // Each text is asked for all four letters, so a letter that its row does not list has
            // to answer 0.
            bool expected = std::string(row.letters).find(letter) != std::string::npos;
            EXPECT_EQ(HasStatusLetter(row.text, letter), expected ? 1 : 0)
                << "text \"" << row.text << "\" letter " << letter;
        }
    }
}

TEST(HasStatusLetterTest, NullTextGivesZero) { EXPECT_EQ(HasStatusLetter(nullptr, 'C'), 0); }

TEST(HasStatusLetterTest, LongTextsAreReadToTheirEnd) {
    // The one match is the very last character, behind 4999 letters and a comma, so a search that
    // stopped early would miss it.
    EXPECT_EQ(HasStatusLetter((std::string(4999, 'x') + ",c").c_str(), 'C'), 1);
    EXPECT_EQ(HasStatusLetter(std::string(5000, 'c').c_str(), 'I'), 0);
}

// The group says which tokens give way to the letter. With kStatusGroup "C,P" and F give "F", as
// both status tokens go. With kExitGroup "C,suspend" and L give "C,L". Tokens of the other kind
// stay and are put in order: "x,T,C,y" and P give "P,x,y,T". A kept token keeps its leading blank,
// as in "F, logout".
struct ReplaceCase {
    const char* before;
    char letter;
    StatusGroup group;
    const char* after;
};

// The status first, the exit flag last, the other tokens between them as
// they stood; entry flags and empty tokens dropped; the letter as passed.
const ReplaceCase kReplaceCases[] = {
    {"", 'C', kStatusGroup, "C"},
    {"I", 'C', kStatusGroup, "C"},
    {"incomplete", 'C', kStatusGroup, "C"},
    {"not attempted", 'C', kStatusGroup, "C"},
    {"browsed", 'C', kStatusGroup, "C"},
    {"C,T", 'P', kStatusGroup, "P,T"},
    {"T,C", 'P', kStatusGroup, "P,T"},
    {"I,T", 'C', kStatusGroup, "C,T"},
    {"C,P", 'F', kStatusGroup, "F"},
    {"1C", 'P', kStatusGroup, "P"},
    {"passed, logout", 'F', kStatusGroup, "F, logout"},
    {"completed", 'i', kStatusGroup, "i"},
    {"C", 'T', kExitGroup, "C,T"},
    {"C,", 'T', kExitGroup, "C,T"},
    {"C,T", 'L', kExitGroup, "C,L"},
    {"C, T", 'L', kExitGroup, "C,L"},
    {"passed,logout", 'T', kExitGroup, "passed,T"},
    {"incomplete, time-out", 'L', kExitGroup, "incomplete,L"},
    {"not attempted, ab-initio", 'L', kExitGroup, "not attempted,L"},
    {"incomplete, resume", 'C', kStatusGroup, "C"},
    {"I,T", 'c', kStatusGroup, "c,T"},
    {"", 'L', kExitGroup, "L"},
    {" c", 'P', kStatusGroup, "P"},
    {"x,T,C,y", 'P', kStatusGroup, "P,x,y,T"},
    {"T,x,C", 'L', kExitGroup, "C,x,L"},
    {"C,,  ,T", 'P', kStatusGroup, "P,T"},
    {"suspend", 'C', kStatusGroup, "C,suspend"},
    {"C,suspend", 'L', kExitGroup, "C,L"},
    {" AB-Initio ,RESUME,i", 'C', kStatusGroup, "C"},
    // Bytes above 127 are non-letters: a token without a letter is neither
    // a status nor an exit flag.
    {"\xE9", 'C', kStatusGroup, "C,\xE9"},
    {"x\xE9"
     "c",
     'P', kStatusGroup,
     "P,x\xE9"
     "c"},
};

TEST(ReplaceStatusLetterTest, EditsIntoTheStatusShape) {
    for (const ReplaceCase& row : kReplaceCases) {
        HGLOBAL edited = ReplaceStatusLetter(Text(row.before), row.letter, row.group);
        // The handle is measured and read next, so a null result has to end the test here.
        ASSERT_NE(edited, nullptr) << row.before;
        // Short texts come back in a working block of 100 bytes, whatever their own length. The
        // size is checked before TakeString takes the handle.
        EXPECT_EQ(HandleSize(edited), 100u) << row.before;
        EXPECT_EQ(test::TakeString(edited), row.after) << "before \"" << row.before << "\" letter " << row.letter;
    }
}

TEST(ReplaceStatusLetterTest, NullHandleGivesNull) {
    EXPECT_EQ(ReplaceStatusLetter(nullptr, 'C', kStatusGroup), nullptr);
}

TEST(ReplaceStatusLetterTest, ABlockWithoutTerminatorIsEditedWithinItself) {
    // The block has room for the three letters and no more. The text has to end where the block
    // ends, since reading on to look for a NUL would leave the block.
    HGLOBAL block = HandleAlloc(3);
    char* chars = static_cast<char*>(HandleLock(block));
    chars[0] = 'x';
    chars[1] = 'y';
    chars[2] = 'z';
    HandleUnlock(block);
    EXPECT_EQ(test::TakeString(ReplaceStatusLetter(block, 'C', kStatusGroup)), "C,xyz");
}

// Texts past 97 characters get a block that fits the whole edited text.
TEST(ReplaceStatusLetterTest, LongTextsAreEditedWhole) {
    struct LongCase {
        std::string before;
        char letter;
        std::string after;
    };
    // These lengths lie on either side of the working block's limit. "C," and 97 characters and
    // the terminator make exactly 100 bytes; 98 characters need 101.
    const std::string x97(97, 'x'), x98(98, 'x'), x5000(5000, 'x');
    // The token to be replaced stands in front of the long token in some rows and behind it in
    // others, so the rewrite cannot count on meeting the old status first.
    const LongCase cases[] = {
        {x97, 'C', "C," + x97},
        {x98, 'C', "C," + x98},
        {std::string(150, 'x'), 'C', "C," + std::string(150, 'x')},
        {x98 + ",I", 'C', "C," + x98},
        {"I," + x98, 'C', "C," + x98},
        {x5000, 'P', "P," + x5000},
        {x5000 + ",F", 'P', "P," + x5000},
        {"F," + x5000 + "\xE9,T", 'P', "P," + x5000 + "\xE9,T"},
        {std::string(5000, '\xE9'), 'P', "P," + std::string(5000, '\xE9')},
    };
    for (const LongCase& row : cases) {
        HGLOBAL edited = ReplaceStatusLetter(Text(row.before), row.letter, kStatusGroup);
        ASSERT_NE(edited, nullptr) << row.before.size();
        // The larger block must hold the edited text and its terminator; its exact size is left
        // open, hence "at least".
        EXPECT_GE(HandleSize(edited), row.after.size() + 1) << row.before.size();
        EXPECT_EQ(test::TakeString(edited), row.after) << "length " << row.before.size();
    }
}

TEST(ReplaceStatusLetterTest, AShortTextInALargeBlockComesBackInTheWorkingBlock) {
    HGLOBAL block = HandleAlloc(4096);
    char* chars = static_cast<char*>(HandleLock(block));
    // One letter is written and no terminator, so the test relies on HandleAlloc giving a zeroed
    // block.
    chars[0] = 'I';
    HandleUnlock(block);
    HGLOBAL edited = ReplaceStatusLetter(block, 'C', kStatusGroup);
    // The length of the text decides the size of the result, not the 4096 bytes of the block it
    // came in.
    EXPECT_EQ(HandleSize(edited), 100u);
    EXPECT_EQ(test::TakeString(edited), "C");
}

// Fixture for the functions that work on the status in files. The VNIs functions read PARAM.CMI,
// while the setters edit the status in the output file, and the tests below check that the two do
// not mix. Its WriteParam takes a bare status and hides the one of the base class, which takes
// whole lines.
class LessonStatusTest : public test::LessonFixture {
  protected:
    // PARAM.CMI naming the output file and holding the status.
    void WriteParam(const std::string& status) { LessonFixture::WriteParam("Lesson_Status=" + status + "\r\n"); }
    std::string OutputStatus() const { return OutputValue("Core", "Lesson_Status"); }
};

// The four tests answer for the status that PARAM.CMI holds.
TEST_F(LessonStatusTest, TestsAnswerForTheStatusOfParamFile) {
    for (const LetterCase& row : kLetterCases) {
        // PARAM.CMI is replaced on each pass, so the four answers have to come from the file as it
        // is now and not from a status remembered from the row before.
        WriteParam(row.text);
        std::string letters = row.letters;
        EXPECT_EQ(VNIsCompleted(), letters.find('C') != std::string::npos ? 1 : 0) << row.text;
        EXPECT_EQ(VNIsStarted(), letters.find('I') != std::string::npos ? 1 : 0) << row.text;
        EXPECT_EQ(VNIsPassed(), letters.find('P') != std::string::npos ? 1 : 0) << row.text;
        EXPECT_EQ(VNIsFailed(), letters.find('F') != std::string::npos ? 1 : 0) << row.text;
    }
}

TEST_F(LessonStatusTest, TestsNeverAnswerForWhatTheSettersWrote) {
    WriteParam("incomplete");
    VNSetCompleted();
    VNSetTimedOut();
    EXPECT_EQ(OutputStatus(), "C,T");
    // The output file now says completed, yet the answer still follows the "incomplete" that the
    // lesson was launched with.
    EXPECT_EQ(VNIsCompleted(), 0);
    EXPECT_EQ(VNIsPassed(), 0);
    EXPECT_EQ(VNIsStarted(), 1);
}

struct SetterCase {
    const char* name;
    const char* paramStatus;
    // An empty string differs from null: the file exists and its status key is empty. The edit
    // then falls back on PARAM.CMI, as with "F" giving "F,L".
    const char* outputStatus;  // null: the output file does not exist
    // When true, VNReadComplete runs before the setters. PARAM.CMI can then no longer lend its
    // status, so a lone logout stores "L" and not "I,L".
    bool handshake;
    // The pointer type carries WINAPI because the setters are exported with that calling
    // convention; a plain function pointer would not match on 32-bit Windows.
    std::vector<void(WINAPI*)()> setters;
    const char* stored;
};

// Exit flags go onto the status the output file holds, or onto that of
// PARAM.CMI when the output file holds none.
const SetterCase kSetterCases[] = {
    {"completed then timed out", "I", nullptr, false, {VNSetCompleted, VNSetTimedOut}, "C,T"},
    {"timed out then completed", "I", nullptr, false, {VNSetTimedOut, VNSetCompleted}, "C,T"},
    {"timed out alone", "I", nullptr, false, {VNSetTimedOut}, "I,T"},
    {"started twice", "I", nullptr, false, {VNSetStarted, VNSetStarted}, "I"},
    {"failed then passed", "", nullptr, false, {VNSetFailed, VNSetPassed}, "P"},
    {"logged out after timed out", "passed", nullptr, false, {VNSetTimedOut, VNSetLoggedOut}, "passed,L"},
    {"status setter keeps the exit flag", "", "C, T", false, {VNSetPassed}, "P, T"},
    {"passed after a time-out", "", "C,T", false, {VNSetPassed}, "P,T"},
    {"completed after a logout", "", "P,L", false, {VNSetCompleted}, "C,L"},
    {"completed after not attempted", "", "not attempted", false, {VNSetCompleted}, "C"},
    {"logged out after a time-out", "", "incomplete, time-out", false, {VNSetLoggedOut}, "incomplete,L"},
    {"logged out on a first launch", "not attempted, ab-initio", nullptr, false, {VNSetLoggedOut}, "not attempted,L"},
    {"empty output status", "F", "", false, {VNSetLoggedOut}, "F,L"},
    {"passed then logged out after the handshake", "I", nullptr, true, {VNSetPassed, VNSetLoggedOut}, "P,L"},
    {"logged out alone after the handshake", "I", nullptr, true, {VNSetLoggedOut}, "L"},
    {"timed out after the handshake", "C", "incomplete", true, {VNSetTimedOut}, "incomplete,T"},
};

TEST_F(LessonStatusTest, SettersEditTheStatusOfTheOutputFile) {
    for (const SetterCase& row : kSetterCases) {
        // Each row starts as if in a test of its own. The output file is removed as well, because
        // a status left by the row before would be edited in place of the one in PARAM.CMI.
        SetUp();
        test::RemoveFile(output);
        if (row.outputStatus)
            ASSERT_TRUE(
                test::WriteFileBytes(output, std::string("[Core]\r\nLesson_Status=") + row.outputStatus + "\r\n"));
        WriteParam(row.paramStatus);
        // The handshake has to come after PARAM.CMI is written and before the first setter, or the
        // row would test the ordinary case.
        if (row.handshake) VNReadComplete();
        for (auto setter : row.setters) setter();
        EXPECT_EQ(OutputStatus(), row.stored) << row.name;
    }
}

TEST_F(LessonStatusTest, AfterTheHandshakeEveryTestAnswersZero) {
    // The status holds all four words, so the zeros below can come from the handshake alone.
    WriteParam("incomplete, passed, completed, failed");
    VNReadComplete();
    EXPECT_EQ(VNIsStarted(), 0);
    EXPECT_EQ(VNIsCompleted(), 0);
    EXPECT_EQ(VNIsPassed(), 0);
    EXPECT_EQ(VNIsFailed(), 0);
}

TEST_F(LessonStatusTest, WithoutParamFileNothingIsWritten) {
    EXPECT_EQ(VNIsStarted(), 0);
    // PARAM.CMI names the output file, so without it the setters have no place to write and return
    // without creating one.
    VNSetCompleted();
    VNSetTimedOut();
    EXPECT_FALSE(test::FileExists(output));
}

// A status longer than the working block is edited whole.
TEST_F(LessonStatusTest, LongStatusesAreEditedWhole) {
    // The long token comes first and the status last, so the edit has to bring the new status to
    // the front, keep the 300 characters and append the exit flag.
    std::string longStatus = std::string(300, 'x') + ",incomplete";
    ASSERT_TRUE(test::WriteFileBytes(output, "[Core]\r\nLesson_Status=" + longStatus + "\r\n"));
    // The status in PARAM.CMI is empty, so the long text in the result can have come from the
    // output file alone.
    WriteParam("");
    VNSetCompleted();
    VNSetLoggedOut();
    EXPECT_EQ(OutputStatus(), "C," + std::string(300, 'x') + ",L");
}

}  // namespace

// Lesson comments: the one-line record, and the section "comments" of the
// output file created, appended to and rewritten among other sections, with
// every record stored before kept byte for byte.
#include <gtest/gtest.h>

#include <climits>
#include <string>

#include "cmi/comments.h"
#include "cmi/locator.h"
#include "support/handles.h"
#include "support/test_files.h"

namespace {

// Checks how a lesson comment is framed as a record and where that record lands in the output
// file. The first tests call the framing function directly; the others go through VNAddComment,
// which finds the output path from PARAM.CMI or, after VNReadComplete, from a cached copy. File
// tests compare whole files, so a change to a neighbouring section fails too. The cached paths and
// PARAM.CMI outlive a single test, so the fixture resets them around each one.
struct RecordCase {
    // Signed, and printed in decimal in both the opening and the closing mark.
    LONG index;
    std::string comment;
    // The exact framed text, which also serves as the label in failure messages.
    std::string record;
};

// The rule behind the table: each CR becomes the text <cr> and each LF is dropped. So CR LF gives
// one mark, a lone LF gives none, and "a\n\rb" becomes "a<cr>b".
TEST(CommentRecordTest, FramesTheCommentAndKeepsItOnOneLine) {
    const RecordCase cases[] = {
        {1, "Good lesson", "<1>Good lesson<e.1>"},
        {1, "first\rsecond", "<1>first<cr>second<e.1>"},
        {1, "first\r\nsecond", "<1>first<cr>second<e.1>"},
        {1, "first\nsecond", "<1>firstsecond<e.1>"},
        {1, "a\n\nb", "<1>ab<e.1>"},
        {1, "a\n\rb", "<1>a<cr>b<e.1>"},
        {1, "\r\r\n\n", "<1><cr><cr><e.1>"},
        {4, "", "<4><e.4>"},
        {123, "x", "<123>x<e.123>"},
        {-2, "x", "<-2>x<e.-2>"},
        {0, "x", "<0>x<e.0>"},
        {INT_MAX, "x", "<2147483647>x<e.2147483647>"},
        {INT_MIN, "x", "<-2147483648>x<e.-2147483648>"},
        // Text that looks like the frame or a format stays as it is.
        {1, "<e.1> 100% %s", "<1><e.1> 100% %s<e.1>"},
        {1, "[Core]", "<1>[Core]<e.1>"},
    };
    for (const RecordCase& c : cases) {
        SCOPED_TRACE(c.record);
        EXPECT_EQ(test::TakeString(CommentRecord(c.index, c.comment.c_str())), c.record);
    }
    // A null comment gives the same record as an empty one.
    EXPECT_EQ(test::TakeString(CommentRecord(7, nullptr)), "<7><e.7>");
}

// The input is 25000 times 4 bytes, while the record is 25000 times 6 plus 8 for the frame, or
// 150008 bytes. A record can thus be longer than its comment, and a buffer sized by the input
// would be too small.
TEST(CommentRecordTest, LongCommentsAreNeverCut) {
    std::string comment;
    for (int i = 0; i < 25000; ++i) comment += "ab\r\n";  // 100 KB
    std::string expected = "<9>";
    for (int i = 0; i < 25000; ++i) expected += "ab<cr>";
    expected += "<e.9>";
    EXPECT_EQ(test::TakeString(CommentRecord(9, comment.c_str())), expected);
}

// Gives each test its own temporary folder and a PARAM.CMI that points to an output file there,
// which does not exist yet.
class CommentsTest : public ::testing::Test {
  protected:
    std::string folder = test::NewTempFolder();
    // Must stay declared after folder, because members are initialised in order of declaration and
    // this one uses it.
    std::string output = test::JoinPath(folder, "output.cmi");

    void SetUp() override {
        // Empties the cached paths. A path kept by an earlier test's VNReadComplete would
        // otherwise still be there for the next test.
        OutputFilePath[0] = 0;
        InteractionsFilePath[0] = 0;
        WriteParam(output);
    }
    // PARAM.CMI lies outside the temporary folder, so a leftover would be seen by the tests that
    // follow.
    void TearDown() override { test::RemoveFile(test::ParamFilePath()); }

    // Replaces the whole file. The ASSERT inside returns from this helper alone, so the calling
    // test goes on after recording the failure.
    void WriteParam(const std::string& outputPath) {
        ASSERT_TRUE(test::WriteFileBytes(test::ParamFilePath(), "[Core]\r\nOutput_file=" + outputPath + "\r\n"));
    }
};

// One output file before and after a single VNAddComment call.
struct FileCase {
    const char* name;
    // Separates a missing file from an empty one, as the results differ: a new file starts
    // directly with the header, an empty one gets a CR LF before it and a blank line after it.
    bool exists;
    std::string before;
    LONG index;
    const char* comment;
    std::string after;
};

// When the section ends the file, a blank line separates the new record from the last one, whether
// or not the file ended with CR LF. When another header follows, the record goes on the next line,
// and the break in front of that header stays as it was, even a lone CR. The section's own header
// is rewritten as [comments].
TEST_F(CommentsTest, AddsTheRecordAtTheEndOfTheSectionAndKeepsEveryOtherByte) {
    const FileCase cases[] = {
        {"no output file yet", false, "", 1, "first", "[comments]\r\n<1>first<e.1>"},
        {"section last in the file", true, "[comments]\r\n<1>first<e.1>", 2, "second",
         "[comments]\r\n<1>first<e.1>\r\n\r\n<2>second<e.2>"},
        {"section last, ending with CR LF", true, "[comments]\r\n<1>first<e.1>\r\n", 2, "second",
         "[comments]\r\n<1>first<e.1>\r\n\r\n<2>second<e.2>"},
        {"only a section Core", true, "[Core]\r\nScore=5\r\n", 1, "first",
         "[Core]\r\nScore=5\r\n\r\n[comments]\r\n\r\n<1>first<e.1>"},
        {"section before Core", true, "[comments]\r\n<1>first<e.1>\r\n[Core]\r\nScore=5\r\n", 2, "second",
         "[comments]\r\n<1>first<e.1>\r\n<2>second<e.2>\r\n[Core]\r\nScore=5\r\n"},
        {"between two sections, header in upper case", true,
         "[Core]\r\nScore=5\r\n[COMMENTS]\r\n<1>a<e.1>\r\n<1>b<e.1>\r\n[Objectives_Status]\r\nJ_ID.00=x\r\n", 1, "c",
         "[Core]\r\nScore=5\r\n[comments]\r\n<1>a<e.1>\r\n<1>b<e.1>\r\n<1>c<e.1>\r\n[Objectives_Status]\r\n"
         "J_ID.00=x\r\n"},
        {"empty section before another", true, "[comments]\r\n[Core]\r\n", 3, "x",
         "[comments]\r\n\r\n<3>x<e.3>\r\n[Core]\r\n"},
        {"blank line ending the section", true, "[comments]\r\n<1>a<e.1>\r\n\r\n[Core]\r\n", 2, "b",
         "[comments]\r\n<1>a<e.1>\r\n\r\n<2>b<e.2>\r\n[Core]\r\n"},
        {"empty file", true, "", 1, "a", "\r\n[comments]\r\n\r\n<1>a<e.1>"},
        {"comment with line breaks", false, "", 5, "one\r\ntwo\nthree\r", "[comments]\r\n<5>one<cr>twothree<cr><e.5>"},
        // A stored line that ends with a lone CR goes back ending with CR LF.
        {"lone CR inside the section", true, "[comments]\r\n<1>a<e.1>\r<1>b<e.1>\r\n[Core]\r\n", 2, "c",
         "[comments]\r\n<1>a<e.1>\r\n<1>b<e.1>\r\n<2>c<e.2>\r\n[Core]\r\n"},
        {"CR line ends throughout", true, "[comments]\r<1>a<e.1>\r[Core]\r", 2, "b",
         "[comments]\r\n<1>a<e.1>\r\n<2>b<e.2>\r[Core]\r"},
        // Header lines as the writer of every other section finds them: the
        // first non-blank character is "[", the name is trimmed.
        {"indented header after the section", true, "[comments]\r\n<1>a<e.1>\r\n  [Core]\r\nScore=5\r\n", 2, "b",
         "[comments]\r\n<1>a<e.1>\r\n<2>b<e.2>\r\n  [Core]\r\nScore=5\r\n"},
        {"indented header of the section", true, "[Core]\r\n\t[ Comments ]\r\n<1>a<e.1>\r\n[X]\r\n", 2, "b",
         "[Core]\r\n[comments]\r\n<1>a<e.1>\r\n<2>b<e.2>\r\n[X]\r\n"},
        {"LF line ends throughout", true, "[Core]\nScore=5\n[comments]\n<1>a<e.1>\n", 2, "b",
         "[Core]\nScore=5\n[comments]\r\n<1>a<e.1>\n\r\n<2>b<e.2>"},
    };
    for (const FileCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Clears the result of the previous row, so that a row with exists false really starts
        // without a file.
        test::RemoveFile(output);
        if (c.exists) ASSERT_TRUE(test::WriteFileBytes(output, c.before));
        VNAddComment(c.index, c.comment);
        EXPECT_EQ(test::ReadFileBytes(output), c.after);
    }
}

// The index is not a key: a second comment with index 2 is added after the first instead of
// replacing it, and a negative index is stored like any other.
TEST_F(CommentsTest, RecordsStandInTheOrderOfTheCallsWhateverTheirIndex) {
    VNAddComment(2, "b");
    VNAddComment(2, "b again");
    VNAddComment(-1, "c");
    EXPECT_EQ(test::ReadFileBytes(output), "[comments]\r\n<2>b<e.2>\r\n\r\n<2>b again<e.2>\r\n\r\n<-1>c<e.-1>");
}

TEST_F(CommentsTest, AfterTheHandshakeTheCachedPathIsUsed) {
    VNReadComplete();
    // With PARAM.CMI gone, the path used below can come from the cache alone.
    ASSERT_FALSE(test::FileExists(test::ParamFilePath()));
    VNAddComment(1, "late");
    EXPECT_EQ(test::ReadFileBytes(output), "[comments]\r\n<1>late<e.1>");
}

// Covers an empty Output_file value and then no PARAM.CMI at all. SetUp cleared the cache, so
// there is no other path to fall back on.
TEST_F(CommentsTest, WithoutAnOutputPathNothingIsWritten) {
    WriteParam("");
    VNAddComment(1, "lost");
    test::RemoveFile(test::ParamFilePath());
    VNAddComment(1, "lost");
    EXPECT_EQ(test::ListFolder(folder), "");
}

// The folder itself cannot be written as a file, and a missing parent folder is not created.
// Either kind of leftover would show up in the listing.
TEST_F(CommentsTest, AnOutputPathThatIsAFolderOrInAMissingFolderWritesNothing) {
    WriteParam(folder);
    VNAddComment(1, "x");
    WriteParam(test::JoinPath(test::JoinPath(folder, "missing"), "output.cmi"));
    VNAddComment(1, "x");
    EXPECT_EQ(test::ListFolder(folder), "");
}

// Every record of a long section stays, however far past the length at which
// a section body read line by line stops.
TEST_F(CommentsTest, ThousandsOfRecordsStayIntactWhenOneIsAdded) {
    std::string records;
    for (int i = 1; i <= 2000; ++i)
        records +=
            "<" + std::to_string(i) + ">comment number " + std::to_string(i) + "<e." + std::to_string(i) + ">\r\n";
    // Guards the test's own premise: the records come to 66679 bytes, and shorter texts might no
    // longer reach the length this test is about.
    ASSERT_GT(records.size(), 60000u);
    const std::string core = "[Core]\r\nScore=5\r\n";

    ASSERT_TRUE(test::WriteFileBytes(output, "[comments]\r\n" + records + core));
    VNAddComment(2001, "new");
    EXPECT_EQ(test::ReadFileBytes(output), "[comments]\r\n" + records + "<2001>new<e.2001>\r\n" + core);

    // The same records again, now with the section last, where the added record is preceded by a
    // blank line.
    ASSERT_TRUE(test::WriteFileBytes(output, core + "[comments]\r\n" + records));
    VNAddComment(2001, "new");
    EXPECT_EQ(test::ReadFileBytes(output), core + "[comments]\r\n" + records + "\r\n<2001>new<e.2001>");
}

TEST_F(CommentsTest, VeryLongRecordsStayWhole) {
    std::string longRecord = "<1>" + std::string(5000, 'x') + "<e.1>";
    const std::string core = "[Core]\r\nScore=5\r\n";
    ASSERT_TRUE(test::WriteFileBytes(output, "[comments]\r\n" + longRecord + "\r\n" + core));
    VNAddComment(2, std::string(5000, 'y').c_str());
    std::string secondRecord = "<2>" + std::string(5000, 'y') + "<e.2>";
    EXPECT_EQ(test::ReadFileBytes(output), "[comments]\r\n" + longRecord + "\r\n" + secondRecord + "\r\n" + core);

    std::string hundredKilobytes(100 * 1024, 'z');
    // Works on the file left by the call above, so both earlier long records have to survive a
    // second rewrite.
    VNAddComment(3, hundredKilobytes.c_str());
    EXPECT_EQ(test::ReadFileBytes(output), "[comments]\r\n" + longRecord + "\r\n" + secondRecord + "\r\n<3>" +
                                               hundredKilobytes + "<e.3>\r\n" + core);
}

TEST_F(CommentsTest, ANulByteInTheSectionDoesNotCostTheRecordsAfterIt) {
    const char bytes[] = "[comments]\r\n<1>a\0b<e.1>\r\n<2>c<e.2>\r\n[Core]\r\n";
    // The explicit length keeps the NUL in the middle and leaves out the literal's own terminator.
    // Built from the pointer alone, the string would end after "<1>a".
    std::string before(bytes, sizeof bytes - 1);
    ASSERT_TRUE(test::WriteFileBytes(output, before));
    VNAddComment(3, "d");
    // The NUL itself is dropped, so the first record becomes "<1>ab<e.1>", and the text behind it
    // is kept.
    EXPECT_EQ(test::ReadFileBytes(output), "[comments]\r\n<1>ab<e.1>\r\n<2>c<e.2>\r\n<3>d<e.3>\r\n[Core]\r\n");
}

}  // namespace

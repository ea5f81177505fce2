// The output file as a whole: the same calls give the same bytes on both
// builds (compared with one committed file, no normalisation), and a bare
// output file name means one file in the Windows directory for every
// reader and writer.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "cmi/comments.h"
#include "cmi/core_data.h"
#include "cmi/objectives.h"
#include "cmi/status.h"
#include "lesson_fixture.h"

namespace {

class OutputFileTest : public test::LessonFixture {};

// A lesson session: suspend data with blank lines, runs of blanks and "=",
// key writes before and after it, objectives, comments, status edits and a
// second, shorter suspend data.
void RunSession() {
    VNGetObjCount();
    VNSetLocation("page 7");
    VNSetScore(88);
    VNSetData("bookmark = page 7\r\r  answers=A,  C,B  \r\rtail  ");
    VNSetTime(2730);
    VNSetObj(1, "OBJ-INTRO", 95, "passed", 0, 0, 0, 0);
    VNSetObj(2, "OBJ-QUIZ", 80, "", 0, 1, 0, 0);
    VNAddComment(1, "Clear explanations.\rThe quiz was hard.");
    VNSetCustomField("Lab_Results", "Station", "  8");
    VNSetStatus("incomplete");
    VNAddComment(2, "Finished = yes");
    VNSetPassed();
    VNSetData("bookmark = page 9\r\r  answers=A,  C,B  \r");
    VNSetScore(91);
    VNSetLoggedOut();
}

const char kParamRest[] =
    "Lesson_Status=incomplete\r\n[Objectives_Status]\r\nJ_ID.01=OBJ-INTRO\r\nJ_ID.02=OBJ-QUIZ\r\n";

TEST_F(OutputFileTest, AWholeSessionGivesTheSameBytesOnBothBuilds) {
    WriteParam(kParamRest);
    RunSession();
    std::string expected = test::ReadFileBytes(test::SourceFile("tests/cmi/expected/session.out"));
    ASSERT_FALSE(expected.empty());
    EXPECT_EQ(test::ReadFileBytes(output), expected);
    EXPECT_EQ(test::ListFolder(folder), "output.cmi output.cmi.lck");
}

TEST_F(OutputFileTest, ABareOutputNameIsOneFileInTheWindowsDirectoryForEveryCall) {
    const std::string name = "BARENAME.OUT";
    std::string inWindows = test::JoinPath(test::WindowsDirectory(), name);
    std::string inCurrent = (std::filesystem::current_path() / name).string();
    test::RemoveFile(inWindows);
    test::RemoveFile(inCurrent);
    output = name;
    WriteParam(kParamRest);
    RunSession();
    std::string expected = test::ReadFileBytes(test::SourceFile("tests/cmi/expected/session.out"));
    EXPECT_EQ(test::ReadFileBytes(inWindows), expected) << "keys, suspend data and comments in one file";
    EXPECT_FALSE(test::FileExists(inCurrent));
    test::RemoveFile(inWindows);
}

}  // namespace

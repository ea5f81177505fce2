// A lesson killed at moments spread evenly over its run while it writes its
// output file, on both builds (natively with SIGKILL, on Windows with
// TerminateProcess): the file always holds one of the states the writer
// passed through, never a partial one, also where the output file has a
// long name; and the first write of the next lesson removes the temporaries
// that the killed writes left, once they are older than the writer's bound
// for a leftover.
//
// The writer is this test program again, started as a child process with
// WRITER_CRASH_CHILD naming the output file; it loads VNINT32.U32 as the
// host does. The states it passes through come from the same calls made
// here first, with a hash of the file after every call.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <unordered_set>

#include "reliability/lesson_module.h"
#include "support/child_process.h"
#include "support/test_files.h"

namespace {

using reliability::Lesson;

const char kChildVariable[] = "WRITER_CRASH_CHILD";
// Within the suite's own time bound.
const unsigned long kChildWaitMs = 300000;
const uint64_t kNoFile = 0;
const int kSteps = 30;

uint64_t HashOf(const std::string& path) {
    if (!test::FileExists(path)) return kNoFile;
    std::string bytes = test::ReadFileBytes(path);
    uint64_t hash = 1469598103934665603ull;  // FNV-1a
    for (unsigned char c : bytes) hash = (hash ^ c) * 1099511628211ull;
    return hash | 1;
}

// A suspend-data body of about 64 KB that differs from one step to the next.
std::string LargeBody(int step) {
    std::string body;
    for (int line = 0; body.size() < 64 * 1024; ++line)
        body += "answer" + std::to_string(line) + "=step " + std::to_string(step) + " of the lesson\r";
    return body;
}

void WriteParamFile(const std::string& output) {
    test::WriteFileBytes(test::ParamFilePath(),
                         "[Core]\r\nStudent_ID=S1\r\nOutput_file=" + output + "\r\n[Evaluation]\r\nCourse_ID=C1\r\n");
}

void WriteLoop(const Lesson& lesson, const std::string& output, std::unordered_set<uint64_t>* states) {
    for (int step = 1; step <= kSteps; ++step) {
        lesson.SetData(LargeBody(step).c_str());
        if (states) states->insert(HashOf(output));
        lesson.AddComment(step, ("comment of step " + std::to_string(step) + "\rsecond line").c_str());
        if (states) states->insert(HashOf(output));
        lesson.SetScore(step);
        if (states) states->insert(HashOf(output));
    }
}

// The child: the writer's loop, to its end unless it is killed.
TEST(WriterCrashChild, WritesUntilKilled) {
    const char* output = getenv(kChildVariable);
    if (!output) GTEST_SKIP() << "run by WriterCrash as its child";
    WriteParamFile(output);
    Lesson lesson;
    ASSERT_TRUE(reliability::LoadLesson(test::BuiltFile("VNINT32.U32"), &lesson));
    WriteLoop(lesson, output, nullptr);
}

// The temporary files beside the output file: every name but the output's
// and its lock file's (a name ending in ".lck", which stays empty).
int OtherFiles(const std::string& folder, const std::string& output) {
    int count = 0;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
        std::string name = entry.path().filename().string();
        if (name == std::filesystem::path(output).filename().string()) continue;
        if (name.size() > 4 && name.compare(name.size() - 4, 4, ".lck") == 0) {
            EXPECT_EQ(entry.file_size(error), 0u) << name;
            continue;
        }
        ++count;
    }
    return count;
}

class WriterCrash : public ::testing::TestWithParam<bool> {};

TEST_P(WriterCrash, AKilledWriterLeavesAStateItPassedThroughAndTheNextLessonClearsUp) {
    if (getenv(kChildVariable)) GTEST_SKIP();
    std::string folder = test::NewTempFolder();
    // The long name: 250 characters natively; under Wine a path just short
    // of MAX_PATH, the limit of its ANSI calls.
    std::string name = "LESSON.OUT";
    if (GetParam()) {
        size_t length = 250;
#if defined(_WIN32)
        length = MAX_PATH - 1 - folder.size() - 1;
#endif
        name = std::string(length - 4, 'L') + ".OUT";
    }
    std::string output = test::JoinPath(folder, name);

    std::unordered_set<uint64_t> states = {kNoFile};
    {
        WriteParamFile(output);
        Lesson lesson;
        ASSERT_TRUE(reliability::LoadLesson(test::BuiltFile("VNINT32.U32"), &lesson));
        WriteLoop(lesson, output, &states);
        reliability::UnloadLesson(&lesson);
    }
    ASSERT_GT(states.size(), static_cast<size_t>(2 * kSteps));
    ASSERT_EQ(OtherFiles(folder, output), 0);

    // One run to its end gives the span in which the kills land. A load on
    // the machine changes how long a run takes: after a kill that found the
    // writer already at its end, a run is timed again and the shortest one
    // sets the span, and the round is tried again.
    auto timeWholeRun = [&output]() -> long {
        test::RemoveFile(output);
        auto start = std::chrono::steady_clock::now();
        test::Child whole = test::StartChild("WriterCrashChild.*", kChildVariable, output);
        if (!test::WaitChild(whole, kChildWaitMs)) return -1;
        return static_cast<long>(
            std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - start).count());
    };
    long span = timeWholeRun();
    ASSERT_GT(span, 0) << "the writer did not run to its end";

    // The kills land at moments spread evenly from a tenth of that span (the
    // start of the program) to its end.
    const int kKills = 20;
    const int kMostRetimes = kKills;
    int kills = 0, midRun = 0, retimes = 0, leftovers = 0;
    for (int round = 0; round < kKills; ++round) {
        test::RemoveFile(output);
        test::Child writer = test::StartChild("WriterCrashChild.*", kChildVariable, output);
        long wait = span / 10 + (span - span / 10) * (2 * round + 1) / (2 * kKills);
        std::this_thread::sleep_for(std::chrono::microseconds(wait));
        test::KillChild(writer);
        bool ended = test::WaitChild(writer, kChildWaitMs);
        ++kills;
        ASSERT_TRUE(states.count(HashOf(output)))
            << "after kill " << kills << " (" << wait << " us in) the output file is "
            << test::ReadFileBytes(output).size() << " bytes that the writer never wrote";
        if (!ended) {
            ++midRun;
        } else if (retimes < kMostRetimes) {
            ++retimes;
            long again = timeWholeRun();
            ASSERT_GT(again, 0) << "the writer did not run to its end";
            span = std::min(span, again);
            --round;
        }
    }
    leftovers = OtherFiles(folder, output);
    printf(
        "kills: %d, in the middle of the run: %d, runs timed again: %d; every output file was a state passed "
        "through; temporary files left by the kills: %d\n",
        kills, midRun, retimes, leftovers);
    EXPECT_GT(midRun, kKills / 4);

    // The next lesson's first write removes what the killed writes left,
    // once it is older than 3 seconds (a younger file may be one that its
    // writer has just made and not yet locked): they are aged instead of
    // waited for.
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
        std::string name = entry.path().filename().string();
        if (name.compare(0, 3, "~VN") == 0 && name.find(".lck") == std::string::npos)
            EXPECT_TRUE(test::AgeFile(test::JoinPath(folder, name), 10)) << name;
    }
    WriteParamFile(output);
    Lesson lesson;
    ASSERT_TRUE(reliability::LoadLesson(test::BuiltFile("VNINT32.U32"), &lesson));
    lesson.SetScore(71);
    reliability::UnloadLesson(&lesson);
    EXPECT_NE(test::ReadFileBytes(output).find("Score=71\r\n"), std::string::npos);
    EXPECT_EQ(OtherFiles(folder, output), 0) << test::ListFolder(folder);
    test::RemoveFile(test::ParamFilePath());
}

INSTANTIATE_TEST_SUITE_P(ShortAndLongName, WriterCrash, ::testing::Bool());

}  // namespace

// A lesson writing its output file while it is killed at moments spread
// evenly over its run, and while a course system reads the file: the file
// always holds one of the states that the writer passed through, never a
// partial one.
//
// The writer runs in a child process and loads VNINT32.U32 as the host
// does. The states it passes through are known from a first run of the
// same writer to its end, which records a hash of the file after every call.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <string>
#include <unordered_set>

#include "reliability/lesson_module.h"
#include "support/test_files.h"

namespace {

using reliability::Lesson;
using reliability::LessonFiles;

// The hash that stands for "no file".
const uint64_t kNoFile = 0;

uint64_t HashOf(const std::string& path) {
    if (!test::FileExists(path)) return kNoFile;
    std::string bytes = test::ReadFileBytes(path);
    uint64_t hash = 1469598103934665603ull;  // FNV-1a
    for (unsigned char c : bytes) hash = (hash ^ c) * 1099511628211ull;
    return hash | 1;  // never kNoFile
}

// A suspend-data body of about 64 KB that differs from one step to the next.
std::string LargeBody(int step) {
    std::string body;
    for (int line = 0; body.size() < 64 * 1024; ++line)
        body += "answer" + std::to_string(line) + "=step " + std::to_string(step) + " of the lesson\r";
    return body;
}

enum Writer { kDataCommentScore, kDataScore };

// The writer's loop. With `hashes`, records the file after every call.
void WriteLoop(const Lesson& lesson, Writer writer, int steps, const std::string& output,
               std::vector<uint64_t>* hashes) {
    for (int step = 1; step <= steps; ++step) {
        lesson.SetData(LargeBody(writer == kDataScore ? step % 3 : step).c_str());
        if (hashes) hashes->push_back(HashOf(output));
        if (writer == kDataCommentScore) {
            lesson.AddComment(step, ("comment of step " + std::to_string(step) + "\rsecond line").c_str());
            if (hashes) hashes->push_back(HashOf(output));
        }
        lesson.SetScore(step);
        if (hashes) hashes->push_back(HashOf(output));
    }
}

class CrashSafety : public ::testing::Test {
  protected:
    void SetUp() override {
        folder_ = test::NewTempFolder();
        files_ = reliability::WriteExampleParamFile(folder_);
    }

    // Runs the writer to its end in a child and gives every state's hash,
    // the state before the first call included, and how long it took.
    std::unordered_set<uint64_t> States(Writer writer, int steps, std::chrono::microseconds* duration) {
        std::string record = folder_ + "/states";
        test::RemoveFile(files_.output);
        auto start = std::chrono::steady_clock::now();
        pid_t child = fork();
        if (child == 0) {
            Lesson lesson;
            if (!reliability::LoadLesson(test::BuiltFile("VNINT32.U32"), &lesson)) _exit(2);
            std::vector<uint64_t> hashes;
            WriteLoop(lesson, writer, steps, files_.output, &hashes);
            FILE* out = fopen(record.c_str(), "wb");
            fwrite(hashes.data(), sizeof hashes[0], hashes.size(), out);
            _exit(fclose(out) == 0 ? 0 : 3);
        }
        int status = 0;
        waitpid(child, &status, 0);
        *duration = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - start);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
        std::string bytes = test::ReadFileBytes(record);
        std::unordered_set<uint64_t> states = {kNoFile};
        for (size_t at = 0; at + sizeof(uint64_t) <= bytes.size(); at += sizeof(uint64_t)) {
            uint64_t hash;
            memcpy(&hash, bytes.data() + at, sizeof hash);
            states.insert(hash);
        }
        test::RemoveFile(files_.output);
        return states;
    }

    pid_t StartWriter(Writer writer, int steps) {
        fflush(nullptr);
        pid_t child = fork();
        if (child == 0) {
            Lesson lesson;
            if (!reliability::LoadLesson(test::BuiltFile("VNINT32.U32"), &lesson)) _exit(2);
            WriteLoop(lesson, writer, steps, files_.output, nullptr);
            _exit(0);
        }
        return child;
    }

    std::string folder_;
    LessonFiles files_;
};

TEST_F(CrashSafety, AWriterKilledAtAnyMomentLeavesAStateItPassedThrough) {
    const int kSteps = 80;
    std::chrono::microseconds duration;
    std::unordered_set<uint64_t> states = States(kDataCommentScore, kSteps, &duration);
    ASSERT_GT(states.size(), static_cast<size_t>(3 * kSteps / 2));

    // The kills land at moments spread evenly over a run of the writer as it
    // runs here, from its start to its end (the recording run above took
    // longer). A load on the machine changes how long a run takes: after a
    // kill that found the writer already at its end, a run is timed again,
    // the shortest one sets the span and the round is tried again. The
    // temporary files that a killed write leaves are the next write's to
    // remove.
    auto timeWholeRun = [this]() -> long {
        test::RemoveFile(files_.output);
        auto start = std::chrono::steady_clock::now();
        int status = 0;
        waitpid(StartWriter(kDataCommentScore, kSteps), &status, 0);
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return -1;
        return static_cast<long>(
            std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - start).count());
    };
    long run = timeWholeRun();
    ASSERT_GT(run, 0) << "the writer did not run to its end";
    const int kKills = 200;
    const int kMostRetimes = kKills;
    int kills = 0, midRun = 0, retimes = 0;
    for (int round = 0; round < kKills; ++round) {
        test::RemoveFile(files_.output);
        pid_t writer = StartWriter(kDataCommentScore, kSteps);
        timespec pause = {0, 0};
        long wait = run * (2 * round + 1) / (2 * kKills);
        pause.tv_sec = wait / 1000000;
        pause.tv_nsec = (wait % 1000000) * 1000;
        nanosleep(&pause, nullptr);
        kill(writer, SIGKILL);
        int status = 0;
        waitpid(writer, &status, 0);
        ++kills;
        uint64_t state = HashOf(files_.output);
        ASSERT_TRUE(states.count(state)) << "after kill " << kills << " (" << wait << " us in) the output file is "
                                         << test::ReadFileBytes(files_.output).size()
                                         << " bytes that the writer never wrote";
        if (WIFSIGNALED(status)) {
            ++midRun;
        } else if (retimes < kMostRetimes) {
            ++retimes;
            long again = timeWholeRun();
            ASSERT_GT(again, 0) << "the writer did not run to its end";
            run = std::min(run, again);
            --round;
        }
    }
    printf(
        "kills: %d, of them in the middle of the run: %d, runs timed again: %d; every output file was a state "
        "passed through\n",
        kills, midRun, retimes);
    EXPECT_GT(midRun, kKills / 4);
}

TEST_F(CrashSafety, AReaderNeverSeesAPartialFile) {
    const int kSteps = 2000;
    std::chrono::microseconds duration;
    std::unordered_set<uint64_t> states = States(kDataScore, kSteps, &duration);

    // The reads go on until the writer ends; the bounds only stop a writer
    // that hangs: ten times the recording run, which also hashed the file
    // after every call, and a minute more for a loaded machine, and ten
    // million reads.
    pid_t writer = StartWriter(kDataScore, kSteps);
    long reads = 0, absent = 0;
    auto deadline = std::chrono::steady_clock::now() + 10 * duration + std::chrono::seconds(60);
    int status = 0;
    bool partial = false;
    while (reads < 10000000 && std::chrono::steady_clock::now() < deadline) {
        bool finished = waitpid(writer, &status, WNOHANG) == writer;
        uint64_t state = HashOf(files_.output);
        ++reads;
        if (state == kNoFile) ++absent;
        if (!states.count(state)) {
            partial = true;
            break;
        }
        if (finished) break;
    }
    if (waitpid(writer, &status, WNOHANG) == 0) {
        kill(writer, SIGKILL);
        waitpid(writer, &status, 0);
    }
    ASSERT_FALSE(partial) << "read " << reads << " saw a file the writer never wrote";
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the writer did not finish in time";
    printf("%d writes of the output file, %ld reads while it was written, none partial\n", 2 * kSteps, reads);
    EXPECT_GT(reads - absent, 100);
}

}  // namespace

// Several lessons writing one output file, or one interactions file, at the
// same moment, on both builds: 2, 4 and 8 processes, each this test program
// again (started with MANY_WRITERS_CHILD naming its part) loading
// VNINT32.U32 as the host does. Meanwhile a reader in this process checks
// every state of the file it sees; at the end every update of every writer
// must be there. A writer killed while it holds the lock does not hold up
// the next one.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "reliability/lesson_module.h"
#include "support/child_process.h"
#include "support/csv_reader.h"
#include "support/handles.h"
#include "support/test_files.h"

#if defined(_WIN32)
#include <windows.h>
#else
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>
#endif

namespace {

using reliability::Lesson;

const char kChildVariable[] = "MANY_WRITERS_CHILD";
const unsigned long kChildWaitMs = 180000;
const int kSteps = 12;                // calls of each kind per writer
const size_t kBodySize = 100 * 1024;  // the suspend data
const auto kCaseTime = std::chrono::seconds(120);

enum Mode { kOutputFile, kPlainRecords, kWideningRecords, kHoldLock };

std::string ParamText(const std::string& output, const std::string& interactions) {
    return "[Core]\r\nStudent_ID=S1\r\nOutput_file=" + output +
           "\r\n[Evaluation]\r\nCourse_ID=C1\r\nInteractions_File=" + interactions + "\r\n";
}

// The PARAM.CMI of every writer. Under Wine all processes share the
// Windows directory, and it is written once, before they start.
void EnsureParamFile(const std::string& output, const std::string& interactions) {
    std::string text = ParamText(output, interactions);
    if (test::ReadFileBytes(test::ParamFilePath()) != text) test::WriteFileBytes(test::ParamFilePath(), text);
}

// The suspend data of one step of one writer: its tag, filler, its tag again.
std::string Body(int writer, int step) {
    std::string tag = "w" + std::to_string(writer) + "s" + std::to_string(step) + ";";
    std::string body = tag;
    while (body.size() < kBodySize - tag.size()) body += "answer=some suspend data of the lesson\r";
    body.resize(kBodySize - tag.size(), '.');
    return body + tag;
}

std::string Id(int writer, int step) { return "w" + std::to_string(writer) + "x" + std::to_string(step); }

// The file by which writer says that it has loaded the library and waits
// for the go file.
std::string ReadyFile(const std::string& go, int writer) { return go + ".ready" + std::to_string(writer); }

// The child: its share of the writes, once every writer has started (the
// go file exists).
void RunWriter(Mode mode, int writer, const std::string& output, const std::string& interactions,
               const std::string& go) {
    EnsureParamFile(output, interactions);
    Lesson lesson;
    ASSERT_TRUE(reliability::LoadLesson(test::BuiltFile("VNINT32.U32"), &lesson));
    ASSERT_TRUE(test::WriteFileBytes(ReadyFile(go, writer), "ready"));
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!test::FileExists(go) && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    for (int step = 0; step < kSteps; ++step) {
        std::string id = Id(writer, step);
        switch (mode) {
        case kOutputFile:
            lesson.SetCustomField(("Writer" + std::to_string(writer)).c_str(), ("Key" + std::to_string(step)).c_str(),
                                  id.c_str());
            lesson.AddComment(writer * 1000 + step, ("comment " + id).c_str());
            if (step % 3 == 0) lesson.SetData(Body(writer, step).c_str());
            break;
        case kPlainRecords:
            lesson.AddInteraction("2026/12/25", "08:00:00", id.c_str(), "OBJ", "C", "a", "b", "C", "1", "00:00:05");
            break;
        case kWideningRecords:
            // A column of its own for each call: every call widens the header.
            lesson.AddInteractionEx("2026/12/25", "08:00:00", id.c_str(), "OBJ", "C", "a", "b", "C", "1", "00:00:05",
                                    ("c" + id + "=v" + id).c_str());
            break;
        case kHoldLock: break;
        }
    }
    reliability::UnloadLesson(&lesson);
}

// The child that takes the output file's lock and holds it until it is
// killed (at most a minute); it says so with a file.
void HoldLock(const std::string& output, const std::string& held) {
    HANDLE file = CreateFileA((output + ".lck").c_str(), GENERIC_READ | GENERIC_WRITE,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    OVERLAPPED at{};
    ASSERT_TRUE(LockFileEx(file, LOCKFILE_EXCLUSIVE_LOCK, 0, 1, 0, &at));
    test::WriteFileBytes(held, "held");
    std::this_thread::sleep_for(std::chrono::seconds(60));
}

std::vector<std::string> Split(const std::string& text, char separator) {
    std::vector<std::string> parts;
    size_t at = 0;
    for (size_t end; (end = text.find(separator, at)) != std::string::npos; at = end + 1)
        parts.push_back(text.substr(at, end - at));
    parts.push_back(text.substr(at));
    return parts;
}

TEST(ManyWritersChild, Writes) {
    const char* part = getenv(kChildVariable);
    if (!part) GTEST_SKIP() << "run by ManyWriters as its child";
    // mode|writer|output|interactions|go
    std::vector<std::string> fields = Split(part, '|');
    ASSERT_EQ(fields.size(), 5u);
    Mode mode = static_cast<Mode>(std::stoi(fields[0]));
    if (mode == kHoldLock) return HoldLock(fields[2], fields[4]);
    RunWriter(mode, std::stoi(fields[1]), fields[2], fields[3], fields[4]);
}

// The body of the first section of that name, up to the next header line
// at a line start, or the file's end.
bool SectionBody(const std::string& text, const std::string& name, std::string* body) {
    std::string header = "[" + name + "]\r\n";
    size_t at = text.rfind(header, 0) == 0 ? 0 : text.find("\n" + header);
    if (at == std::string::npos) return false;
    at = text.find('\n', at + (at == 0 ? 0 : 1)) + 1;
    size_t end = text.find("\n[", at);
    *body = text.substr(at, end == std::string::npos ? std::string::npos : end + 1 - at);
    if (body->size() >= 2 && body->compare(body->size() - 2, 2, "\r\n") == 0) body->resize(body->size() - 2);
    return true;
}

// What a reader must never see in the output file: the file gone or empty,
// the sections that no writer touches gone, a suspend data that is not one
// writer's whole body. Gives the fault, or "".
std::string OutputStateFault(const std::string& text) {
    if (text.empty()) return "an empty file";
    std::string body;
    if (!SectionBody(text, "Core", &body) || body.find("Score=42") == std::string::npos) return "[Core] Score lost";
    if (!SectionBody(text, "Third", &body) || body != "x=1") return "section [Third] lost";
    if (SectionBody(text, "Core_Lesson", &body) && body != "start") {
        // One writer's whole body, by the tag at both ends; the file holds
        // each CR of the body as CR LF.
        std::string stored;
        for (size_t i = 0; i < body.size(); ++i)
            if (!(body[i] == '\n' && i > 0 && body[i - 1] == '\r')) stored += body[i];
        body = stored;
        size_t tagEnd = body.find(';');
        if (body.size() != kBodySize || tagEnd == std::string::npos ||
            body.compare(body.size() - tagEnd - 1, tagEnd + 1, body, 0, tagEnd + 1) != 0)
            return "a suspend data of " + std::to_string(body.size()) + " bytes that no writer wrote";
    }
    return "";
}

// The records of the interactions file, up to its last whole line (a
// reader may see the record being appended before its line end).
std::string InteractionsStateFault(const std::string& text, bool widening, size_t* records) {
    size_t end = text.rfind("\r\n");
    if (end == std::string::npos) return text.empty() ? "" : "no whole header line";
    std::vector<test::CsvRecord> rows;
    if (!test::ReadCsvRecords(text.substr(0, end + 2), &rows, true)) return "not well-formed CSV";
    if (rows.empty() || rows[0].empty() || rows[0][0] != "course_id") return "no header first";
    const test::CsvRecord& header = rows[0];
    for (size_t r = 1; r < rows.size(); ++r) {
        const test::CsvRecord& row = rows[r];
        if (row.size() != header.size())
            return "a record of " + std::to_string(row.size()) + " fields under a header of " +
                   std::to_string(header.size());
        if (row[0] != "C1" || row[1] != "S1" || row[8] != "a" || row[12] != "00:00:05") return "a spliced record";
        if (widening) {
            // Its value under its own column, every other custom field empty.
            for (size_t c = 13; c < header.size(); ++c) {
                bool own = header[c] == "c" + row[5];
                if (row[c] != (own ? "v" + row[5] : "")) return "a value under another record's column";
            }
        }
    }
    *records = rows.size() - 1;
    return "";
}

// Reads the whole file as a course system would, one way or the other: C's
// stream (which on Windows shares neither deletion nor replacement, so a
// writer must wait for it to close), or an open that shares everything.
// False when it could not be opened.
bool ReadState(const std::string& path, bool shareAll, std::string* text) {
    text->clear();
    if (!shareAll) {
        std::ifstream in(path, std::ios::binary);
        if (!in) return false;
        std::ostringstream content;
        content << in.rdbuf();
        *text = content.str();
        return true;
    }
    HANDLE file = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                              nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    char buffer[64 * 1024];
    DWORD got = 0;
    while (ReadFile(file, buffer, sizeof buffer, &got, nullptr) && got > 0) text->append(buffer, got);
    CloseHandle(file);
    return true;
}

struct Case {
    Mode mode;
    int writers;
};

class ManyWriters : public ::testing::TestWithParam<Case> {};

TEST_P(ManyWriters, EveryUpdateIsKeptAndEveryStateIsWhole) {
    if (getenv(kChildVariable)) GTEST_SKIP();
    const Case c = GetParam();
    std::string folder = test::NewTempFolder();
    std::string output = test::JoinPath(folder, "S00001.OUT");
    std::string interactions = test::JoinPath(folder, "S00001.CSV");
    std::string go = test::JoinPath(folder, "go");
    ASSERT_TRUE(test::WriteFileBytes(output, "[Core]\r\nScore=42\r\n[Core_Lesson]\r\nstart\r\n[Third]\r\nx=1\r\n"));
    EnsureParamFile(output, interactions);
    bool records = c.mode != kOutputFile;
    const std::string& watched = records ? interactions : output;

    std::vector<test::Child> children;
    for (int w = 0; w < c.writers; ++w)
        children.push_back(test::StartChild(
            "ManyWritersChild.*", kChildVariable,
            std::to_string(c.mode) + "|" + std::to_string(w) + "|" + output + "|" + interactions + "|" + go));
    // Once each has loaded the library and said so, they start together.
    auto readyBy = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    for (int w = 0; w < c.writers && std::chrono::steady_clock::now() < readyBy;)
        if (test::FileExists(ReadyFile(go, w))) ++w;
        else std::this_thread::sleep_for(std::chrono::milliseconds(2));
    ASSERT_TRUE(test::WriteFileBytes(go, "go"));

    std::atomic<bool> done{false};
    long states = 0, refused = 0;
    std::set<std::string> faults;
    size_t seenRecords = 0;
    std::thread reader([&] {
        auto deadline = std::chrono::steady_clock::now() + kCaseTime;
        for (bool shareAll = false; !done && std::chrono::steady_clock::now() < deadline; shareAll = !shareAll) {
            std::string text;
            if (!ReadState(watched, shareAll, &text)) {
                // Windows refuses an open that does not share deletion while
                // the writer's move holds the file (a sharing violation, for
                // an instant): the reader tries again. Natively the file is
                // always there to open.
                if (!records && (shareAll || test::IsNativeBuild()))
                    faults.insert(std::string("the output file could not be opened") + (shareAll ? " (shared)" : ""));
                if (!records) ++refused;
                continue;
            }
            size_t count = 0;
            std::string fault =
                records ? InteractionsStateFault(text, c.mode == kWideningRecords, &count) : OutputStateFault(text);
            if (!fault.empty()) faults.insert(fault + (shareAll ? " (shared)" : " (stream)"));
            if (count < seenRecords) faults.insert("records gone");
            seenRecords = std::max(seenRecords, count);
            ++states;
        }
    });
    int passed = 0;
    for (test::Child& child : children) passed += test::WaitChild(child, kChildWaitMs);
    done = true;
    reader.join();
    EXPECT_EQ(passed, c.writers) << "writers that did not run to their end";
    EXPECT_TRUE(faults.empty()) << *faults.begin();

    // Every update of every writer, once.
    std::string text = test::ReadFileBytes(watched);
    int expected = c.writers * kSteps, kept = 0;
    if (records) {
        size_t count = 0;
        EXPECT_EQ(InteractionsStateFault(text, c.mode == kWideningRecords, &count), "");
        std::vector<test::CsvRecord> rows;
        ASSERT_TRUE(test::ReadCsvRecords(text, &rows, true));
        std::map<std::string, int> ids;
        for (size_t r = 1; r < rows.size(); ++r) ++ids[rows[r][5]];
        for (int w = 0; w < c.writers; ++w)
            for (int s = 0; s < kSteps; ++s) kept += ids[Id(w, s)] == 1;
        EXPECT_EQ(rows.size(), static_cast<size_t>(expected) + 1) << "records, the header included";
        if (c.mode == kWideningRecords) EXPECT_EQ(rows[0].size(), static_cast<size_t>(13 + expected));
    } else {
        EXPECT_EQ(OutputStateFault(text), "");
        int comments = 0;
        std::string body;
        ASSERT_TRUE(SectionBody(text, "comments", &body));
        for (int w = 0; w < c.writers; ++w) {
            std::string section;
            bool found = SectionBody(text, "Writer" + std::to_string(w), &section);
            section += "\r\n";
            for (int s = 0; s < kSteps; ++s) {
                kept += found && section.find("Key" + std::to_string(s) + "=" + Id(w, s) + "\r") != std::string::npos;
                std::string record = "<" + std::to_string(w * 1000 + s) + ">comment " + Id(w, s) + "<e.";
                size_t first = body.find(record);
                comments += first != std::string::npos && body.find(record, first + 1) == std::string::npos;
            }
        }
        EXPECT_EQ(comments, expected) << "comments kept once";
    }
    EXPECT_EQ(kept, expected) << "updates kept";
    EXPECT_EQ(test::ReadFileBytes(watched + ".lck"), "") << "the lock file stays empty";
    printf("%d writers: %d of %d updates kept, %ld states read, %zu faults, %ld opens refused for a moment\n",
           c.writers, kept, expected, states, faults.size(), refused);
    test::RemoveFile(test::ParamFilePath());
}

INSTANTIATE_TEST_SUITE_P(KeysDataAndComments, ManyWriters,
                         ::testing::Values(Case{kOutputFile, 2}, Case{kOutputFile, 4}, Case{kOutputFile, 8}),
                         [](const ::testing::TestParamInfo<Case>& info) {
                             return std::to_string(info.param.writers) + "Writers";
                         });
INSTANTIATE_TEST_SUITE_P(PlainRecords, ManyWriters,
                         ::testing::Values(Case{kPlainRecords, 2}, Case{kPlainRecords, 4}, Case{kPlainRecords, 8}),
                         [](const ::testing::TestParamInfo<Case>& info) {
                             return std::to_string(info.param.writers) + "Writers";
                         });
INSTANTIATE_TEST_SUITE_P(WideningRecords, ManyWriters,
                         ::testing::Values(Case{kWideningRecords, 2}, Case{kWideningRecords, 4},
                                           Case{kWideningRecords, 8}),
                         [](const ::testing::TestParamInfo<Case>& info) {
                             return std::to_string(info.param.writers) + "Writers";
                         });

// A lesson stopped while it holds the lock (SIGSTOP natively, its thread
// suspended on Windows) holds another lesson's write up for the lock's
// bound at most: then the write goes on without the lock, the score is in
// the file and the trace says so (natively on standard error). The system
// drops the lock of a killed holder at once, and the next write goes
// through well within the bound.
// The libraries' wait for a taken lock.
const double kLockBoundSeconds = 5.0;

TEST(ManyWritersLock, AStoppedHolderHoldsAWriteUpToTheBoundAndAKilledOneHoldsUpNobody) {
    if (getenv(kChildVariable)) GTEST_SKIP();
    std::string folder = test::NewTempFolder();
    std::string output = test::JoinPath(folder, "S00002.OUT");
    std::string held = test::JoinPath(folder, "held");
    EnsureParamFile(output, test::JoinPath(folder, "S00002.CSV"));
    test::Child holder = test::StartChild("ManyWritersChild.*", kChildVariable,
                                          std::to_string(kHoldLock) + "|0|" + output + "||" + held);
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!test::FileExists(held) && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_TRUE(test::FileExists(held)) << "the holder never took the lock";
#if defined(_WIN32)
    ASSERT_NE(SuspendThread(holder.process.hThread), static_cast<DWORD>(-1));
#else
    ASSERT_EQ(kill(holder.pid, SIGSTOP), 0);
#endif
    {
        std::string traceFile = test::JoinPath(folder, "trace.txt");
#if !defined(_WIN32)
        setenv("VNINT32_TRACE", "1", 1);
        fflush(stderr);
        int saved = dup(2);
        int traced = open(traceFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        dup2(traced, 2);
#endif
        Lesson lesson;
        auto start = std::chrono::steady_clock::now();
        bool loaded = reliability::LoadLesson(test::BuiltFile("VNINT32.U32"), &lesson);
        if (loaded) lesson.SetScore(76);
        double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        reliability::UnloadLesson(&lesson);
#if !defined(_WIN32)
        dup2(saved, 2);
        close(saved);
        close(traced);
        unsetenv("VNINT32_TRACE");
#endif
        ASSERT_TRUE(loaded);
        EXPECT_NE(test::ReadFileBytes(output).find("Score=76\r\n"), std::string::npos)
            << "the write was dropped while a stopped lesson held the lock";
        EXPECT_GE(took, kLockBoundSeconds - 0.5) << "seconds the write waited for the lock";
        EXPECT_LT(took, kLockBoundSeconds + 5.0) << "seconds the write waited for the lock";
#if !defined(_WIN32)
        std::string trace = test::ReadFileBytes(traceFile);
        EXPECT_NE(trace.find(output + " is written without its lock: another program held its lock for the whole wait"),
                  std::string::npos)
            << trace;
        EXPECT_NE(trace.find("Score = \"76\" written to " + output), std::string::npos) << trace;
        test::RemoveFile(traceFile);
#endif
    }
    test::KillChild(holder);
    test::WaitChild(holder, kChildWaitMs);

    Lesson lesson;
    ASSERT_TRUE(reliability::LoadLesson(test::BuiltFile("VNINT32.U32"), &lesson));
    auto start = std::chrono::steady_clock::now();
    lesson.SetScore(77);
    double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    reliability::UnloadLesson(&lesson);
    EXPECT_NE(test::ReadFileBytes(output).find("Score=77\r\n"), std::string::npos);
    EXPECT_LT(took, 2.5) << "seconds for a write after the holder was killed (the bound is 5)";
    test::RemoveFile(test::ParamFilePath());
}

}  // namespace

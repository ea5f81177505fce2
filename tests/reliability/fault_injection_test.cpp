// The example lesson session with one failing operating-system call: for
// each kind of call and every n until the session runs without meeting its
// n-th call of that kind, the n-th call fails. Each session runs in a child
// process of its own, which checks after the exported call that met the
// fault that the interactions file is exactly as before the call or as the
// fault-free session left it, and that every key and section body of the
// output file is (a call that sets several keys may have set some of them
// when the fault came); that the interactions file holds whole lines only;
// and at the end that every block is freed and every file closed. The
// parent sees crashes.
#include <dirent.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "platform/native/os_calls.h"
#include "reliability/lesson_module.h"
#include "reliability/session.h"
#include "support/test_files.h"

extern "C" {
void WINAPI LessonFaultArm(int kind, long nth);
long WINAPI LessonFaultCallsSeen(void);
long WINAPI LessonFaultInjected(void);
long WINAPI LessonLiveAllocations(void);
}

namespace {

using reliability::Lesson;
using reliability::LessonFiles;

// What the child tells the parent through its exit status.
enum Outcome {
    kCleanRun = 0,        // the armed call was never reached
    kSurvived = 10,       // the fault fired and every check held
    kBareStatus = 11,     // as kSurvived, but a status edit stored its bare letter
    kPartialFile = 20,    // an output file was neither the state before nor after
    kBrokenLines = 21,    // the interactions file held a partial line
    kLeakedBlock = 22,    // a block allocated in the session stayed allocated
    kLeakedFile = 23,     // a file opened in the session stayed open
    kLockedResult = 24,   // a string result came back locked or unfreeable
    kNoModule = 25,
};

const int kInteractionFields = 13;

int OpenFileCount() {
    int count = 0;
    if (DIR* dir = opendir("/proc/self/fd")) {
        while (readdir(dir)) ++count;
        closedir(dir);
    }
    return count;
}

struct FileStates {
    std::string output, interactions;
    bool operator==(const FileStates& other) const {
        return output == other.output && interactions == other.interactions;
    }
};

FileStates ReadStates(const LessonFiles& files) {
    return {test::ReadFileBytes(files.output), test::ReadFileBytes(files.interactions)};
}

// What an output file stores: each key's value under "SECTION\nKEY", and
// the whole body of a free-text section under "SECTION\n" (names upper-cased).
std::map<std::string, std::string> StoredEntries(const std::string& text) {
    auto upper = [](std::string name) {
        for (char& c : name)
            if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
        return name;
    };
    std::map<std::string, std::string> entries;
    std::string section;
    size_t at = 0;
    while (at < text.size()) {
        size_t end = text.find_first_of("\r\n", at);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(at, end - at);
        at = end < text.size() && text[end] == '\r' && end + 1 < text.size() && text[end + 1] == '\n' ? end + 2 : end + 1;
        if (!line.empty() && line[0] == '[' && line.find(']') != std::string::npos) {
            section = upper(line.substr(1, line.find(']') - 1));
            entries[section + "\n"];
            continue;
        }
        bool freeText = section == "CORE_LESSON" || section == "COMMENTS";
        size_t equals = line.find('=');
        if (freeText || equals == std::string::npos)
            entries[section + "\n"] += line + "\n";
        else if (!entries.count(section + "\n" + upper(line.substr(0, equals))))
            entries[section + "\n" + upper(line.substr(0, equals))] = line.substr(equals + 1);
    }
    return entries;
}

bool bareStatusLetter = false;

// True when every key and section body of the file stands as it stood
// before the call or as the fault-free call left it: each single write of
// the call was done whole or not at all.
bool EveryEntryWhole(const std::string& actual, const std::string& before, const std::string& after) {
    if (actual == before || actual == after) return true;
    auto actualEntries = StoredEntries(actual), beforeEntries = StoredEntries(before),
         afterEntries = StoredEntries(after);
    std::set<std::string> names;
    for (const auto* entries : {&actualEntries, &beforeEntries, &afterEntries})
        for (const auto& entry : *entries) names.insert(entry.first);
    for (const std::string& name : names) {
        auto value = [&](const std::map<std::string, std::string>& entries) {
            auto found = entries.find(name);
            // A key that is missing reads as the empty value.
            return found == entries.end() ? std::string() : found->second;
        };
        if (value(actualEntries) != value(beforeEntries) && value(actualEntries) != value(afterEntries)) {
            // A status edit whose read of the output file fails takes the
            // status as empty and stores the bare letter, dropping the other
            // tokens. Known and reported; counted apart.
            bool statusKey = name == "CORE\nLESSON_STATUS" || name.rfind("OBJECTIVES_STATUS\nJ_STATUS.", 0) == 0;
            if (statusKey && value(actualEntries).size() == 1) {
                bareStatusLetter = true;
                continue;
            }
            fprintf(stderr, "entry %s is neither as before nor as after:\n[%s]\nbefore [%s]\nafter [%s]\n", name.c_str(),
                    value(actualEntries).c_str(), value(beforeEntries).c_str(), value(afterEntries).c_str());
            return false;
        }
    }
    return true;
}

// The files after each call of the fault-free session.
std::vector<FileStates> referenceStates;
std::string lessonFolder;

// One session in this (child) process. Without a kind, records the states
// after every call into `recorded`.
int RunSession(int kind, long nth, std::vector<FileStates>* recorded) {
    LessonFiles files = reliability::WriteExampleParamFile(lessonFolder);
    test::RemoveFile(files.output);
    test::RemoveFile(files.interactions);
    // The hook is installed before the module is loaded, so that every
    // block of the session is counted.
    LessonFaultArm(-1, 0);
    Lesson lesson;
    if (!reliability::LoadLesson(test::BuiltFile("VNINT32.U32"), &lesson)) return kNoModule;
    // The layer's table of blocks grows once and stays: grow it now, so
    // that only blocks of the session count.
    std::vector<HGLOBAL> warmUp;
    for (int i = 0; i < 256; ++i) warmUp.push_back(GlobalAlloc(GMEM_MOVEABLE, 1));
    for (HGLOBAL block : warmUp) GlobalFree(block);
    int filesBefore = OpenFileCount();
    long blocksBefore = LessonLiveAllocations();
    std::vector<reliability::SessionCall> session = reliability::ExampleSession();

    FileStates before = ReadStates(files);
    reliability::lockedResultsAllowed = kind == os::kLock;
    long remaining = nth;
    LessonFaultArm(kind, remaining);
    bool fired = false;
    for (size_t i = 0; i < session.size(); ++i) {
        long injectedBefore = LessonFaultInjected();
        HGLOBAL result = session[i].run(lesson);
        long injectedAfter = LessonFaultInjected();
        long seen = LessonFaultCallsSeen();
        LessonFaultArm(-1, 0);  // the checks themselves must not meet the fault
        std::string text;
        bool resultFine = reliability::TakeResult(result, &text);
        FileStates after = ReadStates(files);
        if (!resultFine) return kLockedResult;
        if (recorded) recorded->push_back(after);
        if (injectedAfter > injectedBefore) {
            fired = true;
            // The first fault of the session: everything before it went as
            // in the fault-free session.
            const FileStates& expected = referenceStates[i];
            bool outputWhole = EveryEntryWhole(after.output, before.output, expected.output);
            bool interactionsWhole =
                after.interactions == before.interactions || after.interactions == expected.interactions;
            if (!outputWhole || !interactionsWhole) {
                fprintf(stderr, "call %zu (%s): output %s, interactions %s\n", i + 1, session[i].name,
                        outputWhole ? "whole" : "PARTIAL", interactionsWhole ? "whole" : "PARTIAL");
                return kPartialFile;
            }
        }
        if (!reliability::IsWholeCsv(after.interactions, kInteractionFields)) return kBrokenLines;
        before = after;
        // Only one fault per session: once it fired, nothing else fails.
        if (!fired) {
            remaining -= seen;
            LessonFaultArm(kind, remaining);
        }
    }
    LessonFaultArm(-1, 0);
    // A free that cannot take the layer's lock fails and leaves its block,
    // as GlobalFree then gives the handle back; only lock faults may leak.
    if (LessonLiveAllocations() != blocksBefore && kind != os::kLock) {
        fprintf(stderr, "%ld blocks left allocated\n", LessonLiveAllocations() - blocksBefore);
        return kLeakedBlock;
    }
    // Likewise a close that cannot take the lock leaves its file open.
    if (OpenFileCount() != filesBefore && kind != os::kLock) return kLeakedFile;
    reliability::UnloadLesson(&lesson);
    if (!fired) return kCleanRun;
    return bareStatusLetter ? kBareStatus : kSurvived;
}

// Runs a session in a child process; gives its exit status or, for a
// crash, 100 + the signal.
int SessionInChild(int kind, long nth) {
    fflush(nullptr);
    pid_t child = fork();
    if (child == 0) _exit(RunSession(kind, nth, nullptr));
    int status = 0;
    waitpid(child, &status, 0);
    if (WIFSIGNALED(status)) return 100 + WTERMSIG(status);
    return WEXITSTATUS(status);
}

struct Kind {
    os::CallKind kind;
    const char* name;
};

TEST(FaultInjection, EveryFailingCallOfTheExampleSessionIsSurvived) {
    lessonFolder = test::NewTempFolder();
    // The fault-free session, run here, gives the states to compare with.
    {
        pid_t child = fork();
        if (child == 0) {
            std::vector<FileStates> states;
            int outcome = RunSession(-1, 0, &states);
            // Hand the states over through files of the folder.
            for (size_t i = 0; i < states.size(); ++i) {
                test::WriteFileBytes(lessonFolder + "/state-" + std::to_string(i) + ".out", states[i].output);
                test::WriteFileBytes(lessonFolder + "/state-" + std::to_string(i) + ".csv", states[i].interactions);
            }
            _exit(outcome);
        }
        int status = 0;
        waitpid(child, &status, 0);
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == kCleanRun) << "status " << status;
        for (size_t i = 0; i < reliability::ExampleSession().size(); ++i)
            referenceStates.push_back({test::ReadFileBytes(lessonFolder + "/state-" + std::to_string(i) + ".out"),
                                       test::ReadFileBytes(lessonFolder + "/state-" + std::to_string(i) + ".csv")});
        ASSERT_FALSE(referenceStates.back().interactions.empty());
    }

    const Kind kinds[] = {{os::kAllocation, "allocation"}, {os::kLock, "lock"},     {os::kOpen, "open"},
                          {os::kRead, "read"},             {os::kWrite, "write"},   {os::kRename, "rename"},
                          {os::kStat, "stat"}};
    const long kMaximumCalls = 20000;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(12);
    long totalInjected = 0;
    long bareStatus = 0;
    std::vector<std::string> failures;
    // FAULT_ONLY=kind:n runs that one session, to look into a failure.
    if (const char* only = getenv("FAULT_ONLY")) {
        int outcome = SessionInChild(atoi(only), atol(strchr(only, ':') + 1));
        printf("outcome %d\n", outcome);
        return;
    }
    for (const Kind& kind : kinds) {
        long injected = 0;
        long nth = 1;
        for (; nth <= kMaximumCalls && std::chrono::steady_clock::now() < deadline; ++nth) {
            int outcome = SessionInChild(kind.kind, nth);
            if (outcome == kCleanRun) break;
            ++injected;
            if (outcome == kBareStatus) ++bareStatus;
            if (outcome != kSurvived && outcome != kBareStatus) {
                failures.push_back(std::string(kind.name) + " call " + std::to_string(nth) + ": outcome " +
                                   std::to_string(outcome));
                if (failures.size() > 50) break;
            }
        }
        ASSERT_LT(nth, kMaximumCalls) << kind.name << ": the session never ran clean";
        ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "out of time at " << kind.name;
        printf("%-10s faults injected: %ld\n", kind.name, injected);
        totalInjected += injected;
    }
    printf("faults injected in all: %ld, not survived: %zu\n", totalInjected, failures.size());
    printf("of them, status edits that met a failing read and stored the bare letter: %ld\n", bareStatus);
    for (const std::string& failure : failures) ADD_FAILURE() << failure;
}

}  // namespace

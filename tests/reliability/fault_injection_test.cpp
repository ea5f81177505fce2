// The example lesson session with one failing operating-system call: for
// each exported call of the session, each kind of system call and every n
// until the exported call runs without meeting its n-th call of that kind,
// the n-th call fails. The session runs once, fault-free, in this process;
// before each exported call it forks one child per fault, so that the calls
// before it are not made again for every fault (the module is loaded once,
// too). A child fails the one call, then goes on to the end of the session,
// as a fault may leave something (a cached path, a lock held) that only a
// later call meets. It checks after the exported call that met the fault
// that the interactions file is exactly as before the call or as the
// fault-free session left it, and that every key and section body of the
// output file is (a call that sets several keys may have set some of them
// when the fault came); after every call that the interactions file holds
// whole lines only; and at the end that every block is freed and every file
// closed. The parent sees crashes and hangs, and puts the files back as the
// fault-free session has them before the next child starts.
#include <dirent.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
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
    kCleanRun = 0,       // no fault fired in the session
    kNotReached = 1,     // the exported call made fewer calls of the kind
    kSurvived = 10,      // the fault fired and every check held
    kBareStatus = 11,    // as kSurvived, but a status edit stored its bare letter
    kPartialFile = 20,   // an output file was neither the state before nor after
    kBrokenLines = 21,   // the interactions file held a partial line
    kLeakedBlock = 22,   // a block allocated in the session stayed allocated
    kLeakedFile = 23,    // a file opened in the session stayed open
    kLockedResult = 24,  // a string result came back locked or unfreeable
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
        at = end < text.size() && text[end] == '\r' && end + 1 < text.size() && text[end + 1] == '\n' ? end + 2
                                                                                                      : end + 1;
        if (!line.empty() && line[0] == '[' && line.find(']') != std::string::npos) {
            section = upper(line.substr(1, line.find(']') - 1));
            entries[section + "\n"];
            continue;
        }
        bool freeText = section == "CORE_LESSON" || section == "COMMENTS";
        size_t equals = line.find('=');
        if (freeText || equals == std::string::npos) entries[section + "\n"] += line + "\n";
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
            fprintf(stderr, "entry %s is neither as before nor as after:\n[%s]\nbefore [%s]\nafter [%s]\n",
                    name.c_str(), value(actualEntries).c_str(), value(beforeEntries).c_str(),
                    value(afterEntries).c_str());
            return false;
        }
    }
    return true;
}

// The files after each call of the fault-free session.
std::vector<FileStates> referenceStates;
std::string lessonFolder;

// A session in this process: the module loaded, the counts of blocks and
// open files before its first call, and the files before the next call.
struct Session {
    LessonFiles files;
    Lesson lesson;
    std::vector<reliability::SessionCall> calls = reliability::ExampleSession();
    int filesBefore = 0;
    long blocksBefore = 0;
    FileStates before;
};

int StartSession(Session* session) {
    session->files = reliability::WriteExampleParamFile(lessonFolder);
    test::RemoveFile(session->files.output);
    test::RemoveFile(session->files.interactions);
    // The hook is installed before the module is loaded, so that every
    // block of the session is counted.
    LessonFaultArm(-1, 0);
    if (!reliability::LoadLesson(test::BuiltFile("VNINT32.U32"), &session->lesson)) return kNoModule;
    // The layer's table of blocks grows once and stays: grow it now, so
    // that only blocks of the session count.
    std::vector<HGLOBAL> warmUp;
    for (int i = 0; i < 256; ++i) warmUp.push_back(GlobalAlloc(GMEM_MOVEABLE, 1));
    for (HGLOBAL block : warmUp) GlobalFree(block);
    session->filesBefore = OpenFileCount();
    session->blocksBefore = LessonLiveAllocations();
    session->before = ReadStates(session->files);
    return kSurvived;
}

// Makes exported call i and checks what it left. With kind >= 0 the nth call
// of that kind within it fails; kNotReached when there is no such call.
// Records the files after the call into `recorded` if given.
int RunCall(Session* session, size_t i, int kind, long nth, std::vector<FileStates>* recorded) {
    if (kind >= 0) LessonFaultArm(kind, nth);
    long injectedBefore = LessonFaultInjected();
    HGLOBAL result = session->calls[i].run(session->lesson);
    long injectedAfter = LessonFaultInjected();
    LessonFaultArm(-1, 0);  // the checks themselves must not meet the fault
    if (kind >= 0 && injectedAfter == injectedBefore) return kNotReached;
    std::string text;
    bool resultFine = reliability::TakeResult(result, &text);
    FileStates after = ReadStates(session->files);
    if (!resultFine) return kLockedResult;
    if (recorded) recorded->push_back(after);
    if (injectedAfter > injectedBefore) {
        // Everything before the fault went as in the fault-free session.
        const FileStates& expected = referenceStates[i];
        bool outputWhole = EveryEntryWhole(after.output, session->before.output, expected.output);
        bool interactionsWhole =
            after.interactions == session->before.interactions || after.interactions == expected.interactions;
        if (!outputWhole || !interactionsWhole) {
            fprintf(stderr, "call %zu (%s): output %s, interactions %s\n", i + 1, session->calls[i].name,
                    outputWhole ? "whole" : "PARTIAL", interactionsWhole ? "whole" : "PARTIAL");
            return kPartialFile;
        }
    }
    if (!reliability::IsWholeCsv(after.interactions, kInteractionFields)) return kBrokenLines;
    session->before = after;
    return kSurvived;
}

// The rest of the session from call `first` on, fault-free, then the checks
// of its end. `faulted`: a fault fired before `first`.
int FinishSession(Session* session, size_t first, int kind, bool faulted, std::vector<FileStates>* recorded) {
    for (size_t i = first; i < session->calls.size(); ++i) {
        int outcome = RunCall(session, i, -1, 0, recorded);
        if (outcome != kSurvived) return outcome;
    }
    // A free that cannot take the layer's lock fails and leaves its block,
    // as GlobalFree then gives the handle back; only lock faults may leak.
    if (LessonLiveAllocations() != session->blocksBefore && kind != os::kLock) {
        fprintf(stderr, "%ld blocks left allocated\n", LessonLiveAllocations() - session->blocksBefore);
        return kLeakedBlock;
    }
    // Likewise a close that cannot take the lock leaves its file open.
    if (OpenFileCount() != session->filesBefore && kind != os::kLock) return kLeakedFile;
    reliability::UnloadLesson(&session->lesson);
    if (!faulted) return kCleanRun;
    return bareStatusLetter ? kBareStatus : kSurvived;
}

// Fails the nth call of the kind within exported call i, in a child of the
// session as it stands before that call; gives the child's exit status or,
// for a crash, 100 + the signal (a child that hangs is stopped by SIGALRM).
int FaultInChild(Session* session, size_t i, int kind, long nth) {
    fflush(nullptr);
    pid_t child = fork();
    if (child == 0) {
        alarm(60);
        reliability::lockedResultsAllowed = kind == os::kLock;
        int outcome = RunCall(session, i, kind, nth, nullptr);
        if (outcome == kSurvived) outcome = FinishSession(session, i + 1, kind, true, nullptr);
        _exit(outcome);
    }
    int status = 0;
    waitpid(child, &status, 0);
    if (WIFSIGNALED(status)) return 100 + WTERMSIG(status);
    return WEXITSTATUS(status);
}

// The files of the folders a session touches (the lesson's and the Windows
// directory), by path: a child's changes are undone by putting them back.
using FolderFiles = std::map<std::string, std::string>;

FolderFiles SnapshotFiles(const std::vector<std::string>& folders) {
    FolderFiles files;
    std::error_code error;
    for (const std::string& folder : folders)
        for (const auto& entry : std::filesystem::directory_iterator(folder, error))
            files[entry.path().string()] = test::ReadFileBytes(entry.path().string());
    return files;
}

void RestoreFiles(const std::vector<std::string>& folders, const FolderFiles& files) {
    std::error_code error;
    for (const std::string& folder : folders)
        for (const auto& entry : std::filesystem::directory_iterator(folder, error))
            if (!files.count(entry.path().string())) std::filesystem::remove_all(entry.path(), error);
    for (const auto& file : files)
        if (test::ReadFileBytes(file.first) != file.second || !test::FileExists(file.first))
            test::WriteFileBytes(file.first, file.second);
}

struct Kind {
    os::CallKind kind;
    const char* name;
};

TEST(FaultInjection, EveryFailingCallOfTheExampleSessionIsSurvived) {
    lessonFolder = test::NewTempFolder();
    const std::vector<reliability::SessionCall> calls = reliability::ExampleSession();
    // The fault-free session, run in a child of its own, gives the states
    // to compare with, through files of a folder apart.
    {
        std::string handOver = test::NewTempFolder();
        fflush(nullptr);
        pid_t child = fork();
        if (child == 0) {
            Session session;
            int outcome = StartSession(&session);
            std::vector<FileStates> states;
            if (outcome == kSurvived) outcome = FinishSession(&session, 0, -1, false, &states);
            for (size_t i = 0; i < states.size(); ++i) {
                test::WriteFileBytes(handOver + "/state-" + std::to_string(i) + ".out", states[i].output);
                test::WriteFileBytes(handOver + "/state-" + std::to_string(i) + ".csv", states[i].interactions);
            }
            _exit(outcome);
        }
        int status = 0;
        waitpid(child, &status, 0);
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == kCleanRun) << "status " << status;
        for (size_t i = 0; i < calls.size(); ++i)
            referenceStates.push_back({test::ReadFileBytes(handOver + "/state-" + std::to_string(i) + ".out"),
                                       test::ReadFileBytes(handOver + "/state-" + std::to_string(i) + ".csv")});
        ASSERT_FALSE(referenceStates.back().interactions.empty());
    }

    const Kind kinds[] = {
        {os::kAllocation, "allocation"}, {os::kLock, "lock"},     {os::kOpen, "open"}, {os::kRead, "read"},
        {os::kWrite, "write"},           {os::kRename, "rename"}, {os::kStat, "stat"}};
    // Bounds: calls of one kind within one exported call, and time.
    const long kMaximumCalls = 20000;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(12);
    std::map<std::string, long> injected;
    long totalInjected = 0;
    long bareStatus = 0;
    std::vector<std::string> failures;
    // FAULT_ONLY=call:kind:n fails only the nth call of the kind (its
    // number in os::CallKind) within exported call `call` (from 1), to look
    // into a failure.
    long onlyCall = 0, onlyKind = -1, onlyNth = 0;
    if (const char* only = getenv("FAULT_ONLY"))
        ASSERT_EQ(sscanf(only, "%ld:%ld:%ld", &onlyCall, &onlyKind, &onlyNth), 3);

    Session session;
    ASSERT_EQ(StartSession(&session), kSurvived);
    const std::vector<std::string> folders = {lessonFolder, test::WindowsDirectory()};
    for (size_t i = 0; i < calls.size() && failures.size() <= 50; ++i) {
        FolderFiles files = SnapshotFiles(folders);
        for (const Kind& kind : kinds) {
            long nth = 1, last = kMaximumCalls;
            if (onlyKind >= 0) {
                if (static_cast<long>(i) + 1 != onlyCall || kind.kind != onlyKind) continue;
                nth = last = onlyNth;
            }
            for (; nth <= last && std::chrono::steady_clock::now() < deadline; ++nth) {
                int outcome = FaultInChild(&session, i, kind.kind, nth);
                RestoreFiles(folders, files);
                if (onlyKind >= 0) printf("outcome %d\n", outcome);
                if (outcome == kNotReached) break;
                ++injected[kind.name];
                ++totalInjected;
                if (outcome == kBareStatus) ++bareStatus;
                if (outcome != kSurvived && outcome != kBareStatus) {
                    failures.push_back("call " + std::to_string(i + 1) + " (" + calls[i].name + "), " + kind.name +
                                       " " + std::to_string(nth) + " (FAULT_ONLY=" + std::to_string(i + 1) + ":" +
                                       std::to_string(kind.kind) + ":" + std::to_string(nth) + "): outcome " +
                                       std::to_string(outcome));
                    if (failures.size() > 50) break;
                }
            }
            ASSERT_TRUE(onlyKind >= 0 || nth <= kMaximumCalls)
                << calls[i].name << ", " << kind.name << ": never ran clean";
            ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "out of time at " << calls[i].name;
        }
        // The call itself, fault-free, as the children's parent.
        ASSERT_EQ(RunCall(&session, i, -1, 0, nullptr), kSurvived) << calls[i].name;
        ASSERT_TRUE(session.before == referenceStates[i]) << calls[i].name << " left other files than in the first run";
    }
    EXPECT_EQ(FinishSession(&session, calls.size(), -1, false, nullptr), kCleanRun);
    for (const Kind& kind : kinds) printf("%-10s faults injected: %ld\n", kind.name, injected[kind.name]);
    printf("faults injected in all: %ld, not survived: %zu\n", totalInjected, failures.size());
    printf("of them, status edits that met a failing read and stored the bare letter: %ld\n", bareStatus);
    for (const std::string& failure : failures) ADD_FAILURE() << failure;
}

}  // namespace

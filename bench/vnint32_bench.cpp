// VNINT32's calls against the file work they cannot avoid.
//
// The library is loaded as the lesson host loads it, LoadLibraryA and
// GetProcAddress on the native VNINT32.U32, so that every figure includes
// the exported entry, the native Windows layer and the file system. Before
// the rows run, VNReadComplete caches the output and interactions paths as
// in a lesson; PARAM.CMI is then written again for the rows that read it.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "support/bench_support.h"
#include "support/lesson_text.h"
#include "target_lock.h"
#include "windows_api.h"

namespace {

using bench::WorkPath;

typedef HGLOBAL(WINAPI* StringGetter)();
typedef LONG(WINAPI* IntegerGetter)();
typedef void(WINAPI* Action)();
typedef void(WINAPI* IntegerSetter)(LONG);
typedef void(WINAPI* TextSetter)(const char*);
typedef void(WINAPI* CommentAdder)(LONG, const char*);
typedef void(WINAPI* InteractionAdder)(const char*, const char*, const char*, const char*, const char*, const char*,
                                       const char*, const char*, const char*, const char*, const char*);

template <typename Function>
Function Find(const char* name) {
    return reinterpret_cast<Function>(bench::LibraryFunction("VNINT32.U32", name));
}

std::string ParamPath() { return WorkPath("PARAM.CMI"); }
std::string OutputPath() { return WorkPath("LESSON01.OUT"); }
std::string InteractionsPath() { return WorkPath("LESSON01.CSV"); }

// The value of a handle as text, and the handle freed, as the host does.
std::string Take(HGLOBAL handle) {
    bench::Uncounted setUp;
    std::string text;
    if (const char* bytes = static_cast<const char*>(GlobalLock(handle))) {
        text = bytes;
        GlobalUnlock(handle);
    }
    GlobalFree(handle);
    return text;
}

std::string CoreSection() {
    return "[Core]\r\n"
           "Student_ID=S0071531\r\n"
           "Student_Name=Lindqvist, Maren\r\n"
           "Output_file=" +
           OutputPath() +
           "\r\n"
           "Lesson_Location=unit3/page12\r\n"
           "Credit=C\r\n"
           "Lesson_Status=I,A\r\n"
           "Path=\r\n"
           "Score=72\r\n"
           "Time=00:14:31\r\n"
           "Lesson_Mode=Normal\r\n";
}

// A PARAM.CMI with every section a lesson reads, of about `bytes` bytes:
// the free-text body of Core_Lesson takes what the others leave. With
// coreLast the file starts with that body and ends with [Core], so that a
// reader of Student_ID has to get through the whole file.
std::string ParamFile(size_t bytes, bool coreLast, int objectives = 4) {
    bench::Uncounted setUp;
    std::string others =
        "[Core_Vendor]\r\n"
        "language=en\r\nnavigation=free\r\nglossary=on\r\nmedia=/courses/fractions/media\r\n"
        "[Evaluation]\r\n"
        "Course_ID=MATH-FRACTIONS-101\r\n"
        "Interactions_file=" +
        InteractionsPath() +
        "\r\n"
        "[Student_Data]\r\n"
        "Mastery_Score=80\r\nMax_Time_Allowed=01:00:00\r\nTime_Limit_Action=C,M\r\nAttempt_Number=3\r\n"
        "LESSON_STATUS.01=F\r\nSCORE.01=41\r\nLESSON_STATUS.02=I\r\nSCORE.02=63\r\n"
        "[Student_Demographics]\r\n"
        "City=Uppsala\r\nClass=7B\r\nCountry=SE\r\nExperience=2\r\nLanguage=sv\r\nNative_Language=sv\r\n"
        "[Student_Preferences]\r\n"
        "Audio=1\r\nLanguage=en\r\nSpeed=0\r\nText=1\r\n" +
        bench::ObjectivesSection(objectives);
    std::string core = CoreSection();
    size_t fixed = others.size() + core.size() + 15;
    std::string lesson = "[Core_Lesson]\r\n" + bench::Padding("visit.", bytes > fixed ? bytes - fixed : 0);
    return coreLast ? lesson + others + core : core + lesson + others;
}

// A realistic output file of about `bytes` bytes, with a comments section
// of `comments` records.
std::string OutputFile(size_t bytes, int comments = 3) {
    bench::Uncounted setUp;
    std::string head =
        "[Core]\r\n"
        "Lesson_Location=unit3/page12\r\nLesson_Status=I\r\nScore=72\r\nTime=00:14:31\r\n"
        "[Objectives_Status]\r\n"
        "J_ID.00=OBJ-FRACTIONS-00\r\nJ_Score.00=55\r\nJ_Status.00=I\r\n"
        "J_ID.01=OBJ-FRACTIONS-01\r\nJ_Score.01=90\r\nJ_Status.01=C\r\n"
        "[comments]\r\n";
    for (int n = 1; n <= comments; ++n) {
        char record[128];
        std::snprintf(record, sizeof record, "<%d>The picture on page %d did not load at first.<e.%d>\r\n", n, n, n);
        head += record;
    }
    std::string rest = "[Core_Lesson]\r\n";
    size_t fixed = head.size() + rest.size();
    return head + rest + bench::Padding("state.", bytes > fixed ? bytes - fixed : 0);
}

// The rows that read PARAM.CMI write it first, so each row finds the file
// its figure is about.
void ReadStudentId(benchmark::State& state, const std::string& param) {
    bench::WriteWholeFile(ParamPath(), param);
    StringGetter getUserId = Find<StringGetter>("VNGetUserID");
    if (Take(getUserId()) != "S0071531") {
        state.SkipWithError("VNGetUserID gives the wrong value");
        return;
    }
    for (auto _ : state) GlobalFree(getUserId());
}

void FloorOfParam(benchmark::State& state, const std::string& param, bool scan = false) {
    bench::WriteWholeFile(ParamPath(), param);
    std::string path = ParamPath();
    for (auto _ : state) bench::FloorReadWhole(path.c_str(), scan);
}

// The section reads: the body comes back whole, so the floor is one read
// of the file. The small body after a large section shows whether the
// search for its header costs more than the read.
void ReadSection(benchmark::State& state, const char* name, const std::string& param, size_t least) {
    bench::WriteWholeFile(ParamPath(), param);
    StringGetter read = Find<StringGetter>(name);
    if (Take(read()).size() < least) {
        state.SkipWithError("the section read gives too short a body");
        return;
    }
    for (auto _ : state) GlobalFree(read());
}

// A PARAM.CMI of about `bytes` bytes whose [Core_Lesson] is a small body
// behind a large section of notes.
std::string ParamWithLargeSectionFirst(size_t bytes) {
    bench::Uncounted setUp;
    return CoreSection() + "[Notes]\r\n" + bench::Padding("note.", bytes) +
           "[Core_Lesson]\r\nbookmark=unit3/page12\r\nanswers=3;1;4;1;5\r\n[Core_Vendor]\r\nlanguage=en\r\n";
}

void Data3k(benchmark::State& state) { ReadSection(state, "VNGetData", ParamFile(3 * 1024, false), 1000); }
void Data3kFloor(benchmark::State& state) { FloorOfParam(state, ParamFile(3 * 1024, false)); }
void Config3k(benchmark::State& state) { ReadSection(state, "VNGetConfig", ParamFile(3 * 1024, false), 60); }
void Config3kFloor(benchmark::State& state) { FloorOfParam(state, ParamFile(3 * 1024, false)); }
void DataAfter300k(benchmark::State& state) {
    ReadSection(state, "VNGetData", ParamWithLargeSectionFirst(300 * 1024), 30);
}
void DataAfter300kFloor(benchmark::State& state) { FloorOfParam(state, ParamWithLargeSectionFirst(300 * 1024)); }

void RegisterSectionReadRows() {
    using bench::RegisterRow;
    RegisterRow({"VNGetData/3KB", "2 KB body in a 3 KB PARAM.CMI", 1.3, 1}, Data3k, Data3kFloor);
    RegisterRow({"VNGetData/300KB-after", "small body after a 300 KB section", 1.3, 1}, DataAfter300k,
                DataAfter300kFloor);
    RegisterRow({"VNGetConfig/3KB", "4 lines in a 3 KB PARAM.CMI", 1.3, 1}, Config3k, Config3kFloor);
}

void UserId3k(benchmark::State& state) { ReadStudentId(state, ParamFile(3 * 1024, false)); }
void UserId3kFloor(benchmark::State& state) { FloorOfParam(state, ParamFile(3 * 1024, false)); }
void UserId3kLast(benchmark::State& state) { ReadStudentId(state, ParamFile(3 * 1024, true)); }
void UserId3kLastFloor(benchmark::State& state) { FloorOfParam(state, ParamFile(3 * 1024, true), true); }
void UserId30kLast(benchmark::State& state) { ReadStudentId(state, ParamFile(30 * 1024, true)); }
void UserId30kLastFloor(benchmark::State& state) { FloorOfParam(state, ParamFile(30 * 1024, true), true); }
void UserId300kLast(benchmark::State& state) { ReadStudentId(state, ParamFile(300 * 1024, true)); }
void UserId300kLastFloor(benchmark::State& state) { FloorOfParam(state, ParamFile(300 * 1024, true), true); }
void UserId300k(benchmark::State& state) { ReadStudentId(state, ParamFile(300 * 1024, false)); }
void UserId300kFloor(benchmark::State& state) { FloorOfParam(state, ParamFile(300 * 1024, false)); }
void UserId3mLast(benchmark::State& state) { ReadStudentId(state, ParamFile(3 * 1024 * 1024, true)); }
void UserId3mLastFloor(benchmark::State& state) { FloorOfParam(state, ParamFile(3 * 1024 * 1024, true), true); }
void UserId3m(benchmark::State& state) { ReadStudentId(state, ParamFile(3 * 1024 * 1024, false)); }
void UserId3mFloor(benchmark::State& state) { FloorOfParam(state, ParamFile(3 * 1024 * 1024, false)); }

// PARAM.CMI with 100 objectives behind the other sections.
std::string ObjectivesParam(size_t bytes) { return ParamFile(bytes, false, 100); }

void CountObjectives(benchmark::State& state, size_t bytes) {
    bench::WriteWholeFile(ParamPath(), ObjectivesParam(bytes));
    IntegerGetter getObjCount = Find<IntegerGetter>("VNGetObjCount");
    if (getObjCount() != 100) {
        state.SkipWithError("VNGetObjCount does not count 100 objectives");
        return;
    }
    for (auto _ : state) benchmark::DoNotOptimize(getObjCount());
}

// One read of the same file: the count reads it once.
void ObjectiveCount(benchmark::State& state) { CountObjectives(state, 3 * 1024); }
void ObjectiveCountFloor(benchmark::State& state) { FloorOfParam(state, ObjectivesParam(3 * 1024)); }
void ObjectiveCount300k(benchmark::State& state) { CountObjectives(state, 300 * 1024); }
void ObjectiveCount300kFloor(benchmark::State& state) { FloorOfParam(state, ObjectivesParam(300 * 1024)); }

void SetScore(benchmark::State& state) {
    bench::WriteWholeFile(OutputPath(), OutputFile(3 * 1024));
    IntegerSetter setScore = Find<IntegerSetter>("VNSetScore");
    setScore(85);
    if (bench::ReadWholeFile(OutputPath()).find("Score=85\r\n") == std::string::npos) {
        state.SkipWithError("VNSetScore wrote no score");
        return;
    }
    for (auto _ : state) setScore(85);
}

// The lock alone, the libraries' own code (TargetLock) taken and dropped
// as every write takes it, with VNSetScore/3KB as its "floor": the row's
// ratio is the lock's share of a whole write.
void LockAlone(benchmark::State& state) {
    bench::WriteWholeFile(OutputPath(), OutputFile(3 * 1024));
    std::string path = OutputPath();
    for (auto _ : state) {
        TargetLock lock(path.c_str());
        if (!lock.Held()) {
            state.SkipWithError("the lock was not had");
            return;
        }
    }
}

void RewriteFloor(benchmark::State& state, bool sync, bool locked = true) {
    std::string path = OutputPath();
    for (auto _ : state) bench::FloorRewrite(path.c_str(), "", sync, locked);
}

void SetScoreFloor(benchmark::State& state) {
    bench::WriteWholeFile(OutputPath(), OutputFile(3 * 1024));
    RewriteFloor(state, false);
}

// The bare file work, without the lock: the lock's own cost is the
// difference of the two floors.
void SetScoreUnlockedFloor(benchmark::State& state) {
    bench::WriteWholeFile(OutputPath(), OutputFile(3 * 1024));
    RewriteFloor(state, false, false);
}

void SetScoreSyncedFloor(benchmark::State& state) {
    bench::WriteWholeFile(OutputPath(), OutputFile(3 * 1024));
    RewriteFloor(state, true);
}

// About 4 KB of suspend data in host line breaks.
std::string SuspendData() {
    bench::Uncounted setUp;
    std::string data;
    for (int n = 1; data.size() < 4 * 1024; ++n) {
        char line[96];
        std::snprintf(line, sizeof line, "answer.%03d=%d;%d;visited;%s\r", n, n * 3, n % 7, n % 2 ? "right" : "wrong");
        data += line;
    }
    return data;
}

void SetData(benchmark::State& state) {
    bench::WriteWholeFile(OutputPath(), OutputFile(3 * 1024));
    TextSetter setData = Find<TextSetter>("VNSetData");
    std::string data = SuspendData();
    setData(data.c_str());
    if (bench::ReadWholeFile(OutputPath()).find("answer.001=") == std::string::npos) {
        state.SkipWithError("VNSetData wrote no body");
        return;
    }
    for (auto _ : state) setData(data.c_str());
}

void SetDataFloor(benchmark::State& state) {
    // The floor rewrites the file as the call leaves it: 3 KB and the body.
    bench::WriteWholeFile(OutputPath(), OutputFile(3 * 1024));
    Find<TextSetter>("VNSetData")(SuspendData().c_str());
    RewriteFloor(state, false);
}

void SetDataUnlockedFloor(benchmark::State& state) {
    bench::WriteWholeFile(OutputPath(), OutputFile(3 * 1024));
    Find<TextSetter>("VNSetData")(SuspendData().c_str());
    RewriteFloor(state, false, false);
}

void SetDataSyncedFloor(benchmark::State& state) {
    bench::WriteWholeFile(OutputPath(), OutputFile(3 * 1024));
    Find<TextSetter>("VNSetData")(SuspendData().c_str());
    RewriteFloor(state, true);
}

const char kComment[] = "The second exercise was easier than the first.";

// Each iteration starts again from a section of `records` records, restored
// with the timer stopped, so that every call sees the same size.
void AddComment(benchmark::State& state, int records) {
    std::string original = OutputFile(3 * 1024, records);
    CommentAdder addComment = Find<CommentAdder>("VNAddComment");
    bench::WriteWholeFile(OutputPath(), original);
    addComment(records + 1, kComment);
    if (bench::ReadWholeFile(OutputPath()).size() <= original.size()) {
        state.SkipWithError("VNAddComment added no record");
        return;
    }
    for (auto _ : state) {
        state.PauseTiming();
        bench::WriteWholeFile(OutputPath(), original);
        state.ResumeTiming();
        addComment(records + 1, kComment);
    }
}

void AddCommentFloor(benchmark::State& state, int records) {
    std::string original = OutputFile(3 * 1024, records);
    std::string record =
        "<" + std::to_string(records + 1) + ">" + kComment + "<e." + std::to_string(records + 1) + ">\r\n";
    std::string path = OutputPath();
    for (auto _ : state) {
        state.PauseTiming();
        bench::WriteWholeFile(path, original);
        state.ResumeTiming();
        bench::FloorRewrite(path.c_str(), record, false);
    }
}

void AddComment10(benchmark::State& state) { AddComment(state, 10); }
void AddComment10Floor(benchmark::State& state) { AddCommentFloor(state, 10); }
void AddComment100(benchmark::State& state) { AddComment(state, 100); }
void AddComment100Floor(benchmark::State& state) { AddCommentFloor(state, 100); }
void AddComment1000(benchmark::State& state) { AddComment(state, 1000); }
void AddComment1000Floor(benchmark::State& state) { AddCommentFloor(state, 1000); }
void AddComment10000(benchmark::State& state) { AddComment(state, 10000); }
void AddComment10000Floor(benchmark::State& state) { AddCommentFloor(state, 10000); }

std::string CustomPairs() {
    bench::Uncounted setUp;
    std::string data;
    for (int n = 1; n <= 10; ++n) data += "field" + std::to_string(n) + "=value " + std::to_string(n * 11) + "\r";
    return data;
}

void AddInteraction(InteractionAdder add, const std::string& custom) {
    add("22/12/26", "10:15:00", "Q17", "OBJ-FRACTIONS-01", "C", "3/4", "3/4", "C", "1", "00:00:12", custom.c_str());
}

// The line one call appends, taken from the file: the floor writes the same.
std::string InteractionLine() {
    bench::Uncounted setUp;
    InteractionAdder add = Find<InteractionAdder>("VNAddInteractionEx");
    std::string custom = CustomPairs();
    unlink(InteractionsPath().c_str());
    AddInteraction(add, custom);
    size_t header = bench::ReadWholeFile(InteractionsPath()).size();
    AddInteraction(add, custom);
    return bench::ReadWholeFile(InteractionsPath()).substr(header);
}

// After VNReadComplete, as in a lesson: the path comes from the cache and
// PARAM.CMI is gone.
void AddInteractionEx(benchmark::State& state) {
    unlink(ParamPath().c_str());
    std::string line = InteractionLine();
    if (line.size() < 100 || line.substr(line.size() - 2) != "\r\n") {
        state.SkipWithError("VNAddInteractionEx appended no line");
        return;
    }
    InteractionAdder add = Find<InteractionAdder>("VNAddInteractionEx");
    std::string custom = CustomPairs();
    for (auto _ : state) AddInteraction(add, custom);
}

void AddInteractionExFloor(benchmark::State& state) {
    unlink(ParamPath().c_str());
    std::string line = InteractionLine();
    std::string path = InteractionsPath();
    for (auto _ : state) bench::FloorAppend(path.c_str(), line);
}

void AddInteractionExUnlockedFloor(benchmark::State& state) {
    unlink(ParamPath().c_str());
    std::string line = InteractionLine();
    std::string path = InteractionsPath();
    for (auto _ : state) bench::FloorAppend(path.c_str(), line, false);
}

// The file work that the call's own steps ask for beyond the append: the
// open as the native layer's CreateFileA makes it (the open for reading and
// appending, a status of the open file that turns a read-only one away) and
// the read of the header.
void AddInteractionExStepsFloor(benchmark::State& state) {
    unlink(ParamPath().c_str());
    std::string line = InteractionLine();
    std::string path = InteractionsPath();
    char header[1024];
    for (auto _ : state) {
        bench::FloorLock lock(path.c_str());
        int fd = open(path.c_str(), O_RDWR | O_APPEND | O_CLOEXEC, 0666);
        if (fd < 0) state.SkipWithError("no interactions file");
        struct stat status;
        fstat(fd, &status);
        benchmark::DoNotOptimize(read(fd, header, sizeof header));
        benchmark::DoNotOptimize(write(fd, line.data(), line.size()));
        close(fd);
    }
}

// What a lesson does first: PARAM.CMI is read and VNReadComplete caches the
// two output paths.
void StartLesson() {
    bench::WriteWholeFile(ParamPath(), ParamFile(3 * 1024, false));
    Find<Action>("VNReadComplete")();
}

// The first write of a process to a target, as at every lesson's start:
// the writer looks for what killed writes left at the target's own
// temporary names, so the cost does not grow with the folder. The call
// writes a new target in a folder of 30,000 other files, the floor the
// same in an empty folder; each iteration removes its target again.
std::string FolderOf(size_t entries) {
    bench::Uncounted setUp;
    std::string folder = WorkPath("entries" + std::to_string(entries));
    CreateDirectoryA(folder.c_str(), nullptr);
    for (size_t n = 0; n < entries; ++n) {
        std::string name = folder + "/STUDENT" + std::to_string(n) + ".OUT";
        if (n == 0 && GetFileAttributesA((folder + "/STUDENT" + std::to_string(entries - 1) + ".OUT").c_str()) !=
                          INVALID_FILE_ATTRIBUTES)
            break;  // made by an earlier run of the row
        bench::WriteWholeFile(name, "[Core]\r\nScore=1\r\n");
    }
    return folder;
}

void FirstWriteIn(benchmark::State& state, size_t entries) {
    std::string folder = FolderOf(entries);
    unsigned long count = 0;
    for (auto _ : state) {
        std::string target = folder + "/NEW" + std::to_string(++count) + ".OUT";
        WritePrivateProfileStringA("Core", "Score", "85", target.c_str());
        DeleteFileA(target.c_str());
    }
}

void FirstWrite30k(benchmark::State& state) { FirstWriteIn(state, 30000); }
void FirstWrite30kBareFloor(benchmark::State& state) { FirstWriteIn(state, 0); }

// The same in the empty folder, and the one new file that any replace
// makes, made and removed in the crowded folder: what the file system
// itself charges for a folder of that size.
void FirstWrite30kFloor(benchmark::State& state) {
    std::string bare = FolderOf(0), crowd = FolderOf(30000);
    unsigned long count = 0;
    for (auto _ : state) {
        std::string target = bare + "/NEW" + std::to_string(++count) + ".OUT";
        WritePrivateProfileStringA("Core", "Score", "85", target.c_str());
        DeleteFileA(target.c_str());
        std::string made = crowd + "/FLOOR.TMP";
        HANDLE file = CreateFileA(made.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                  FILE_ATTRIBUTE_NORMAL, nullptr);
        if (file != INVALID_HANDLE_VALUE) CloseHandle(file);
        DeleteFileA(made.c_str());
    }
}

}  // namespace

int main(int argc, char** argv) {
    bench::WorkFolder();
    RegisterSectionReadRows();
    StartLesson();
    using bench::RegisterRow;
    RegisterRow({"VNGetUserID/3KB", "3 KB PARAM.CMI, all sections", 1.3, 1}, UserId3k, UserId3kFloor);
    RegisterRow({"VNGetUserID/3KB-last", "3 KB PARAM.CMI, [Core] last", 1.3, 1}, UserId3kLast, UserId3kLastFloor);
    RegisterRow({"VNGetUserID/30KB-last", "30 KB PARAM.CMI, [Core] last", 1.3, 1}, UserId30kLast, UserId30kLastFloor);
    RegisterRow({"VNGetUserID/300KB-last", "300 KB PARAM.CMI, [Core] last", 1.2, 1}, UserId300kLast,
                UserId300kLastFloor);
    RegisterRow({"VNGetUserID/300KB", "300 KB PARAM.CMI, [Core] first", 1.2, 1}, UserId300k, UserId300kFloor);
    RegisterRow({"VNGetUserID/3MB-last", "3 MB PARAM.CMI, [Core] last", 1.2, 1}, UserId3mLast, UserId3mLastFloor);
    RegisterRow({"VNGetUserID/3MB", "3 MB PARAM.CMI, [Core] first", 1.2, 1}, UserId3m, UserId3mFloor);
    RegisterRow({"VNGetObjCount/100", "100 objectives, 3 KB besides (floor: 1 read)", 2, 1}, ObjectiveCount,
                ObjectiveCountFloor);
    RegisterRow({"VNGetObjCount/100-300KB", "100 objectives, 300 KB besides (floor: 1 read)", 2, 1}, ObjectiveCount300k,
                ObjectiveCount300kFloor);
    RegisterRow({"VNSetScore/3KB", "3 KB output file", 1.3, 1}, SetScore, SetScoreFloor);
    RegisterRow({"VNSetScore/3KB-unlocked", "3 KB output file, floor without the lock", 0, 1}, SetScore,
                SetScoreUnlockedFloor);
    RegisterRow({"VNSetScore/3KB-synced-floor", "3 KB output file, floor with fsync", 0, 1}, SetScore,
                SetScoreSyncedFloor);
    RegisterRow({"TargetLock/3KB", "the lock alone; floor: all of VNSetScore/3KB", 0.1, 1}, LockAlone, SetScore);
    RegisterRow({"VNSetData/4KB", "4 KB body into a 3 KB output file", 1.3, 1}, SetData, SetDataFloor);
    RegisterRow({"VNSetData/4KB-unlocked", "4 KB body, floor without the lock", 0, 1}, SetData, SetDataUnlockedFloor);
    RegisterRow({"VNSetData/4KB-synced-floor", "4 KB body, floor with fsync", 0, 1}, SetData, SetDataSyncedFloor);
    RegisterRow({"VNAddComment/10", "comments section of 10 records", 1.5, 1}, AddComment10, AddComment10Floor);
    RegisterRow({"VNAddComment/100", "comments section of 100 records", 1.5, 1}, AddComment100, AddComment100Floor);
    RegisterRow({"VNAddComment/1000", "comments section of 1000 records", 1.5, 1}, AddComment1000, AddComment1000Floor);
    RegisterRow({"VNAddComment/10000", "comments section of 10000 records", 1.5, 1}, AddComment10000,
                AddComment10000Floor);
    RegisterRow({"VNAddInteractionEx/10-pairs", "10 custom pairs, existing file", 2, 1}, AddInteractionEx,
                AddInteractionExFloor);
    RegisterRow({"VNAddInteractionEx/10-pairs-unlocked", "10 custom pairs, floor without the lock", 0, 1},
                AddInteractionEx, AddInteractionExUnlockedFloor);
    RegisterRow({"VNAddInteractionEx/10-pairs-steps", "the same, floor with the open and header read", 0, 1},
                AddInteractionEx, AddInteractionExStepsFloor);
    RegisterRow(
        {"FirstWrite/30000-entries", "a process's first write, 30,000 files beside (floor: + 1 new file)", 1.5, 1},
        FirstWrite30k, FirstWrite30kFloor);
    RegisterRow({"FirstWrite/30000-entries-bare", "the same, floor in an empty folder", 0, 1}, FirstWrite30k,
                FirstWrite30kBareFloor);
    return bench::RunAll(argc, argv);
}

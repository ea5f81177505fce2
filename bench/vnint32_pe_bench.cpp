// VNINT32's calls in the Windows build against the Windows calls they stand on.
//
// The program runs under Wine (scripts/bench --windows) or on Windows. It
// loads VNINT32.U32 with LoadLibraryA and GetProcAddress, as the lesson host
// does, and times each call with the string handle freed as the host frees
// it. The floor of each row is the same program making the Windows calls
// that the call cannot avoid, directly: a key read with
// GetPrivateProfileStringA into a small buffer, a section read with
// GetPrivateProfileSectionA, the file read whole, a key write, a rewrite through a temporary file
// moved over the file through its handle, an append to the interactions file.
//
// Call and floor run in short batches of about the same duration, in turns,
// so that both see the same machine at the same moments; the ratio of a row is
// the median of the ratios of its rounds, the times are the medians of the
// rounds. Wine's own cost is in both: what the ratio shows is the library's.
//
//   vnint32_pe_bench [--folder=PATH] [--library=PATH] [--rounds=N]
//                    [--filter=TEXT] [--short]
//
// --folder takes the output and interactions files (scripts/bench passes a
// folder on tmpfs through drive Z:); PARAM.CMI is in the Windows directory.
// --library is the VNINT32.U32 to time, by default the one of this build.
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "support/lesson_text.h"

namespace {

typedef HGLOBAL(WINAPI* StringGetter)();
typedef LONG(WINAPI* IntegerGetter)();
typedef void(WINAPI* Action)();
typedef void(WINAPI* IntegerSetter)(LONG);
typedef void(WINAPI* InteractionAdder)(const char*, const char*, const char*, const char*, const char*, const char*,
                                       const char*, const char*, const char*, const char*, const char*);

[[noreturn]] void Fail(const std::string& what) {
    std::fprintf(stderr, "vnint32_pe_bench: %s (error %lu)\n", what.c_str(), GetLastError());
    std::exit(2);
}

HMODULE library = nullptr;

template <typename Function>
Function Find(const char* name) {
    FARPROC function = GetProcAddress(library, name);
    if (!function) Fail(std::string("VNINT32.U32 has no ") + name);
    return reinterpret_cast<Function>(function);
}

std::string folder, paramPath, outputPath, interactionsPath;

// The calls, found once before anything is timed.
StringGetter getUserId;
StringGetter getData;
IntegerGetter getObjCount;
IntegerSetter setScore;
InteractionAdder addInteractionEx;

void WriteWholeFile(const std::string& path, const std::string& content) {
    HANDLE file = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) Fail("cannot create " + path);
    DWORD written = 0;
    if (!WriteFile(file, content.data(), static_cast<DWORD>(content.size()), &written, nullptr) ||
        written != content.size())
        Fail("cannot write " + path);
    CloseHandle(file);
}

// The whole file, or the empty text when there is none.
std::string ReadWholeFile(const std::string& path) {
    HANDLE file = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return "";
    std::string content(GetFileSize(file, nullptr), '\0');
    DWORD got = 0;
    if (!content.empty() && !ReadFile(file, &content[0], static_cast<DWORD>(content.size()), &got, nullptr))
        Fail("cannot read " + path);
    content.resize(got);
    CloseHandle(file);
    return content;
}

// The text of a string handle, and the handle freed.
std::string Take(HGLOBAL handle) {
    std::string text;
    if (const char* bytes = static_cast<const char*>(GlobalLock(handle))) {
        text = bytes;
        GlobalUnlock(handle);
    }
    GlobalFree(handle);
    return text;
}

// A PARAM.CMI of about `bytes` bytes; with coreLast, [Core] is the last
// section, behind the free-text body of Core_Lesson.
std::string ParamFile(size_t bytes, bool coreLast, int objectives = 4) {
    std::string others =
        "[Core_Vendor]\r\nlanguage=en\r\nnavigation=free\r\n"
        "[Evaluation]\r\nCourse_ID=MATH-FRACTIONS-101\r\nInteractions_file=" +
        interactionsPath +
        "\r\n"
        "[Student_Data]\r\nMastery_Score=80\r\nMax_Time_Allowed=01:00:00\r\n" +
        bench::ObjectivesSection(objectives);
    std::string core = "[Core]\r\nStudent_ID=S0071531\r\nStudent_Name=Lindqvist, Maren\r\nOutput_file=" + outputPath +
                       "\r\nLesson_Location=unit3/page12\r\nCredit=C\r\nLesson_Status=I,A\r\nScore=72\r\n"
                       "Time=00:14:31\r\nLesson_Mode=Normal\r\n";
    size_t fixed = others.size() + core.size() + 15;
    std::string lesson = "[Core_Lesson]\r\n" + bench::Padding("visit.", bytes > fixed ? bytes - fixed : 0);
    return coreLast ? lesson + others + core : core + lesson + others;
}

std::string OutputFile(size_t bytes) {
    std::string head =
        "[Core]\r\nLesson_Location=unit3/page12\r\nLesson_Status=I\r\nScore=72\r\nTime=00:14:31\r\n"
        "[Objectives_Status]\r\nJ_ID.00=OBJ-FRACTIONS-00\r\nJ_Score.00=55\r\nJ_Status.00=I\r\n"
        "[comments]\r\n<1>The picture on page 1 did not load at first.<e.1>\r\n";
    std::string rest = "[Core_Lesson]\r\n";
    size_t fixed = head.size() + rest.size();
    return head + rest + bench::Padding("state.", bytes > fixed ? bytes - fixed : 0);
}

// The rows. Each has a set-up that prepares the files and checks that the
// call does its work (an empty text when it does), the call, and the floor.
struct Row {
    const char* name;
    const char* work;
    double target;  // largest acceptable ratio, or 0
    std::string (*setUp)();
    void (*call)();
    void (*floor)();
};

// A lesson's start in a folder of 30,000 other files against the same in
// an empty folder: the library loaded afresh (its memory of the targets it
// has cleaned is gone), PARAM.CMI naming the output file, VNReadComplete
// and the first VNSetScore, which looks for leftovers at the target's own
// temporary names.
const int kCrowd = 30000;
std::string crowdFolder, bareFolder, libraryPath;

void StartIn(const std::string& where) {
    FreeLibrary(library);
    library = LoadLibraryA(libraryPath.c_str());
    if (!library) Fail("cannot load " + libraryPath);
    outputPath = where + "\\NEW.OUT";
    WriteWholeFile(paramPath, ParamFile(3 * 1024, false));
    Find<Action>("VNReadComplete")();
    Find<IntegerSetter>("VNSetScore")(85);
}
void StartInCrowdCall() { StartIn(crowdFolder); }
void StartInBareFloor() { StartIn(bareFolder); }
// What any writer pays in the crowded folder on top: Wine reads the whole
// folder for every name that is not there (to match it in any case), so
// making the one new file that a replace needs costs that once.
void StartInBareAndNewFileFloor() {
    StartIn(bareFolder);
    std::string name = crowdFolder + "\\FLOOR.TMP";
    HANDLE file =
        CreateFileA(name.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file != INVALID_HANDLE_VALUE) CloseHandle(file);
    DeleteFileA(name.c_str());
}

// Wine makes each new file in a large folder slower than the last (it
// looks through the folder for the name in every case), so the 30,000
// files are made from the Unix side, which Wine starts but cannot wait for:
// the command leaves a file when it is done.
std::string FillFromUnix(const std::string& where) {
    typedef char*(__cdecl * UnixName)(const wchar_t*);
    UnixName unixName = reinterpret_cast<UnixName>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleA("KERNEL32.DLL"), "wine_get_unix_file_name")));
    if (!unixName) return "not under Wine";
    std::wstring wide(where.begin(), where.end());
    char* name = unixName(wide.c_str());
    if (!name) return "no Unix name for " + where;
    std::string folderName = name;
    HeapFree(GetProcessHeap(), 0, name);
    std::string line = "/bin/sh -c \"cd '" + folderName + "' && seq -f S%.0f.OUT 0 " + std::to_string(kCrowd - 1) +
                       " | xargs touch && touch ../crowd.done\"";
    STARTUPINFOA start = {};
    start.cb = sizeof start;
    PROCESS_INFORMATION process = {};
    if (!CreateProcessA(nullptr, &line[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &start, &process))
        return "cannot start /bin/sh";
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    std::string done = folder + "\\crowd.done";
    for (int waited = 0; waited < 6000 && GetFileAttributesA(done.c_str()) == INVALID_FILE_ATTRIBUTES; ++waited)
        Sleep(10);
    if (!DeleteFileA(done.c_str())) return "the crowded folder was not filled";
    return "";
}

std::string CrowdedFolder() {
    crowdFolder = folder + "\\crowd";
    bareFolder = folder + "\\bare";
    CreateDirectoryA(crowdFolder.c_str(), nullptr);
    CreateDirectoryA(bareFolder.c_str(), nullptr);
    std::string problem = FillFromUnix(crowdFolder);
    // On Windows itself the files are made one by one.
    for (int n = 0; problem == "not under Wine" && n < kCrowd; ++n) {
        HANDLE file = CreateFileA((crowdFolder + "\\S" + std::to_string(n) + ".OUT").c_str(), GENERIC_WRITE, 0, nullptr,
                                  CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (file == INVALID_HANDLE_VALUE) return "cannot fill the crowded folder";
        CloseHandle(file);
        if (n == kCrowd - 1) problem.clear();
    }
    if (!problem.empty()) return problem;
    StartInCrowdCall();
    if (ReadWholeFile(outputPath).find("Score=85") == std::string::npos) return "VNSetScore wrote no score";
    return "";
}

void RemoveCrowdedFolder() {
    if (crowdFolder.empty()) return;
    for (int n = 0; n < kCrowd; ++n) DeleteFileA((crowdFolder + "\\S" + std::to_string(n) + ".OUT").c_str());
    for (const std::string& where : {crowdFolder, bareFolder}) {
        DeleteFileA((where + "\\NEW.OUT").c_str());
        DeleteFileA((where + "\\NEW.OUT.lck").c_str());
        RemoveDirectoryA(where.c_str());
    }
}

std::string expectedLine;  // what one VNAddInteractionEx call appends
char valueBuffer[256];
char sectionBuffer[32768];

void GetUserIdCall() { GlobalFree(getUserId()); }
void GetUserIdFloor() {
    GetPrivateProfileStringA("Core", "Student_ID", "", valueBuffer, sizeof valueBuffer, paramPath.c_str());
}
std::string CheckUserId() {
    if (Take(getUserId()) != "S0071531") return "VNGetUserID gives the wrong value";
    GetUserIdFloor();
    if (std::strcmp(valueBuffer, "S0071531") != 0) return "the floor reads the wrong value";
    return "";
}
std::string UserId3k() {
    WriteWholeFile(paramPath, ParamFile(3 * 1024, false));
    return CheckUserId();
}
std::string UserId300kLast() {
    WriteWholeFile(paramPath, ParamFile(300 * 1024, true));
    return CheckUserId();
}

// The body comes back whole, so the floor is one read of the file: open,
// its size, one block, one ReadFile of the whole file, close.
void GetDataCall() { GlobalFree(getData()); }
void GetDataFloor() {
    HANDLE file = CreateFileA(paramPath.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                              nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return;
    DWORD size = GetFileSize(file, nullptr);
    char* block = static_cast<char*>(std::malloc(size + 1));
    DWORD got = 0;
    if (block) ReadFile(file, block, size, &got, nullptr);
    std::free(block);
    CloseHandle(file);
}
std::string Data3k() {
    WriteWholeFile(paramPath, ParamFile(3 * 1024, false));
    if (Take(getData()).size() < 1000) return "VNGetData gives too short a body";
    return "";
}

void ObjCountCall() { getObjCount(); }
void ObjCountSectionFloor() {
    GetPrivateProfileSectionA("Objectives_Status", sectionBuffer, sizeof sectionBuffer, paramPath.c_str());
}
void ObjCountKeysFloor() {
    for (int key = 0; key < 100; ++key) {
        char name[16];
        std::snprintf(name, sizeof name, "J_ID.%02d", key);
        GetPrivateProfileStringA("Objectives_Status", name, "", valueBuffer, sizeof valueBuffer, paramPath.c_str());
    }
}
std::string Objectives() {
    WriteWholeFile(paramPath, ParamFile(3 * 1024, false, 100));
    if (getObjCount() != 100) return "VNGetObjCount does not count 100 objectives";
    return "";
}

void SetScoreCall() { setScore(85); }
// A lesson's write changes the value; Wine's WritePrivateProfileStringA of
// the value a file already holds writes nothing, so both sides of the
// profile row change it at every call.
int changes = 0;
void SetScoreChangingCall() { setScore(++changes % 2 ? 86 : 85); }
void SetScoreProfileFloor() {
    WritePrivateProfileStringA("Core", "Score", ++changes % 2 ? "86" : "85", outputPath.c_str());
}
// The lock that every write of the library takes, as it takes it: open the
// lock file beside the target, lock byte 0, close (which drops the lock).
// Several lessons
// may write one file, so a write without it is no longer one the library
// could make; the floors of the write rows include it, and the rows
// without it show its cost.
struct FloorLock {
    explicit FloorLock(const std::string& path) {
        file = CreateFileA((path + ".lck").c_str(), GENERIC_READ | GENERIC_WRITE,
                           FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
        if (file == INVALID_HANDLE_VALUE) Fail("cannot open the lock file of " + path);
        OVERLAPPED at{};
        if (!LockFileEx(file, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &at))
            Fail("cannot lock the lock file of " + path);
    }
    ~FloorLock() { CloseHandle(file); }
    HANDLE file;
};

// The rewrite floors' read of the output file whole, into one buffer kept
// between calls; gives the byte count.
DWORD ReadOutputWhole(std::vector<char>& bytes) {
    HANDLE file = CreateFileA(outputPath.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                              nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) Fail("cannot open " + outputPath);
    DWORD size = GetFileSize(file, nullptr), got = 0;
    if (size > bytes.size() || !ReadFile(file, bytes.data(), size, &got, nullptr)) Fail("cannot read " + outputPath);
    CloseHandle(file);
    return got;
}

// The temporary as the least writer in a shared folder makes it: new, and
// open without FILE_SHARE_DELETE until it is the target, so that nobody
// can remove it meanwhile; moved over the target through that handle.
HANDLE CreateTemporary(const std::string& temporary) {
    HANDLE out =
        CreateFileA(temporary.c_str(), GENERIC_READ | GENERIC_WRITE | DELETE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                    nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (out == INVALID_HANDLE_VALUE) Fail("cannot create " + temporary);
    return out;
}
void MoveByHandle(HANDLE file, const std::string& to) {
    std::wstring wide(to.begin(), to.end());
    wchar_t full[MAX_PATH];
    DWORD length = GetFullPathNameW(wide.c_str(), MAX_PATH, full, nullptr);
    if (length == 0 || length >= MAX_PATH) Fail("no full name of " + to);
    std::wstring name = std::wstring(L"\\??\\") + full;
    std::vector<char> request(sizeof(FILE_RENAME_INFO) + name.size() * sizeof(wchar_t));
    FILE_RENAME_INFO* info = reinterpret_cast<FILE_RENAME_INFO*>(request.data());
    info->ReplaceIfExists = TRUE;
    info->RootDirectory = nullptr;
    info->FileNameLength = static_cast<DWORD>(name.size() * sizeof(wchar_t));
    std::memcpy(info->FileName, name.data(), info->FileNameLength);
    if (!SetFileInformationByHandle(file, FileRenameInfo, info, static_cast<DWORD>(request.size())))
        Fail("cannot move over " + to);
}

// What a writer that replaces the file whole does: read it, write the new
// content to a temporary file beside it, and move that over the file.
void SetScoreUnlockedFloor() {
    static std::vector<char> bytes(1 << 20);
    DWORD got = ReadOutputWhole(bytes);
    HANDLE out = CreateTemporary(outputPath + ".~f");
    DWORD written = 0;
    if (!WriteFile(out, bytes.data(), got, &written, nullptr)) Fail("cannot write the temporary");
    MoveByHandle(out, outputPath);
    CloseHandle(out);
}
// With the target's lock around it all, as the library takes it.
void SetScoreRewriteFloor() {
    FloorLock lock(outputPath);
    static std::vector<char> bytes(1 << 20);
    DWORD got = ReadOutputWhole(bytes);
    HANDLE out = CreateTemporary(outputPath + ".~f");
    DWORD written = 0;
    if (!WriteFile(out, bytes.data(), got, &written, nullptr)) Fail("cannot write the temporary");
    MoveByHandle(out, outputPath);
    CloseHandle(out);
}
std::string SetScoreOf(size_t bytes) {
    WriteWholeFile(outputPath, OutputFile(bytes));
    SetScoreCall();
    if (ReadWholeFile(outputPath).find("Score=85\r\n") == std::string::npos) return "VNSetScore wrote no score";
    return "";
}
std::string SetScore() { return SetScoreOf(3 * 1024); }
std::string SetScore3m() { return SetScoreOf(3 * 1024 * 1024); }
// The rewrite with its locks as above, the file read into a block of its
// size allocated for the call and freed after it, as any writer that holds
// the whole file must: at 3 MB the fresh block's first touch of each page
// is a good part of the work.
void SetScoreRewriteAllocatingFloor() {
    FloorLock lock(outputPath);
    HANDLE file = CreateFileA(outputPath.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                              nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) Fail("cannot open " + outputPath);
    DWORD size = GetFileSize(file, nullptr), got = 0;
    HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, size + 1);
    char* bytes = block ? static_cast<char*>(GlobalLock(block)) : nullptr;
    if (!bytes || !ReadFile(file, bytes, size, &got, nullptr)) Fail("cannot read " + outputPath);
    CloseHandle(file);
    HANDLE out = CreateTemporary(outputPath + ".~f");
    DWORD written = 0;
    if (!WriteFile(out, bytes, got, &written, nullptr)) Fail("cannot write the temporary");
    MoveByHandle(out, outputPath);
    CloseHandle(out);
    GlobalUnlock(block);
    GlobalFree(block);
}

const char kCustom[] =
    "field1=value 11\rfield2=value 22\rfield3=value 33\rfield4=value 44\rfield5=value 55\r"
    "field6=value 66\rfield7=value 77\rfield8=value 88\rfield9=value 99\rfield10=value 110\r";

void AddInteractionCall() {
    addInteractionEx("22/12/26", "10:15:00", "Q17", "OBJ-FRACTIONS-01", "C", "3/4", "3/4", "C", "1", "00:00:12",
                     kCustom);
}
void AppendUnlockedFloor() {
    HANDLE file = CreateFileA(interactionsPath.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                              OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) Fail("cannot open " + interactionsPath);
    DWORD written = 0;
    WriteFile(file, expectedLine.data(), static_cast<DWORD>(expectedLine.size()), &written, nullptr);
    CloseHandle(file);
}
void AppendFloor() {
    FloorLock lock(interactionsPath);
    AppendUnlockedFloor();
}
// The append and the call's own steps: one open for reading and appending,
// the read of the header line and the attributes of the open file (Wine
// running as root opens a read-only file for writing).
void AppendStepsFloor() {
    FloorLock lock(interactionsPath);
    static char header[1024];
    HANDLE file = CreateFileA(interactionsPath.c_str(), GENERIC_READ | FILE_APPEND_DATA,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) Fail("cannot open " + interactionsPath);
    DWORD got = 0, written = 0;
    ReadFile(file, header, sizeof header, &got, nullptr);
    FILE_BASIC_INFO basic;
    GetFileInformationByHandleEx(file, FileBasicInfo, &basic, sizeof basic);
    WriteFile(file, expectedLine.data(), static_cast<DWORD>(expectedLine.size()), &written, nullptr);
    CloseHandle(file);
}
// As in a lesson after VNReadComplete: the path comes from the cache and
// PARAM.CMI is gone.
std::string Interactions() {
    DeleteFileA(paramPath.c_str());
    DeleteFileA(interactionsPath.c_str());
    AddInteractionCall();
    size_t header = ReadWholeFile(interactionsPath).size();
    AddInteractionCall();
    expectedLine = ReadWholeFile(interactionsPath).substr(header);
    if (expectedLine.size() < 100 || expectedLine.substr(expectedLine.size() - 2) != "\r\n")
        return "VNAddInteractionEx appended no line";
    return "";
}

const Row kRows[] = {
    {"VNGetUserID/3KB", "3 KB PARAM.CMI; floor: one key read", 1.1, UserId3k, GetUserIdCall, GetUserIdFloor},
    {"VNGetUserID/300KB-last", "300 KB, [Core] last; floor: one key read", 1.1, UserId300kLast, GetUserIdCall,
     GetUserIdFloor},
    {"VNGetData/3KB", "2 KB body in a 3 KB PARAM.CMI; floor: one read", 0, Data3k, GetDataCall, GetDataFloor},
    {"VNGetObjCount/100-section", "100 objectives; floor: one section read", 3, Objectives, ObjCountCall,
     ObjCountSectionFloor},
    // What the count cost when it looked up every key: for comparison only.
    {"VNGetObjCount/100-keys", "100 objectives; floor: 100 key reads", 0, Objectives, ObjCountCall, ObjCountKeysFloor},
    // The library's writer replaces the file whole, under its lock; Wine's
    // key write rewrites the file in place, with no lock: what a lesson's
    // write of a changed value costs against the system's own.
    {"VNSetScore/3KB-profile", "3 KB output file; floor: one key write, changed", 1.6, SetScore, SetScoreChangingCall,
     SetScoreProfileFloor},
    {"VNSetScore/3KB-rewrite", "3 KB output file; floor: lock, read, temporary, move", 1.1, SetScore, SetScoreCall,
     SetScoreRewriteFloor},
    {"VNSetScore/3KB-rewrite-unlocked", "the same; floor without the lock", 0, SetScore, SetScoreCall,
     SetScoreUnlockedFloor},
    {"VNSetScore/3MB-rewrite", "3 MB output file; floor: the same, its block allocated", 1.3, SetScore3m, SetScoreCall,
     SetScoreRewriteAllocatingFloor},
    {"VNAddInteractionEx/10-pairs", "10 custom pairs; floor: lock, the append", 1.1, Interactions, AddInteractionCall,
     AppendFloor},
    {"VNAddInteractionEx/10-pairs-unlocked", "the same; floor: the append without the lock", 0, Interactions,
     AddInteractionCall, AppendUnlockedFloor},
    {"VNAddInteractionEx/10-pairs-steps", "the same; floor: open, header read, attributes", 0, Interactions,
     AddInteractionCall, AppendStepsFloor},
    // Last: it loads the library afresh and changes the output file.
    {"FirstWrite/30000-entries", "a lesson's start, 30,000 files beside; floor: + 1 new file", 1.5, CrowdedFolder,
     StartInCrowdCall, StartInBareAndNewFileFloor},
    {"FirstWrite/30000-entries-bare", "the same; floor: in an empty folder", 0, CrowdedFolder, StartInCrowdCall,
     StartInBareFloor},
};

// Batches of each side in one round.
const int kTurns = 10;

double Now() {
    static LARGE_INTEGER frequency = [] {
        LARGE_INTEGER f;
        QueryPerformanceFrequency(&f);
        return f;
    }();
    LARGE_INTEGER counter;
    QueryPerformanceCounter(&counter);
    return static_cast<double>(counter.QuadPart) / static_cast<double>(frequency.QuadPart);
}

// Microseconds per run of `function` over `count` runs.
double Time(void (*function)(), int count) {
    double start = Now();
    for (int i = 0; i < count; ++i) function();
    return (Now() - start) * 1e6 / count;
}

double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// The number of runs that takes about `seconds`, from a few trial runs.
int BatchSize(void (*function)(), double seconds) {
    double each = Time(function, 3) / 1e6;
    int count = each > 0 ? static_cast<int>(seconds / each) : 1000;
    return std::max(3, std::min(count, 200000));
}

std::string Argument(int argc, char** argv, const char* name, const char* fallback) {
    size_t length = std::strlen(name);
    for (int i = 1; i < argc; ++i)
        if (std::strncmp(argv[i], name, length) == 0 && argv[i][length] == '=') return argv[i] + length + 1;
    return fallback;
}

bool Flag(int argc, char** argv, const char* name) {
    for (int i = 1; i < argc; ++i)
        if (std::strcmp(argv[i], name) == 0) return true;
    return false;
}

}  // namespace

int main(int argc, char** argv) {
    bool brief = Flag(argc, argv, "--short");
    int rounds = std::atoi(Argument(argc, argv, "--rounds", brief ? "1" : "7").c_str());
    if (rounds < 1) rounds = 1;
    std::string filter = Argument(argc, argv, "--filter", "");
    double batchSeconds = brief ? 0.002 : 0.05 / kTurns;

    char buffer[MAX_PATH + 1];
    folder = Argument(argc, argv, "--folder", "");
    if (folder.empty()) {
        if (!GetTempPathA(sizeof buffer, buffer)) Fail("no temporary folder");
        folder = std::string(buffer) + "lesson-pe-bench-" + std::to_string(GetCurrentProcessId());
    }
    CreateDirectoryA(folder.c_str(), nullptr);
    UINT length = GetWindowsDirectoryA(buffer, sizeof buffer);
    if (length == 0 || length >= sizeof buffer) Fail("no Windows directory");
    paramPath = std::string(buffer) + (buffer[length - 1] == '\\' ? "" : "\\") + "PARAM.CMI";
    outputPath = folder + "\\LESSON01.OUT";
    interactionsPath = folder + "\\LESSON01.CSV";

    libraryPath = Argument(argc, argv, "--library", LESSON_PE_BENCH_LIBRARY);
    library = LoadLibraryA(libraryPath.c_str());
    if (!library) Fail("cannot load " + libraryPath);
    getUserId = Find<StringGetter>("VNGetUserID");
    getData = Find<StringGetter>("VNGetData");
    getObjCount = Find<IntegerGetter>("VNGetObjCount");
    setScore = Find<IntegerSetter>("VNSetScore");
    addInteractionEx = Find<InteractionAdder>("VNAddInteractionEx");
    // What a lesson does first: PARAM.CMI is read and VNReadComplete caches
    // the two output paths.
    WriteWholeFile(paramPath, ParamFile(3 * 1024, false));
    Find<Action>("VNReadComplete")();

    std::printf("%-34s %-48s %10s %10s %7s %7s\n", "row", "work", "call us", "floor us", "ratio", "target");
    int status = 0;
    for (const Row& row : kRows) {
        if (!filter.empty() && std::strstr(row.name, filter.c_str()) == nullptr) continue;
        std::string problem = row.setUp();
        if (!problem.empty()) {
            std::printf("%-34s failed: %s\n", row.name, problem.c_str());
            status = 1;
            continue;
        }
        int callCount = BatchSize(row.call, batchSeconds);
        int floorCount = BatchSize(row.floor, batchSeconds);
        std::vector<double> calls, floors, ratios;
        for (int round = 0; round < rounds; ++round) {
            // A round is made of short batches of each side in turns, the
            // side that goes first changing each time, so that a swing of
            // Wine's server or of the machine falls on both alike.
            double call = 0, floor = 0;
            for (int turn = 0; turn < kTurns; ++turn) {
                if (turn % 2) {
                    floor += Time(row.floor, floorCount);
                    call += Time(row.call, callCount);
                } else {
                    call += Time(row.call, callCount);
                    floor += Time(row.floor, floorCount);
                }
            }
            call /= kTurns;
            floor /= kTurns;
            calls.push_back(call);
            floors.push_back(floor);
            ratios.push_back(call / floor);
        }
        double ratio = Median(ratios);
        char target[16] = "-";
        const char* verdict = "";
        if (row.target > 0) {
            std::snprintf(target, sizeof target, "%.2fx", row.target);
            verdict = ratio <= row.target ? "ok" : "MISS";
        }
        std::printf("%-34s %-48s %10.2f %10.2f %6.2fx %7s %s\n", row.name, row.work, Median(calls), Median(floors),
                    ratio, target, verdict);
        std::fflush(stdout);
    }
    RemoveCrowdedFolder();
    outputPath = folder + "\\LESSON01.OUT";
    DeleteFileA(paramPath.c_str());
    DeleteFileA(outputPath.c_str());
    DeleteFileA(interactionsPath.c_str());
    DeleteFileA((outputPath + ".~f").c_str());
    RemoveDirectoryA(folder.c_str());
    return status;
}

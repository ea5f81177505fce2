#include "support/bench_support.h"

#include <fcntl.h>
#include <malloc.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <vector>

#include "windows_api.h"

// The C library's own allocator, under the names glibc gives it for exactly
// this purpose: a program that defines malloc and friends itself.
extern "C" {
// The replacements below must forward to these names: a call to plain malloc from inside malloc
// would come straight back to itself.
void* __libc_malloc(size_t size);
void* __libc_calloc(size_t count, size_t size);
void* __libc_realloc(void* block, size_t size);
void __libc_free(void* block);
}

namespace {

// The accounting runs in one thread at a time (the benchmarks are single
// threaded), so plain variables do; the flag keeps the cost near zero while
// nothing is measured.
bool heapTracking = false;
// A depth, not a flag, so that Uncounted scopes can nest: counting resumes when the outermost one
// ends.
int heapSuspended = 0;
// In usable bytes, as malloc_usable_size gives them. It is signed because freeing a block from
// before the start takes it below zero.
long long heapLive = 0;
long long heapPeak = 0;
long long heapAllocations = 0;
// In requested bytes, unlike heapLive and heapPeak, which include the allocator's rounding.
long long heapLargest = 0;
long long heapMoved = 0;

// Runs inside malloc and calloc, so nothing here may allocate: that would enter malloc again. A
// null block, from a failed request, is not counted.
void CountBlock(void* block, size_t requested) {
    if (!heapTracking || heapSuspended || !block) return;
    ++heapAllocations;
    heapLive += static_cast<long long>(malloc_usable_size(block));
    if (heapLive > heapPeak) heapPeak = heapLive;
    if (static_cast<long long>(requested) > heapLargest) heapLargest = static_cast<long long>(requested);
}

// Must run before the block is released, since its usable size can be asked only while it is still
// allocated.
void UncountBlock(void* block) {
    if (heapTracking && !heapSuspended && block) heapLive -= static_cast<long long>(malloc_usable_size(block));
}

}  // namespace

extern "C" {

void* malloc(size_t size) {
    void* block = __libc_malloc(size);
    CountBlock(block, size);
    return block;
}

void* calloc(size_t count, size_t size) {
    void* block = __libc_calloc(count, size);
    CountBlock(block, count * size);
    return block;
}

// Does its own accounting instead of calling the two helpers, because a resize must count as one
// allocation and must not show old and new block as live together. If a block of 1000 usable bytes
// moves to one of 2000, heapLive rises by 1000, heapMoved by 1000 and heapAllocations by 1.
void* realloc(void* block, size_t size) {
    bool counted = heapTracking && !heapSuspended;
    // Read before the call, because afterwards the old block may be gone.
    size_t before = counted && block ? malloc_usable_size(block) : 0;
    void* moved = __libc_realloc(block, size);
    // A failed resize to a nonzero size leaves the old block alive, so the figures stay as they
    // were.
    if (counted && (moved || size == 0)) {
        // realloc(p, 0) frees p; otherwise the block now has its new size.
        heapLive -= static_cast<long long>(before);
        // Only a changed address counts as a copy; a block that grows in place adds nothing. The
        // old block's whole usable size is taken.
        if (moved && block && moved != block) heapMoved += static_cast<long long>(before);
        if (moved) {
            heapLive += static_cast<long long>(malloc_usable_size(moved));
            ++heapAllocations;
            if (heapLive > heapPeak) heapPeak = heapLive;
            if (static_cast<long long>(size) > heapLargest) heapLargest = static_cast<long long>(size);
        }
    }
    return moved;
}

void free(void* block) {
    UncountBlock(block);
    __libc_free(block);
}

}  // extern "C"

namespace bench {

// Resets the figures before counting begins. heapSuspended stays as it is, so an Uncounted scope
// that is already open keeps its effect.
void StartHeapAccounting() {
    heapLive = heapPeak = heapAllocations = heapLargest = heapMoved = 0;
    heapTracking = true;
}

Uncounted::Uncounted() { ++heapSuspended; }
Uncounted::~Uncounted() { --heapSuspended; }

HeapFigures StopHeapAccounting() {
    heapTracking = false;
    return HeapFigures{heapAllocations, heapPeak, heapLargest, heapMoved};
}

namespace {

// Google Benchmark runs each benchmark once more under the memory manager,
// after its timed runs and before it is reported; the largest block of that
// run waits here for the reporter.
long long lastLargestBlock = 0;
long long lastMovedBytes = 0;

// The library calls Start and Stop around its memory run. Result carries the count and the peak
// from there; the two figures the reporter also prints go through the globals above.
class HeapManager : public benchmark::MemoryManager {
  public:
    void Start() override { StartHeapAccounting(); }
    // The pointer form of the library's interface, forwarded so that both forms fill the same
    // figures.
    void Stop(Result* result) override { Stop(*result); }
    void Stop(Result& result) override {
        HeapFigures figures = StopHeapAccounting();
        result.num_allocs = figures.allocations;
        result.max_bytes_used = figures.peakBytes;
        lastLargestBlock = figures.largestBlock;
        lastMovedBytes = figures.movedBytes;
    }
};

// What the reporter keeps of one benchmark. A default entry has present false, which is how the
// table recognises a half that never ran.
struct Measured {
    double nanoseconds = 0;
    double allocationsPerCall = 0;
    long long peakBytes = 0;
    long long largestBlock = 0;
    double movedPerCall = 0;
    bool present = false;
    bool failed = false;
    std::string error;
};

// A static inside the function is built on first use, so rows can be added whatever the order of
// initialisation.
std::vector<Row>& Rows() {
    static std::vector<Row> rows;
    return rows;
}

// The console output as usual, and the table of ratios at the end.
class RatioReporter : public benchmark::ConsoleReporter {
  public:
    // Colours only on a terminal, as the library's own reporter does it.
    RatioReporter() : benchmark::ConsoleReporter(isatty(1) ? OO_Defaults : OO_Tabular) {}

    // May be called several times for one benchmark when repetitions are on. Of the aggregates
    // only the median is used; mean, deviation and the like are skipped.
    void ReportRuns(const std::vector<Run>& reports) override {
        benchmark::ConsoleReporter::ReportRuns(reports);
        for (const Run& run : reports) {
            bool median = run.run_type == Run::RT_Aggregate && run.aggregate_name == "median";
            if (run.run_type == Run::RT_Aggregate && !median) continue;
            // function_name leaves out the arguments, so a benchmark registered with Args is still
            // found under plain "<row>/call". Two argument sets under one name would share this
            // entry.
            Measured& figure = measured_[run.run_name.function_name];
            if (run.error_occurred) {
                figure.present = figure.failed = true;
                figure.error = run.error_message;
            }
            // The time of a median, once there, wins over that of a single run.
            if (median || !figure.present) figure.nanoseconds = run.GetAdjustedRealTime() * Scale(run.time_unit);
            // Set after the time is stored, so the first single run supplies the time and later
            // ones do not replace it. With runs of 10, 12 and 11 us the entry holds 10 until the
            // median makes it 11.
            figure.present = true;
            if (run.memory_result && run.allocs_per_iter >= 0) {
                figure.allocationsPerCall = run.allocs_per_iter;
                figure.peakBytes = run.memory_result->max_bytes_used;
                figure.largestBlock = lastLargestBlock;
                // The memory run makes as many calls as allocs_per_iter was divided by.
                double calls = run.allocs_per_iter > 0 ? run.memory_result->num_allocs / run.allocs_per_iter : 1;
                // With 160 allocations at 10 per iteration there were 16 calls, so 64,000 moved
                // bytes become 4,000 per call. Without allocations the divisor is 1, and the moved
                // bytes are zero too, since each move also counts as an allocation.
                figure.movedPerCall = lastMovedBytes / calls;
            }
        }
    }

    void Finalize() override {
        benchmark::ConsoleReporter::Finalize();
        std::FILE* out = stdout;
        std::fprintf(out, "\n%-34s %-46s %11s %11s %7s %7s %4s %11s %11s %9s %11s\n", "row", "work", "call us",
                     "floor us", "ratio", "target", "", "peak heap", "largest", "allocs", "realloc cp");
        for (const Row& row : Rows()) {
            const Measured& call = measured_[row.name + "/call"];
            const Measured& floor = measured_[row.name + "/floor"];
            if (!call.present || !floor.present) continue;  // filtered out
            if (call.failed || floor.failed) {
                std::fprintf(out, "%-34s failed: %s\n", row.name.c_str(),
                             (call.failed ? call.error : floor.error).c_str());
                failed = true;
                continue;
            }
            double floorTime = floor.nanoseconds * row.floorMultiplier;
            double ratio = call.nanoseconds / floorTime;
            std::string target = row.target > 0 ? Format("%.2fx", row.target) : "-";
            const char* verdict = row.target <= 0 ? "" : ratio <= row.target ? "ok" : "MISS";
            std::fprintf(out, "%-34s %-46s %11.2f %11.2f %6.2fx %7s %4s %11s %11s %9.1f %11s\n", row.name.c_str(),
                         row.work.c_str(), call.nanoseconds / 1000, floorTime / 1000, ratio, target.c_str(), verdict,
                         Bytes(call.peakBytes).c_str(), Bytes(call.largestBlock).c_str(), call.allocationsPerCall,
                         Bytes(static_cast<long long>(call.movedPerCall)).c_str());
        }
        std::fflush(out);
    }

  private:
    // Factor from the run's unit to nanoseconds: 12.5 us is stored as 12,500, and the table
    // divides by 1000 again.
    static double Scale(benchmark::TimeUnit unit) {
        switch (unit) {
        case benchmark::kNanosecond: return 1;
        case benchmark::kMicrosecond: return 1e3;
        case benchmark::kMillisecond: return 1e6;
        case benchmark::kSecond: return 1e9;
        }
        return 1;
    }
    static std::string Format(const char* format, double value) {
        char text[32];
        std::snprintf(text, sizeof text, format, value);
        return text;
    }
    static std::string Bytes(long long bytes) {
        char text[32];
        // Exact bytes up to 10,239; from 10,240 on one decimal in KiB, "10.0 KiB".
        if (bytes >= 10 * 1024) std::snprintf(text, sizeof text, "%.1f KiB", bytes / 1024.0);
        else std::snprintf(text, sizeof text, "%lld B", bytes);
        return text;
    }

    std::map<std::string, Measured> measured_;

  public:
    // A row whose benchmarks could not run; the figures are then incomplete.
    bool failed = false;
};

// A benchmark function that the registration keeps by value.
void RunCall(benchmark::State& state, void (*function)(benchmark::State&)) { function(state); }

// Runs at exit, where nobody could act on an error, so the error code is dropped and no exception
// is thrown.
void RemoveWorkFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(WorkFolder(), ignored);
}

// std::exit runs the exit handlers, so the scratch folder, once made, is removed after a failure
// too.
[[noreturn]] void Fail(const std::string& what) {
    std::fprintf(stderr, "bench: %s: %s\n", what.c_str(), std::strerror(errno));
    std::exit(2);
}

}  // namespace

void AddRow(const Row& row) { Rows().push_back(row); }

// The suffixes must stay as they are, since Finalize looks the results up by them.
void RegisterRow(const Row& row, void (*call)(benchmark::State&), void (*floor)(benchmark::State&)) {
    AddRow(row);
    benchmark::RegisterBenchmark((row.name + "/call").c_str(), RunCall, call)->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark((row.name + "/floor").c_str(), RunCall, floor)->Unit(benchmark::kMicrosecond);
}

int RunAll(int argc, char** argv) {
    // Called for its side effect: WINDIR must be set before a benchmark loads a library.
    WorkFolder();
    // --short: every benchmark runs briefly, so that CI sees them build and
    // run without spending its time on figures that nobody reads there.
    std::vector<char*> arguments;
    static char shortTime[] = "--benchmark_min_time=0.002";
    for (int i = 0; i < argc; ++i) {
        if (std::strcmp(argv[i], "--short") == 0) arguments.push_back(shortTime);
        else arguments.push_back(argv[i]);
    }
    int count = static_cast<int>(arguments.size());
    // Ends the list as argv ends; count was taken before, so it leaves the null out.
    arguments.push_back(nullptr);
    benchmark::Initialize(&count, arguments.data());
    // Initialize has removed the options it knows and lowered count; whatever is left is an
    // unknown option and stops the run.
    if (benchmark::ReportUnrecognizedArguments(count, arguments.data())) return 1;
    static HeapManager heapManager;
    benchmark::RegisterMemoryManager(&heapManager);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::RegisterMemoryManager(nullptr);
    benchmark::Shutdown();
    return reporter.failed ? 1 : 0;
}

const std::string& WorkFolder() {
    static std::string folder;
    if (folder.empty()) {
        const char* base = std::getenv("TMPDIR");
        // An empty TMPDIR is treated like an unset one.
        std::string pattern = std::string(base && *base ? base : "/tmp") + "/lesson-bench-XXXXXX";
        // mkdtemp writes the final name over the X's, so it needs a writable, null-terminated
        // copy.
        std::vector<char> name(pattern.begin(), pattern.end());
        name.push_back(0);
        if (!mkdtemp(name.data())) Fail("cannot make a scratch folder");
        folder = name.data();
        setenv("WINDIR", folder.c_str(), 1);
        // Registered once, after the folder exists. The static string was built earlier, so it is
        // destroyed only after this handler has used it.
        std::atexit(RemoveWorkFolder);
    }
    return folder;
}

std::string WorkPath(const std::string& name) { return WorkFolder() + "/" + name; }

void WriteWholeFile(const std::string& path, const std::string& content) {
    // Declared first and so destroyed last: the stream's buffers are released while counting is
    // still suspended.
    Uncounted setUp;
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << content;
    if (!out) Fail("cannot write " + path);
}

std::string ReadWholeFile(const std::string& path) {
    Uncounted setUp;
    std::ifstream in(path, std::ios::binary);
    std::stringstream content;
    content << in.rdbuf();
    return content.str();
}

namespace {

// The whole file in a fresh block, as a reader of a file of unknown size
// must do it: the size from fstat, one block, reads to the end.
char* ReadAll(int fd, const char* path, size_t* length) {
    struct stat status;
    if (fstat(fd, &status) != 0) Fail(std::string("cannot stat ") + path);
    // The spare byte lets the end be seen without growing: a 3000-byte file gets 3001, the first
    // read brings 3000 and the second returns 0.
    size_t capacity = static_cast<size_t>(status.st_size) + 1;
    char* bytes = static_cast<char*>(std::malloc(capacity));
    size_t used = 0;
    for (;;) {
        ssize_t got = read(fd, bytes + used, capacity - used);
        if (got < 0) Fail(std::string("cannot read ") + path);
        if (got == 0) break;
        used += static_cast<size_t>(got);
        // A full buffer must grow before the next read, because a read of zero bytes returns 0 and
        // would look like the end of the file.
        if (used == capacity) {
            capacity *= 2;
            bytes = static_cast<char*>(std::realloc(bytes, capacity));
        }
    }
    *length = used;
    // The caller owns the block and releases it with std::free.
    return bytes;
}

// write may take only part of the bytes, so the loop goes on from where it stopped. Length 0 makes
// no system call.
void WriteAll(int fd, const char* bytes, size_t length) {
    while (length) {
        ssize_t put = write(fd, bytes, length);
        if (put <= 0) Fail("cannot write");
        bytes += put;
        length -= static_cast<size_t>(put);
    }
}

}  // namespace

size_t FloorReadWhole(const char* path, bool scan) {
    int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) Fail(std::string("cannot open ") + path);
    size_t length = 0;
    char* bytes = ReadAll(fd, path, &length);
    benchmark::DoNotOptimize(bytes);
    // The files hold no NUL: the search looks at every byte.
    if (scan) benchmark::DoNotOptimize(std::memchr(bytes, 0, length));
    std::free(bytes);
    close(fd);
    return length;
}

FloorLock::FloorLock(const char* path) {
    char name[4096];
    std::snprintf(name, sizeof name, "%s.lck", path);
    fd = open(name, O_RDWR | O_CREAT | O_CLOEXEC, 0666);
    if (fd < 0) Fail(std::string("cannot open ") + name);
    // Zeroing matters: l_start becomes byte 0, and l_pid must be 0 for an open-file-description
    // lock.
    struct flock range = {};
    range.l_type = F_WRLCK;
    range.l_whence = SEEK_SET;
    range.l_len = 1;
    // F_OFD_SETLK does not wait: if another holder has the byte, the run ends here.
    if (fcntl(fd, F_OFD_SETLK, &range) != 0) Fail(std::string("cannot lock ") + name);
}

// The close drops the lock of its open file description.
FloorLock::~FloorLock() { close(fd); }

void FloorRewrite(const char* path, const std::string& extra, bool sync, bool locked) {
    // Declared first, so the lock is released last, after the rename.
    std::unique_ptr<FloorLock> lock(locked ? new FloorLock(path) : nullptr);
    int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) Fail(std::string("cannot open ") + path);
    size_t length = 0;
    char* bytes = ReadAll(fd, path, &length);
    close(fd);
    char temporary[4096];
    std::snprintf(temporary, sizeof temporary, "%s.floor.tmp", path);
    int out = open(temporary, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (out < 0) Fail(std::string("cannot create ") + temporary);
    if (locked) {
        // The temporary's own lock, held until the move, as the writer
        // holds it: the proof that it is in use.
        struct flock range = {};
        range.l_type = F_WRLCK;
        range.l_whence = SEEK_SET;
        // A byte far beyond the content, so the lock does not overlap the data written below.
        range.l_start = static_cast<off_t>(0x7FFFFFFFull << 32);
        range.l_len = 1;
        if (fcntl(out, F_OFD_SETLK, &range) != 0) Fail(std::string("cannot lock ") + temporary);
    }
    WriteAll(out, bytes, length);
    WriteAll(out, extra.data(), extra.size());
    // Before the rename, so that the content is on disk before the file's name points to it.
    if (sync && fsync(out) != 0) Fail("cannot sync");
    if (!locked) close(out);
    if (rename(temporary, path) != 0) Fail(std::string("cannot rename ") + temporary);
    // Closing the only descriptor also drops the lock on the temporary.
    if (locked) close(out);
    std::free(bytes);
}

void FloorAppend(const char* path, const std::string& line, bool locked) {
    if (locked) {
        FloorLock lock(path);
        // Calls itself without the flag, inside the lock's scope, so that the append and its close
        // finish before the unlock.
        FloorAppend(path, line, false);
        return;
    }
    int fd = open(path, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0666);
    if (fd < 0) Fail(std::string("cannot open ") + path);
    WriteAll(fd, line.data(), line.size());
    close(fd);
}

void* LibraryFunction(const char* library, const char* name) {
    static std::map<std::string, HMODULE> modules;
    // Indexing adds a null handle for a new library, and the reference lets the load below fill it
    // in. Later calls reuse the handle and look up only the function.
    HMODULE& module = modules[library];
    // The libraries are deliverables in bin/, the benchmarks in test-bin/.
    if (!module) module = LoadLibraryA((std::string(LESSON_BENCH_LIBRARY_DIR "/") + library).c_str());
    if (!module) Fail(std::string("cannot load ") + library);
    FARPROC function = GetProcAddress(module, name);
    if (!function) Fail(std::string(library) + " has no " + name);
    return reinterpret_cast<void*>(function);
}

}  // namespace bench

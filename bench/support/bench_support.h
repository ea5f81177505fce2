// What the benchmark programs share: heap accounting through the C
// library's allocator, the table of ratios that each program prints at its
// end, the floors (the bare POSIX file work that a call cannot avoid), and a
// scratch folder that serves as the Windows directory.
//
// Every figure is a pair of benchmarks, "<row>/call" and "<row>/floor",
// measured in the same process one after the other; the table gives their
// ratio. Absolute times on shared machines are noise, ratios much less so.
#pragma once

#include <benchmark/benchmark.h>

#include <cstddef>
#include <string>

namespace bench {

// One line of the table: which pair of benchmarks it compares and the
// target the ratio must reach (0: reported without a target).
struct Row {
    std::string name;        // the pair's prefix, e.g. "VNGetUserID/3KB"
    std::string work;        // what the call does, in a few words
    double target;           // largest acceptable call/floor ratio, or 0
    double floorMultiplier;  // the floor benchmark measures 1/multiplier of the floor
};

// Adds a row to the table; the caller registers "<row>/call" and
// "<row>/floor" itself (with arguments, say).
void AddRow(const Row& row);
// Registers the call and floor benchmarks of a row, in that order.
void RegisterRow(const Row& row, void (*call)(benchmark::State&), void (*floor)(benchmark::State&));

// Parses the program's own options (--short), then runs every benchmark
// with the heap accounting on and prints the table. Returns the exit code.
int RunAll(int argc, char** argv);

// Heap accounting. Between Start and Stop every malloc, calloc and realloc
// of the process is counted; the largest single request is kept as well.
struct HeapFigures {
    long long allocations;
    long long peakBytes;     // the most live bytes above the level at Start
    long long largestBlock;  // the largest single request
    long long movedBytes;    // bytes that realloc copied to a new place
};
void StartHeapAccounting();
HeapFigures StopHeapAccounting();
// The set-up of a benchmark (files written, texts built) is not the call's
// memory: within this scope nothing is counted. What the scope allocates it
// must free before it ends.
struct Uncounted {
    Uncounted();
    ~Uncounted();
    Uncounted(const Uncounted&) = delete;
    Uncounted& operator=(const Uncounted&) = delete;
};

// The scratch folder of this run; removed at exit. The environment's
// WINDIR points at it before any library is loaded.
const std::string& WorkFolder();
std::string WorkPath(const std::string& name);

// Whole-file helpers of the set-up, outside the timed loops.
void WriteWholeFile(const std::string& path, const std::string& content);
std::string ReadWholeFile(const std::string& path);

// The floors, each the least a call of that kind must do, with plain POSIX
// calls. They abort the run on a failure, which would make the figure a lie.
// open + read the whole file + close; returns the byte count. With `scan`,
// also one memchr over every byte read: the one look at the whole file
// that a reader of a section at the file's end cannot skip.
size_t FloorReadWhole(const char* path, bool scan = false);
// read the file whole, write it (and `extra` bytes more) to a temporary
// beside it, optionally fsync the temporary, and rename it over the file.
// With `locked`, all of it under the file's lock as the libraries take it
// (FloorLock), and the temporary locked and open until the move, as the
// writer keeps it so that no leftover remover takes it.
void FloorRewrite(const char* path, const std::string& extra, bool sync, bool locked = true);
// open for appending + one write of the line + close; with `locked` under
// the file's lock.
void FloorAppend(const char* path, const std::string& line, bool locked = true);

// The lock every write of the libraries takes, with the calls the native
// layer makes for it: open the lock file (path + ".lck"), an
// open-file-description lock of byte 0 and the close, which drops the
// lock. Since
// several lessons may write one file, a write without it is no longer a
// write the libraries could make: the floors of the write rows include it.
struct FloorLock {
    explicit FloorLock(const char* path);
    ~FloorLock();
    int fd;
};

// A function of a loaded library, by name; aborts when it is missing.
void* LibraryFunction(const char* library, const char* name);

}  // namespace bench

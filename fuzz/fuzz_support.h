// What the fuzz targets share: a private folder per process for the files
// they write, the split of one input into several arguments, and checks that
// stop the run with a message when an invariant breaks.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <string>
#include <vector>

#include "windows_api.h"

namespace fuzz {

// A folder of this process (on a RAM disk where there is one), created on
// first use and removed at exit. It is also the Windows directory (WINDIR).
const std::string& Folder();
// A path inside Folder().
std::string PathInFolder(const std::string& name);

// The input cut into `count` arguments at its first count - 1 NUL bytes; the
// last argument is the rest, NUL bytes included. Missing arguments are empty.
std::vector<std::string> SplitFields(const uint8_t* data, size_t size, size_t count);

bool WriteWholeFile(const std::string& path, const std::string& content);
// The file's bytes; false when it cannot be read.
bool ReadWholeFile(const std::string& path, std::string* content);
void RemoveFile(const std::string& path);

// The text of a string handle (up to its NUL or the block's end), after
// which the handle is freed. Fails the run for a handle left locked.
std::string TakeText(HGLOBAL handle);

// Stops the run, printing what broke and the texts involved.
[[noreturn]] void Fail(const char* what, const std::string& expected = std::string(),
                       const std::string& actual = std::string());
inline void Check(bool condition, const char* what) {
    if (!condition) Fail(what);
}
inline void CheckEqual(const std::string& expected, const std::string& actual, const char* what) {
    if (expected != actual) Fail(what, expected, actual);
}

}  // namespace fuzz

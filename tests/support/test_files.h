// Helpers of the test suites: temporary folders and whole files, in the path
// form of the build under test (Windows paths under Wine, POSIX paths natively).
#pragma once

#include <string>

namespace test {

// A fresh, empty folder for one test, inside the folder of the process in
// the system's temporary folder ("lesson-tests-PID-TICKS"). At the end of
// the process that folder is removed with everything in it, unless the
// environment variable LESSON_KEEP_TEST_FILES is set (and not "0"). A test
// program started by a test makes its folder inside its parent's.
std::string NewTempFolder();
// dir + the platform's separator + name.
std::string JoinPath(const std::string& dir, const std::string& name);
// The whole file as bytes; the empty string when it cannot be read.
std::string ReadFileBytes(const std::string& path);
bool WriteFileBytes(const std::string& path, const std::string& bytes);
bool FileExists(const std::string& path);
void RemoveFile(const std::string& path);
// Sets the file's last-write time the given seconds before now, so that a
// test need not wait for a file to age; false when it cannot be set.
bool AgeFile(const std::string& path, unsigned seconds);
// Names of the entries of a folder, sorted.
std::string ListFolder(const std::string& dir);
// The name of the writer's temporary file of one slot for a target of
// that file name: "~VN", eight hex digits of the FNV-1a hash of the
// upper-cased name, "." and the slot in three hex digits.
std::string TemporaryName(const std::string& fileName, unsigned slot);

// GetPrivateProfileStringA's result, whole at any length: the value of a
// key, or with a null key (or section) the names, each ended by a NUL;
// fallback when the key is missing.
std::string ReadValue(const std::string& path, const char* section, const char* key, const char* fallback = "");

// The Windows directory as the platform reports it, and PARAM.CMI in it.
std::string WindowsDirectory();
std::string ParamFilePath();

// Where the build put a deliverable (VNINT32.U32, SQLGATE.U32, lessonhost,
// libwinplatform.so), and where it put a test program or test library
// (FIXTURE.U32, PROBE.DLL, ...).
std::string BuiltFile(const std::string& name);
std::string TestBuiltFile(const std::string& name);
// A file of the source tree, given relative to its root.
std::string SourceFile(const std::string& relative);

}  // namespace test

#include "support/test_files.h"

#include <stdio.h>
#include <stdlib.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <vector>

#include "windows_api.h"

namespace fs = std::filesystem;

namespace test {

namespace {

// Names the folder of the test process that started this one: a test
// program started by a test (a writer that the test kills, say) makes its
// folder inside that one, so that what a killed child leaves goes with it.
const char kParentFolderVariable[] = "LESSON_TEST_PARENT_FOLDER";
// Set (to anything but "" or "0"), the folders stay after the run.
const char kKeepVariable[] = "LESSON_KEEP_TEST_FILES";

std::string processFolder;
DWORD folderOwner = 0;

bool KeepFiles() {
    const char* keep = getenv(kKeepVariable);
    return keep && *keep && std::string(keep) != "0";
}

// At the end of the process that made the folder (not in a forked child,
// which shares the name), the folder goes with everything in it.
void RemoveProcessFolder() {
    if (processFolder.empty() || GetCurrentProcessId() != folderOwner) return;
    if (KeepFiles()) {
        fprintf(stderr, "%s is set: the test files stay in %s\n", kKeepVariable, processFolder.c_str());
        return;
    }
    // Entry by entry, deepest first, so that one entry that cannot go (a
    // file another process still holds open on Windows) keeps no other; a
    // read-only file loses the attribute first, as Windows deletes none.
    std::vector<fs::path> entries;
    std::error_code error;
    for (fs::recursive_directory_iterator it(processFolder, error), end; !error && it != end; it.increment(error))
        entries.push_back(it->path());
    entries.push_back(processFolder);
    std::sort(entries.begin(), entries.end(),
              [](const fs::path& a, const fs::path& b) { return a.native().size() > b.native().size(); });
    int left = 0;
    std::string first;
    for (const fs::path& entry : entries) {
#if defined(_WIN32)
        SetFileAttributesA(entry.string().c_str(), FILE_ATTRIBUTE_NORMAL);
#endif
        std::error_code removeError;
        if (!fs::remove(entry, removeError) && removeError) {
            if (left++ == 0) first = entry.string() + ": " + removeError.message();
        }
    }
    if (left) fprintf(stderr, "%d test files could not be removed, the first %s\n", left, first.c_str());
}

void SetVariable(const char* name, const std::string& value) {
#if defined(_WIN32)
    SetEnvironmentVariableA(name, value.c_str());
#else
    setenv(name, value.c_str(), 1);
#endif
}

}  // namespace

static std::string ProcessFolder() {
    if (processFolder.empty()) {
        std::string name =
            "lesson-tests-" + std::to_string(GetCurrentProcessId()) + "-" + std::to_string(GetTickCount());
        fs::path base = fs::temp_directory_path();
        std::error_code error;
        if (const char* parent = getenv(kParentFolderVariable)) {
            if (*parent && fs::is_directory(parent, error)) base = parent;
        }
        fs::path path = base / name;
        fs::create_directories(path);
        processFolder = path.string();
        folderOwner = GetCurrentProcessId();
        SetVariable(kParentFolderVariable, processFolder);
        atexit(RemoveProcessFolder);
    }
    return processFolder;
}

std::string NewTempFolder() {
    static std::atomic<int> counter{0};
    fs::path path = fs::path(ProcessFolder()) / ("t" + std::to_string(++counter));
    fs::remove_all(path);
    fs::create_directories(path);
    return path.string();
}

std::string JoinPath(const std::string& dir, const std::string& name) { return (fs::path(dir) / name).string(); }

std::string ReadFileBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::string();
    std::ostringstream content;
    content << in.rdbuf();
    return content.str();
}

bool WriteFileBytes(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    if (!out) return false;
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return static_cast<bool>(out);
}

bool FileExists(const std::string& path) {
    std::error_code error;
    return fs::exists(path, error);
}

void RemoveFile(const std::string& path) {
    std::error_code error;
    fs::remove(path, error);
}

std::string ListFolder(const std::string& dir) {
    std::vector<std::string> names;
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(dir, error)) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    std::string joined;
    for (const auto& name : names) joined += (joined.empty() ? "" : " ") + name;
    return joined;
}

std::string ReadValue(const std::string& path, const char* section, const char* key, const char* fallback) {
    // A result that fills the buffer to its last one or two bytes may have
    // been cut: the read goes again with a larger one (to 256 MB at most).
    std::string buffer(64 * 1024, '\0');
    for (;;) {
        DWORD count = GetPrivateProfileStringA(section, key, fallback, &buffer[0], static_cast<DWORD>(buffer.size()),
                                               path.c_str());
        if (count + 2 < buffer.size() || buffer.size() >= (256u << 20)) {
            buffer.resize(count);
            return buffer;
        }
        buffer.assign(buffer.size() * 4, '\0');
    }
}

bool AgeFile(const std::string& path, unsigned seconds) {
    HANDLE file = CreateFileA(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                              nullptr, OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    FILETIME now;
    GetSystemTimeAsFileTime(&now);
    unsigned long long units = (static_cast<unsigned long long>(now.dwHighDateTime) << 32 | now.dwLowDateTime) -
                               static_cast<unsigned long long>(seconds) * 10000000u;
    FILETIME written = {static_cast<DWORD>(units), static_cast<DWORD>(units >> 32)};
    bool set = SetFileTime(file, nullptr, nullptr, &written) != FALSE;
    return CloseHandle(file) && set;
}

std::string WindowsDirectory() {
    char buffer[4096] = {0};
    UINT length = GetWindowsDirectoryA(buffer, sizeof buffer);
    return std::string(buffer, length < sizeof buffer ? length : 0);
}

std::string ParamFilePath() { return JoinPath(WindowsDirectory(), "PARAM.CMI"); }

std::string BuiltFile(const std::string& name) { return (fs::path(LESSON_BIN_DIR) / name).string(); }

std::string TestBuiltFile(const std::string& name) { return (fs::path(LESSON_TEST_BIN_DIR) / name).string(); }

std::string SourceFile(const std::string& relative) { return (fs::path(LESSON_SOURCE_DIR) / relative).string(); }

std::string TemporaryName(const std::string& fileName, unsigned slot) {
    uint32_t hash = 2166136261u;
    for (char c : fileName) {
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
        hash = (hash ^ static_cast<unsigned char>(c)) * 16777619u;
    }
    char name[16];
    snprintf(name, sizeof name, "~VN%08X.%03X", static_cast<unsigned>(hash), slot & 0xFFF);
    return name;
}

}  // namespace test

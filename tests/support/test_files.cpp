#include "support/test_files.h"

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <vector>

#include "windows_api.h"

namespace fs = std::filesystem;

namespace test {

static std::string ProcessFolder() {
    static std::string folder;
    if (folder.empty()) {
        std::string name = "lesson-tests-" + std::to_string(GetCurrentProcessId()) + "-" +
                           std::to_string(GetTickCount());
        fs::path path = fs::temp_directory_path() / name;
        fs::create_directories(path);
        folder = path.string();
    }
    return folder;
}

std::string NewTempFolder() {
    static std::atomic<int> counter{0};
    fs::path path = fs::path(ProcessFolder()) / ("t" + std::to_string(++counter));
    fs::remove_all(path);
    fs::create_directories(path);
    return path.string();
}

std::string JoinPath(const std::string& dir, const std::string& name) {
    return (fs::path(dir) / name).string();
}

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

std::string WindowsDirectory() {
    char buffer[4096] = {0};
    UINT length = GetWindowsDirectoryA(buffer, sizeof buffer);
    return std::string(buffer, length < sizeof buffer ? length : 0);
}

std::string ParamFilePath() { return JoinPath(WindowsDirectory(), "PARAM.CMI"); }

std::string BuiltFile(const std::string& name) { return (fs::path(LESSON_BIN_DIR) / name).string(); }

std::string TestBuiltFile(const std::string& name) { return (fs::path(LESSON_TEST_BIN_DIR) / name).string(); }

std::string SourceFile(const std::string& relative) { return (fs::path(LESSON_SOURCE_DIR) / relative).string(); }

}  // namespace test

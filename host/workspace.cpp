/*
 * Sets up the folders of a session and records enough to undo its changes. Open makes the work
 * folder and then the Windows directory; each step sets a flag or saves old contents as it goes,
 * and the destructor reads these to decide what to restore or remove. A half-finished Open is
 * therefore undone by the same path as a complete session.
 */
#include "host/workspace.h"

#include <cstdlib>
#include <system_error>

#include "host/cmi_reader.h"
#include "windows_api.h"

#if !defined(_WIN32)
#include <unistd.h>
#endif

namespace host {

namespace fs = std::filesystem;

namespace {

// How many names a fresh work folder may try before the session gives up.
const int kWorkFolderAttempts = 1000;

}  // namespace

Workspace::~Workspace() {
    std::error_code code;
    // The last file moved away first, so that a path moved away twice gets
    // the bytes it had before the session.
    for (auto at = movedAway_.rbegin(); at != movedAway_.rend(); ++at) WriteWholeFile(at->first.string(), at->second);
    // Without this flag windows_ may still be empty, and ParamPath() would then name a PARAM.CMI
    // in the current directory.
    if (windowsOpened_) {
        if (hadParam_) {
            WriteWholeFile(ParamPath().string(), savedParam_);
        } else {
            fs::remove(ParamPath(), code);
        }
    }
    if (temporary_) fs::remove_all(work_, code);
#if !defined(_WIN32)
    if (windirChanged_) {
        if (hadWindir_) {
            setenv("WINDIR", savedWindir_.c_str(), 1);
        } else {
            unsetenv("WINDIR");
        }
    }
#endif
}

bool Workspace::Open(const std::string& keepDir, std::string* error) {
    // The order matters: natively the Windows directory is made inside the work folder.
    return OpenWorkFolder(keepDir, error) && OpenWindowsDirectory(error);
}

bool Workspace::OpenWorkFolder(const std::string& keepDir, std::string* error) {
    std::error_code code;
    if (!keepDir.empty()) {
        // Made absolute so that a later change of the current directory does not move it.
        // temporary_ stays false on this path, which keeps the destructor from deleting the
        // folder.
        work_ = fs::absolute(keepDir, code);
        fs::create_directories(work_, code);
        if (!fs::is_directory(work_)) {
            *error = "cannot make the folder " + keepDir;
            return false;
        }
        return true;
    }
    fs::path base = fs::temp_directory_path(code);
    if (code) {
        *error = "no folder for temporary files";
        return false;
    }
#if defined(_WIN32)
    unsigned long process = GetCurrentProcessId();
#else
    unsigned long process = static_cast<unsigned long>(getpid());
#endif
    for (int attempt = 0; attempt < kWorkFolderAttempts; ++attempt) {
        fs::path candidate = base / ("lessonhost-" + std::to_string(process) + "-" + std::to_string(attempt));
        // True only when this call made the folder. If the name ending in -0 is taken, the loop
        // goes on to -1, so temporary_ never marks a folder that existed before.
        if (fs::create_directory(candidate, code)) {
            work_ = candidate;
            temporary_ = true;
            return true;
        }
    }
    *error = "cannot make a work folder in " + base.string();
    return false;
}

bool Workspace::OpenWindowsDirectory(std::string* error) {
#if defined(_WIN32)
    // The Windows directory is the system's; a PARAM.CMI found there is put
    // back when the session ends.
    char directory[MAX_PATH];
    UINT length = GetWindowsDirectoryA(directory, sizeof directory);
    // A length of at least the buffer's size means the path did not fit.
    if (length == 0 || length >= sizeof directory) {
        *error = "cannot find the Windows directory";
        return false;
    }
    windows_ = fs::path(std::string(directory, length));
    hadParam_ = ReadWholeFile(ParamPath().string(), &savedParam_);
    windowsOpened_ = true;
#else
    // Natively the platform layer takes the Windows directory from WINDIR.
    std::error_code code;
    windows_ = work_ / "windows";
    fs::create_directories(windows_, code);
    windowsOpened_ = true;
    const char* windir = getenv("WINDIR");
    hadWindir_ = windir != nullptr;
    // Copied, since setenv may invalidate the pointer from getenv. hadWindir_ tells an empty
    // WINDIR from an unset one.
    if (windir) savedWindir_ = windir;
    windirChanged_ = true;
    if (setenv("WINDIR", windows_.string().c_str(), 1) != 0) {
        *error = "cannot set WINDIR";
        return false;
    }
#endif
    return true;
}

fs::path Workspace::LaunchFolder(int number) const {
    std::error_code code;
    fs::path folder = work_ / ("launch-" + std::to_string(number));
    fs::create_directories(folder, code);
    return folder;
}

bool Workspace::MoveAway(const fs::path& path, const fs::path& keptCopy, std::string* error) {
    std::error_code code;
    // False means there was nothing to move; an unreadable file gives true with *error set, so the
    // result alone does not show success.
    if (path.empty() || !fs::exists(path, code)) return false;
    std::string bytes;
    if (!ReadWholeFile(path.string(), &bytes)) {
        *error = "cannot move away " + path.string();
        return true;
    }
    // The bytes are held in memory before the file is removed, so putting it back does not depend
    // on keptCopy.
    movedAway_.emplace_back(path, bytes);
    WriteWholeFile(keptCopy.string(), bytes);
    fs::remove(path, code);
    return true;
}

}  // namespace host

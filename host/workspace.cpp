#include "host/workspace.h"

#include <cstdlib>
#include <iostream>
#include <system_error>

#include "host/cmi_reader.h"
#include "windows_api.h"

#if !defined(_WIN32)
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace host {

namespace fs = std::filesystem;

namespace {

// How many names a fresh work folder may try before the session gives up.
const int kWorkFolderAttempts = 1000;

// Makes a fresh folder that only this user may enter; false where the name
// is taken.
bool MakePrivateFolder(const fs::path& path) {
#if defined(_WIN32)
    std::error_code code;
    return fs::create_directory(path, code);
#else
    return mkdir(path.c_str(), 0700) == 0;
#endif
}

#if defined(_WIN32)
// The Windows directory that a lesson under Wine reads PARAM.CMI from: the
// system's.
bool SystemWindowsDirectory(fs::path* windows, std::string* error) {
    char directory[MAX_PATH];
    UINT length = GetWindowsDirectoryA(directory, sizeof directory);
    if (length == 0 || length >= sizeof directory) {
        *error = "cannot find the Windows directory";
        return false;
    }
    *windows = fs::path(std::string(directory, length));
    return true;
}
#endif

std::string BusyMessage(const fs::path& windows) {
    return "another lessonhost session is using the Windows directory " + windows.string() +
           "; one session at a time may use it";
}

// Locks a Windows directory and puts back what a killed session left in it.
bool LockAndRecover(const fs::path& windows, SessionLock* lock, std::vector<std::string>* notes, std::string* error) {
    std::string problem;
    switch (lock->Take(windows, &problem)) {
    case SessionLock::Result::kTaken: break;
    case SessionLock::Result::kBusy: *error = BusyMessage(windows); return false;
    case SessionLock::Result::kRefused: *error = problem; return false;
    }
    SessionStep();
    bool recovered = false;
    if (!RecoverJournal(windows, &recovered, error)) return false;
    if (recovered) notes->push_back("put back what a killed session left in " + windows.string());
    return true;
}

void Say(const std::vector<std::string>& notes) {
    for (const std::string& note : notes) std::cerr << "lessonhost: " << note << "\n";
    std::cerr.flush();
}

}  // namespace

Workspace::~Workspace() {
    std::error_code code;
    if (journaled_) {
        SessionStep();
        std::string problem;
        // What cannot be put back stays in the journal for the next session.
        if (PutBack(windows_, journal_, &problem)) {
            RemoveJournal(windows_);
        } else {
            std::cerr << "lessonhost: " << problem << "; the next session or session --recover tries again\n";
        }
        SessionStep();
    } else if (temporary_) {
        fs::remove_all(work_, code);
    }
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
#if defined(_WIN32)
    // Under Wine the Windows directory is the prefix's, shared by every
    // session of the prefix: it is locked first, and the temporary work
    // folder is in the journal before it is made.
    return FindWindowsDirectory(error) && LockWindowsDirectory(error) && OpenWorkFolder(keepDir, error) &&
           StartJournal(error);
#else
    // Natively the Windows directory is inside the work folder; killed
    // sessions' temporary work folders are found in the temporary folder.
    return OpenWorkFolder(keepDir, error) && FindWindowsDirectory(error) && LockWindowsDirectory(error) &&
           StartJournal(error);
#endif
}

bool Workspace::OpenWorkFolder(const std::string& keepDir, std::string* error) {
    std::error_code code;
    if (!keepDir.empty()) {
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
    const unsigned long process = ProcessNumber();
    for (int attempt = 0; attempt < kWorkFolderAttempts; ++attempt) {
        fs::path candidate = base / ("lessonhost-" + std::to_string(process) + "-" + std::to_string(attempt));
        if (fs::exists(fs::symlink_status(candidate, code))) continue;
#if defined(_WIN32)
        // The journal names the folder before it is made, so that a session
        // killed in between leaves nothing that the next one misses.
        journal_.workFolder = candidate.string();
        if (!WriteJournal(windows_, journal_, error)) return false;
        journaled_ = true;
        SessionStep();
#endif
        if (MakePrivateFolder(candidate)) {
            work_ = candidate;
            temporary_ = true;
            journal_.workFolder = candidate.string();
            return true;
        }
    }
    journal_.workFolder.clear();
    *error = "cannot make a work folder in " + base.string();
    return false;
}

bool Workspace::FindWindowsDirectory(std::string* error) {
#if defined(_WIN32)
    return SystemWindowsDirectory(&windows_, error);
#else
    // Natively the platform layer takes the Windows directory from WINDIR.
    std::error_code code;
    windows_ = work_ / "windows";
    fs::create_directories(windows_, code);
    if (fs::is_symlink(fs::symlink_status(windows_, code)) || !fs::is_directory(windows_, code)) {
        *error = windows_.string() + " is no folder of the session's (a link?)";
        return false;
    }
    const char* windir = getenv("WINDIR");
    hadWindir_ = windir != nullptr;
    if (windir) savedWindir_ = windir;
    windirChanged_ = true;
    if (setenv("WINDIR", windows_.string().c_str(), 1) != 0) {
        *error = "cannot set WINDIR";
        return false;
    }
    return true;
#endif
}

bool Workspace::LockWindowsDirectory(std::string* error) {
    std::vector<std::string> notes;
    if (!LockAndRecover(windows_, &lock_, &notes, error)) return false;
    std::string problem;
    int folders = RecoverWorkFolders(&problem);
    if (folders > 0) notes.push_back("removed " + std::to_string(folders) + " work folder(s) of killed sessions");
    if (!problem.empty()) notes.push_back(problem);
    Say(notes);
    return true;
}

bool Workspace::StartJournal(std::string* error) {
    journal_.paramKnown = true;
    journal_.hadParam = ReadWholeFile(ParamPath().string(), &journal_.param);
    if (!journal_.hadParam) journal_.param.clear();
    if (!WriteJournal(windows_, journal_, error)) return false;
    journaled_ = true;
    SessionStep();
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
    if (path.empty() || !fs::exists(path, code)) return false;
    std::string bytes;
    if (!ReadWholeFile(path.string(), &bytes)) {
        *error = "cannot move away " + path.string();
        return true;
    }
    journal_.files.emplace_back(path.string(), bytes);
    if (!WriteJournal(windows_, journal_, error)) {
        journal_.files.pop_back();
        return true;
    }
    SessionStep();
    WriteWholeFile(keptCopy.string(), bytes);
    fs::remove(path, code);
    SessionStep();
    return true;
}

bool RecoverSessions(const std::string& keepDir, std::vector<std::string>* notes, std::string* error) {
    SessionLock lock;
    fs::path windows;
    std::error_code code;
#if defined(_WIN32)
    (void)keepDir;
    if (!SystemWindowsDirectory(&windows, error)) return false;
#else
    if (!keepDir.empty()) windows = fs::absolute(keepDir, code) / "windows";
#endif
    if (!windows.empty() && fs::is_directory(fs::symlink_status(windows, code))) {
        if (!LockAndRecover(windows, &lock, notes, error)) return false;
    }
    std::string problem;
    int folders = RecoverWorkFolders(&problem);
    if (folders > 0) notes->push_back("removed " + std::to_string(folders) + " work folder(s) of killed sessions");
    if (!problem.empty()) {
        *error = problem;
        return false;
    }
    return true;
}

}  // namespace host

// The workspace of lessonhost session: the folders it works in and what it
// must leave as it found them.
#pragma once

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

namespace host {

// Where a session works, and what it puts back when it ends: the work folder
// (a fresh temporary one, removed, unless keepDir names one to keep), the
// Windows directory with the PARAM.CMI that was there before (the system's
// under Wine, restored or removed), the output and interactions files that
// a launch found and moved away, and natively WINDIR. The destructor puts
// everything back, so that it happens on every way out of the session,
// errors and exceptions included.
class Workspace {
public:
    Workspace() = default;
    ~Workspace();
    Workspace(const Workspace&) = delete;
    Workspace& operator=(const Workspace&) = delete;

    // Makes or finds the work folder and the Windows directory; false with
    // a message. What it made so far is put back all the same.
    bool Open(const std::string& keepDir, std::string* error);

    const std::filesystem::path& WorkFolder() const { return work_; }
    bool IsTemporary() const { return temporary_; }
    std::filesystem::path ParamPath() const { return windows_ / "PARAM.CMI"; }
    // The folder that keeps one launch's files, made when missing.
    std::filesystem::path LaunchFolder(int number) const;

    // Moves a file that a launch finds before it starts out of the way,
    // keeping a copy, and puts it back when the session ends. Gives whether
    // the file was there; one that cannot be read stays where it is and
    // sets *error.
    bool MoveAway(const std::filesystem::path& path, const std::filesystem::path& keptCopy, std::string* error);

private:
    bool OpenWorkFolder(const std::string& keepDir, std::string* error);
    bool OpenWindowsDirectory(std::string* error);

    std::filesystem::path work_;
    std::filesystem::path windows_;
    bool temporary_ = false;
    bool windowsOpened_ = false;  // PARAM.CMI of windows_ is the session's to put back
    bool hadParam_ = false;
    std::string savedParam_;
    std::vector<std::pair<std::filesystem::path, std::string>> movedAway_;
#if !defined(_WIN32)
    bool windirChanged_ = false;
    bool hadWindir_ = false;
    std::string savedWindir_;
#endif
};

}  // namespace host

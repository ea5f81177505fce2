// The workspace of lessonhost session: the folders it works in and what it
// must leave as it found them.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "host/session_journal.h"

namespace host {

// Where a session works, and what it puts back when it ends: the work folder
// (a fresh temporary one, removed, unless keepDir names one to keep), the
// Windows directory with the PARAM.CMI that was there before (the system's
// under Wine, restored or removed), the output and interactions files that
// a launch found and moved away, and natively WINDIR. The Windows directory
// is locked for the session's life, and what must be put back is kept in a
// journal there before anything is moved, so that a killed session is put
// back by the next one. The destructor puts everything back, so that it
// happens on every way out of the session, errors and exceptions included.
class Workspace {
  public:
    Workspace() = default;
    ~Workspace();
    Workspace(const Workspace&) = delete;
    Workspace& operator=(const Workspace&) = delete;

    // Makes or finds the work folder and the Windows directory, locks the
    // Windows directory and puts back what a killed session left there;
    // false with a message (another session using the Windows directory
    // among them). What it made so far is put back all the same.
    bool Open(const std::string& keepDir, std::string* error);

    const std::filesystem::path& WorkFolder() const { return work_; }
    bool IsTemporary() const { return temporary_; }
    std::filesystem::path ParamPath() const { return windows_ / "PARAM.CMI"; }
    // The folder that keeps one launch's files, made when missing.
    std::filesystem::path LaunchFolder(int number) const;

    // Moves a file that a launch finds before it starts out of the way,
    // keeping a copy, and puts it back when the session ends; the journal
    // holds its bytes before it moves. Gives whether the file was there; one
    // that cannot be read or journaled stays where it is and sets *error.
    bool MoveAway(const std::filesystem::path& path, const std::filesystem::path& keptCopy, std::string* error);

  private:
    bool OpenWorkFolder(const std::string& keepDir, std::string* error);
    bool FindWindowsDirectory(std::string* error);
    bool LockWindowsDirectory(std::string* error);
    bool StartJournal(std::string* error);

    std::filesystem::path work_;
    std::filesystem::path windows_;
    bool temporary_ = false;
    SessionLock lock_;
    Journal journal_;
    bool journaled_ = false;  // journal_ is on disk: the session's to put back
#if !defined(_WIN32)
    bool windirChanged_ = false;
    bool hadWindir_ = false;
    std::string savedWindir_;
#endif
};

// lessonhost session --recover: puts back what killed sessions left (in the
// Windows directory, natively in keepDir's and in the temporary folder's work
// folders) and says what it did in *notes. False with *error while another
// session uses the Windows directory or something cannot be put back.
bool RecoverSessions(const std::string& keepDir, std::vector<std::string>* notes, std::string* error);

}  // namespace host

// What makes lessonhost session safe to run in a shared Windows directory and
// safe to kill: a lock that allows one session per Windows directory, and a
// journal on disk of everything the session must put back, written before
// each move, so that the next session (or session --recover) puts back what
// a killed one left.
#pragma once

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "handle_guards.h"

namespace host {

// The session's files in its Windows directory.
extern const char kSessionLockName[];
extern const char kSessionJournalName[];

// This process's number, which names the session's temporary files and
// work folders.
unsigned long ProcessNumber();

// What a session must put back when it ends, or the next one when it was
// killed.
struct Journal {
    std::string workFolder;   // a temporary work folder to remove; empty when none
    bool paramKnown = false;  // the Windows directory's PARAM.CMI is the session's to put back
    bool hadParam = false;    // ... as these bytes; removed when there was none
    std::string param;
    // The files moved away before a launch, in the order moved: path, bytes.
    std::vector<std::pair<std::string, std::string>> files;
};

std::string SerializeJournal(const Journal& journal);
// False on bytes that are no whole journal (a journal cut off is never
// half applied).
bool ParseJournal(const std::string& bytes, Journal* journal);

// The lock of one Windows directory, held while the object lives: a byte of
// LESSONHOST.LCK locked with LockFileEx, which the system drops when the
// process dies, however it dies.
class SessionLock {
  public:
    enum class Result { kTaken, kBusy, kRefused };
    // Opens or makes the lock file without following a link and takes the
    // lock without waiting. kBusy while another process holds it; kRefused
    // with *error when the lock file cannot be used (a link or a folder at
    // its name).
    Result Take(const std::filesystem::path& windowsDirectory, std::string* error);

  private:
    OwnedFile file_;
};

// Writes the journal whole (a fresh temporary file, flushed, moved over the
// journal), so that it is on disk before the move that it covers.
bool WriteJournal(const std::filesystem::path& windowsDirectory, const Journal& journal, std::string* error);
// Deletes the journal once everything in it is put back.
void RemoveJournal(const std::filesystem::path& windowsDirectory);

// Puts back what the journal of a Windows directory whose lock the caller
// holds names, then removes the journal. Gives false with *error when the
// journal cannot be read or something cannot be put back (the journal then
// stays for a later try); *recovered tells whether there was a journal.
bool RecoverJournal(const std::filesystem::path& windowsDirectory, bool* recovered, std::string* error);

// Puts back every file of a journal, PARAM.CMI and the work folder: used by
// recovery and by a session that ends.
bool PutBack(const std::filesystem::path& windowsDirectory, const Journal& journal, std::string* error);

// Replaces a file whole: a fresh temporary file beside it, moved over it.
bool ReplaceFile(const std::filesystem::path& path, const std::string& bytes);

// Natively: the work folders of killed sessions in the temporary folder
// (lessonhost-PID-N, owned by this user, their lock free), recovered and
// removed. Returns how many; sets *error for one that could not be put back.
int RecoverWorkFolders(std::string* error);

// A test seam: with LESSONHOST_TEST_HALT_AT=N in the environment, the N-th
// step of the session says so on standard error and waits for a line on
// standard input (or its end), so that a test can kill the session at that
// step or let it go on.
void SessionStep();

}  // namespace host

#include "host/session_journal.h"

#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <system_error>

#include "windows_api.h"

#if !defined(_WIN32)
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#endif

namespace host {

namespace fs = std::filesystem;

const char kSessionLockName[] = "LESSONHOST.LCK";
const char kSessionJournalName[] = "LESSONHOST.JNL";

unsigned long ProcessNumber() {
#if defined(_WIN32)
    return GetCurrentProcessId();
#else
    return static_cast<unsigned long>(getpid());
#endif
}

namespace {

const char kJournalHeader[] = "lessonhost session journal 1\n";
// A file that the session reads whole (a journal) is no larger than this.
const DWORD kLargestJournal = 64u * 1024u * 1024u;
// How many entries of the temporary folder a search for killed sessions
// looks at.
const int kTemporaryEntriesLooked = 100000;
const char kWorkFolderPrefix[] = "lessonhost-";

// How many names a temporary file may try.
const int kTemporaryNameAttempts = 100;

#if defined(_WIN32)
const DWORD kOpenLinkItself = FILE_FLAG_OPEN_REPARSE_POINT;
#else
const DWORD kOpenLinkItself = 0;
#endif

// ----- The journal's bytes ------------------------------------------------

// A record: "tag length\n", the value's bytes, "\n".
void PutRecord(std::string* text, const char* tag, const std::string& value) {
    *text += tag;
    *text += " " + std::to_string(value.size()) + "\n";
    *text += value;
    *text += "\n";
}

bool GetRecord(const std::string& text, std::size_t* at, std::string* tag, std::string* value) {
    std::size_t space = text.find(' ', *at);
    std::size_t end = text.find('\n', *at);
    if (space == std::string::npos || end == std::string::npos || space > end) return false;
    *tag = text.substr(*at, space - *at);
    std::string digits = text.substr(space + 1, end - space - 1);
    if (digits.empty() || digits.size() > 12 || digits.find_first_not_of("0123456789") != std::string::npos)
        return false;
    std::size_t length = static_cast<std::size_t>(std::stoull(digits));
    std::size_t start = end + 1;
    if (start + length + 1 > text.size() || text[start + length] != '\n') return false;
    *value = text.substr(start, length);
    *at = start + length + 1;
    return true;
}

// ----- Files opened without following a link ------------------------------

enum class Found { kNothing, kFile, kFolder, kLink };

// What stands at a name, the name itself, not what a link points at.
Found WhatIsAt(const fs::path& path) {
#if defined(_WIN32)
    DWORD attributes = GetFileAttributesA(path.string().c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) return Found::kNothing;
    if (attributes & FILE_ATTRIBUTE_REPARSE_POINT) return Found::kLink;
    if (attributes & FILE_ATTRIBUTE_DIRECTORY) return Found::kFolder;
    return Found::kFile;
#else
    struct stat status;
    if (lstat(path.c_str(), &status) != 0) return Found::kNothing;
    if (S_ISLNK(status.st_mode)) return Found::kLink;
    if (S_ISDIR(status.st_mode)) return Found::kFolder;
    return S_ISREG(status.st_mode) ? Found::kFile : Found::kLink;
#endif
}

// Whether the open file is the plain file at path: no folder, no link, and
// natively the same file that stands at the name now.
bool IsPlainFileAt(HANDLE file, const fs::path& path) {
    BY_HANDLE_FILE_INFORMATION information;
    if (!GetFileInformationByHandle(file, &information)) return false;
    if (information.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) return false;
#if defined(_WIN32)
    (void)path;
    return (information.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0;
#else
    struct stat status;
    if (lstat(path.c_str(), &status) != 0 || !S_ISREG(status.st_mode)) return false;
    unsigned long long index =
        (static_cast<unsigned long long>(information.nFileIndexHigh) << 32) | information.nFileIndexLow;
    return index == static_cast<unsigned long long>(status.st_ino);
#endif
}

enum class Opened { kOpened, kMissing, kRefused };

// Opens the plain file at path for reading and writing; with create, makes
// it fresh where nothing stands (CREATE_NEW, which never goes through a
// link). A link or a folder at the name is refused with *error.
Opened OpenPlainFile(const fs::path& path, bool create, OwnedFile* file, std::string* error) {
    const std::string name = path.string();
    // Two tries: the name may be taken between the look and a CREATE_NEW.
    for (int attempt = 0; attempt < 2; ++attempt) {
        Found found = WhatIsAt(path);
        if (found == Found::kLink) {
            *error = name + " is a link; the session follows no link that it did not make: remove it";
            return Opened::kRefused;
        }
        if (found == Found::kFolder) {
            *error = name + " is a folder, not a file of the session: remove it";
            return Opened::kRefused;
        }
        if (found == Found::kNothing) {
            if (!create) return Opened::kMissing;
            file->reset(CreateFileA(name.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                    nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr));
            if (file->get() != INVALID_HANDLE_VALUE) return Opened::kOpened;
            DWORD code = GetLastError();
            if (code == ERROR_FILE_EXISTS || code == ERROR_ALREADY_EXISTS) continue;
            *error = "cannot make " + name + " (error " + std::to_string(code) + ")";
            return Opened::kRefused;
        }
        file->reset(CreateFileA(name.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL | kOpenLinkItself, nullptr));
        if (file->get() == INVALID_HANDLE_VALUE) {
            if (GetLastError() == ERROR_FILE_NOT_FOUND) continue;
            *error = "cannot open " + name + " (error " + std::to_string(GetLastError()) + ")";
            return Opened::kRefused;
        }
        if (IsPlainFileAt(file->get(), path)) return Opened::kOpened;
        file->reset();
        *error = name + " is not a plain file (it changed while it was opened, or it is a link): remove it";
        return Opened::kRefused;
    }
    // Something stands at the name that no look can see: a link to nowhere
    // under Wine.
    *error = name + " is in the way (a link to nowhere?); the session follows no link that it did not make: remove it";
    return Opened::kRefused;
}

bool ReadOpenFile(HANDLE file, std::string* bytes) {
    DWORD high = 0;
    DWORD size = GetFileSize(file, &high);
    if (size == INVALID_FILE_SIZE || high != 0 || size > kLargestJournal) return false;
    bytes->assign(size, '\0');
    DWORD done = 0;
    if (size > 0 && (!ReadFile(file, &(*bytes)[0], size, &done, nullptr) || done != size)) return false;
    return true;
}

bool WriteOpenFile(HANDLE file, const std::string& bytes) {
    DWORD done = 0;
    if (!bytes.empty() &&
        (!WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &done, nullptr) || done != bytes.size())) {
        return false;
    }
    return FlushFileBuffers(file) != 0;
}

// Writes bytes to a fresh file beside path and moves it over path: the file
// at path is replaced whole or left as it was, and a link at its name is
// replaced, never followed. The temporary file gets a name that nothing
// holds (CREATE_NEW), so that nothing found in the folder is ever deleted
// or written through.
bool ReplaceWhole(const fs::path& path, const std::string& bytes, const std::string& temporarySuffix) {
    static unsigned long made = 0;
    for (int attempt = 0; attempt < kTemporaryNameAttempts; ++attempt) {
        const std::string temporary =
            path.string() + temporarySuffix + "-" + std::to_string(ProcessNumber()) + "-" + std::to_string(made++);
        OwnedFile file(
            CreateFileA(temporary.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr));
        if (file.get() == INVALID_HANDLE_VALUE) {
            DWORD code = GetLastError();
            if (code == ERROR_FILE_EXISTS || code == ERROR_ALREADY_EXISTS) continue;
            return false;
        }
        bool written = WriteOpenFile(file.get(), bytes);
        file.reset();
        if (written &&
            MoveFileExA(temporary.c_str(), path.string().c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
            return true;
        }
        // The session's own temporary file, which it made a moment ago.
        DeleteFileA(temporary.c_str());
        return false;
    }
    return false;
}

bool IsWorkFolderName(const std::string& name) { return name.rfind(kWorkFolderPrefix, 0) == 0; }

}  // namespace

std::string SerializeJournal(const Journal& journal) {
    std::string text = kJournalHeader;
    if (!journal.workFolder.empty()) PutRecord(&text, "work", journal.workFolder);
    if (journal.paramKnown) {
        if (journal.hadParam) {
            PutRecord(&text, "param", journal.param);
        } else {
            PutRecord(&text, "noparam", "");
        }
    }
    for (const auto& file : journal.files) {
        PutRecord(&text, "path", file.first);
        PutRecord(&text, "bytes", file.second);
    }
    PutRecord(&text, "end", "");
    return text;
}

bool ParseJournal(const std::string& bytes, Journal* journal) {
    *journal = Journal();
    const std::string header = kJournalHeader;
    if (bytes.compare(0, header.size(), header) != 0) return false;
    std::size_t at = header.size();
    std::string tag, value;
    while (GetRecord(bytes, &at, &tag, &value)) {
        if (tag == "end") return at == bytes.size();
        if (tag == "work") {
            journal->workFolder = value;
        } else if (tag == "param" || tag == "noparam") {
            journal->paramKnown = true;
            journal->hadParam = tag == "param";
            journal->param = value;
        } else if (tag == "path") {
            std::string path = value;
            if (!GetRecord(bytes, &at, &tag, &value) || tag != "bytes") return false;
            journal->files.emplace_back(path, value);
        } else {
            return false;
        }
    }
    return false;
}

SessionLock::Result SessionLock::Take(const fs::path& windowsDirectory, std::string* error) {
    fs::path path = windowsDirectory / kSessionLockName;
    // The lock file stays once made (a delete would let a second session
    // lock a new file while the first holds the old one); one that is found
    // is opened only as the plain file it is.
    if (OpenPlainFile(path, true, &file_, error) != Opened::kOpened) return Result::kRefused;
    OVERLAPPED at = {};
    if (LockFileEx(file_.get(), LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &at)) {
        return Result::kTaken;
    }
    DWORD code = GetLastError();
    file_.reset();
    if (code == ERROR_LOCK_VIOLATION) return Result::kBusy;
    *error = "cannot lock " + path.string() + " (error " + std::to_string(code) + ")";
    return Result::kRefused;
}

bool WriteJournal(const fs::path& windowsDirectory, const Journal& journal, std::string* error) {
    fs::path path = windowsDirectory / kSessionJournalName;
    if (!ReplaceWhole(path, SerializeJournal(journal), ".new")) {
        *error = "cannot write the session's journal " + path.string();
        return false;
    }
    return true;
}

void RemoveJournal(const fs::path& windowsDirectory) {
    DeleteFileA((windowsDirectory / kSessionJournalName).string().c_str());
}

bool ReplaceFile(const fs::path& path, const std::string& bytes) { return ReplaceWhole(path, bytes, ".lessonhost"); }

bool PutBack(const fs::path& windowsDirectory, const Journal& journal, std::string* error) {
    bool ok = true;
    // The last file moved away first, so that a path moved away twice gets
    // the bytes it had before the session.
    for (auto at = journal.files.rbegin(); at != journal.files.rend(); ++at) {
        if (!ReplaceFile(fs::path(at->first), at->second)) {
            *error = "cannot put back " + at->first;
            ok = false;
        }
    }
    SessionStep();
    if (journal.paramKnown) {
        fs::path param = windowsDirectory / "PARAM.CMI";
        if (journal.hadParam) {
            if (!ReplaceFile(param, journal.param)) {
                *error = "cannot put back " + param.string();
                ok = false;
            }
        } else {
            DeleteFileA(param.string().c_str());
        }
    }
    SessionStep();
    // A work folder goes only once everything else is back: natively it
    // holds the journal.
    if (ok && !journal.workFolder.empty()) {
        // Only a work folder of a session, and never through a link.
        fs::path work(journal.workFolder);
        std::error_code code;
        if (IsWorkFolderName(work.filename().string()) && WhatIsAt(work) == Found::kFolder) {
            fs::remove_all(work, code);
        }
    }
    SessionStep();
    return ok;
}

// Natively: the temporary files that a killed session's replace left in its
// Windows directory (of the journal and of PARAM.CMI), plain files only; the
// caller holds the lock, so that no session writes them. Under Wine a link
// to a file cannot be told from the file, and a delete would remove what it
// points at, so they stay there.
static void RemoveStrayTemporaries(const fs::path& windowsDirectory) {
#if defined(_WIN32)
    (void)windowsDirectory;
#else
    const std::string journalTemporary = std::string(kSessionJournalName) + ".new-";
    const std::string paramTemporary = "PARAM.CMI.lessonhost-";
    std::error_code code;
    fs::directory_iterator entries(windowsDirectory, code);
    if (code) return;
    int looked = 0;
    for (auto at = fs::begin(entries); at != fs::end(entries) && looked < kTemporaryEntriesLooked;
         at.increment(code), ++looked) {
        if (code) break;
        const std::string name = at->path().filename().string();
        if ((name.rfind(journalTemporary, 0) == 0 || name.rfind(paramTemporary, 0) == 0) &&
            WhatIsAt(at->path()) == Found::kFile) {
            unlink(at->path().c_str());
        }
    }
#endif
}

bool RecoverJournal(const fs::path& windowsDirectory, bool* recovered, std::string* error) {
    *recovered = false;
    RemoveStrayTemporaries(windowsDirectory);
    fs::path path = windowsDirectory / kSessionJournalName;
    std::string bytes;
    {
        OwnedFile file;
        Opened opened = OpenPlainFile(path, false, &file, error);
        if (opened == Opened::kMissing) return true;
        if (opened == Opened::kRefused) return false;
        if (!ReadOpenFile(file.get(), &bytes)) {
            *error = "cannot read the journal " + path.string();
            return false;
        }
    }
    Journal journal;
    if (!ParseJournal(bytes, &journal)) {
        *error =
            "the journal " + path.string() + " is not a whole journal of lessonhost session; look at it and remove it";
        return false;
    }
    if (!PutBack(windowsDirectory, journal, error)) return false;
    RemoveJournal(windowsDirectory);
    *recovered = true;
    return true;
}

int RecoverWorkFolders(std::string* error) {
#if defined(_WIN32)
    // Under Wine the journal in the Windows directory names the work folder.
    (void)error;
    return 0;
#else
    std::error_code code;
    fs::path temporary = fs::temp_directory_path(code);
    if (code) return 0;
    fs::directory_iterator entries(temporary, code);
    if (code) return 0;
    int recovered = 0;
    int looked = 0;
    for (auto at = fs::begin(entries); at != fs::end(entries) && looked < kTemporaryEntriesLooked;
         at.increment(code), ++looked) {
        if (code) break;
        const fs::path folder = at->path();
        const std::string name = folder.filename().string();
        // lessonhost-PID-N, a folder of this user's, not a link to one.
        unsigned long pid = 0, number = 0;
        char rest = 0;
        if (!IsWorkFolderName(name) ||
            sscanf(name.c_str() + sizeof kWorkFolderPrefix - 1, "%lu-%lu%c", &pid, &number, &rest) != 2) {
            continue;
        }
        struct stat status;
        if (lstat(folder.c_str(), &status) != 0 || !S_ISDIR(status.st_mode) || status.st_uid != geteuid()) continue;
        fs::path windows = folder / "windows";
        OwnedFile lock;
        std::string problem;
        Opened opened = WhatIsAt(windows) == Found::kFolder
                            ? OpenPlainFile(windows / kSessionLockName, false, &lock, &problem)
                            : Opened::kMissing;
        if (opened == Opened::kRefused) continue;
        // A session between making its folder and writing its first journal
        // has no lock or no journal yet: its folder goes only once its
        // process is gone.
        const bool runs =
            pid == static_cast<unsigned long>(getpid()) || kill(static_cast<pid_t>(pid), 0) == 0 || errno != ESRCH;
        if (opened == Opened::kMissing) {
            if (runs) continue;
        } else {
            OVERLAPPED range = {};
            if (!LockFileEx(lock.get(), LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &range)) continue;
            if (runs && WhatIsAt(windows / kSessionJournalName) == Found::kNothing) continue;
            bool hadJournal = false;
            if (!RecoverJournal(windows, &hadJournal, &problem)) {
                *error = problem;
                continue;
            }
        }
        fs::remove_all(folder, code);
        ++recovered;
    }
    return recovered;
#endif
}

void SessionStep() {
    static int steps = 0;
    static const int haltAt = [] {
        const char* text = getenv("LESSONHOST_TEST_HALT_AT");
        return text ? atoi(text) : 0;
    }();
    if (++steps != haltAt) return;
    std::cout.flush();
    std::cerr << "lessonhost: halted at step " << steps << std::endl;
    std::string line;
    std::getline(std::cin, line);
}

}  // namespace host

// CreateFileA: the open of a file by its name and disposition, without
// following a link where the caller asks so, and the rights a file made
// from a template takes from it.
#include <errno.h>
#include <fcntl.h>
#include <string.h>
#include <unistd.h>

#include "platform/native/file_table.h"
#include "platform/native/internal.h"
#include "platform/native/os_calls.h"
#include "runtime.h"

using layer::IsReadOnly;
using layer::LookupFile;
using layer::OpenedFile;
using layer::RegisterFile;

namespace {

// The open(2) flags of a CreateFileA open, or -1 with the last error set.
int OpenFlags(bool read, bool write, bool append, DWORD disposition) {
    int flags = O_CLOEXEC;
    flags |= write ? (read ? O_RDWR : O_WRONLY) : O_RDONLY;
    if (append) flags |= O_APPEND;
    switch (disposition) {
    case CREATE_NEW: flags |= O_CREAT | O_EXCL; break;
    case CREATE_ALWAYS: flags |= O_CREAT | O_TRUNC; break;
    case OPEN_EXISTING: break;
    case OPEN_ALWAYS: flags |= O_CREAT; break;
    case TRUNCATE_EXISTING:
        if (!write) {
            SetLastError(ERROR_INVALID_PARAMETER);
            return -1;
        }
        flags |= O_TRUNC;
        break;
    default: SetLastError(ERROR_INVALID_PARAMETER); return -1;
    }
    // Truncating needs write access on POSIX even where the handle only reads;
    // the handle's own rights are kept in its table entry.
    if ((flags & O_TRUNC) && !write) flags = (flags & ~O_ACCMODE) | O_RDWR;
    return flags;
}

// The checks on a file that an open without truncation found: a folder is
// no file, and a read-only file is not opened for writing. The descriptor
// comes back, or -1 with it closed and the last error set.
int CheckOpened(int fd, bool write) {
    struct stat status;
    if (os::SystemCalls.fstat(fd, &status) == 0 && (S_ISDIR(status.st_mode) || (write && IsReadOnly(status)))) {
        os::SystemCalls.close(fd);
        SetLastError(ERROR_ACCESS_DENIED);
        return -1;
    }
    return fd;
}

// A new file made from a template (CreateFileA's last argument) gets the
// template's permissions and, where the process may give them, its owner
// and group: both when it runs as root, the group alone when the process is
// in it. A replace thus keeps the rights of the file it replaces. The
// permissions are set last, as a change of owner clears the set-id bits.
// False (the new file stays for the caller to remove) when the permissions
// could not be set, so that no file is left with wider rights than meant.
bool TakeTemplateRights(int fd, int templateFd) {
    struct stat model, made;
    if (os::SystemCalls.fstat(templateFd, &model) != 0 || os::SystemCalls.fstat(fd, &made) != 0) return false;
    uid_t owner = static_cast<uid_t>(-1);
    gid_t group = static_cast<gid_t>(-1);
    if (geteuid() == 0) {
        owner = model.st_uid;
        group = model.st_gid;
    } else if (model.st_gid != made.st_gid) {
        bool member = model.st_gid == getegid();
        gid_t groups[256];
        int count = getgroups(256, groups);
        for (int i = 0; i < count && !member; ++i) member = groups[i] == model.st_gid;
        if (member) group = model.st_gid;
    }
    if ((owner != made.st_uid && owner != static_cast<uid_t>(-1)) ||
        (group != made.st_gid && group != static_cast<gid_t>(-1)))
        os::SystemCalls.fchown(fd, owner, group);  // best effort: the rights below hold either way
    return os::SystemCalls.fchmod(fd, model.st_mode & 0777) == 0;
}

// Opens a file as CreateFileA does, returning the descriptor or -1 with the
// last error set. `existed` tells whether the file was there before. A new
// file gets `mode` (less the umask) and is only ever made where nothing is,
// never through a link: a link to nowhere at the name is refused with
// ERROR_FILE_EXISTS as a taken name (CREATE_NEW) or as a name that cannot
// be resolved (OPEN_ALWAYS). With `noFollow` a link at the name is not
// opened at all.
int OpenNative(const char* path, bool read, bool write, bool append, DWORD disposition, mode_t mode, bool noFollow,
               bool* existed) {
    int flags = OpenFlags(read, write, append, disposition);
    if (flags < 0) return -1;
    if (noFollow) flags |= O_NOFOLLOW;
    *existed = false;
    // A new file is made by the open alone: it refuses a name that is taken
    // by anything, a folder, a read-only file or a link too, with
    // ERROR_FILE_EXISTS as Windows does. What it opened it made itself: a
    // plain file, which the status confirms.
    if (disposition == CREATE_NEW) {
        int fd = os::SystemCalls.open(path, flags | O_NOFOLLOW, mode);
        if (fd < 0) {
            layer::SetErrorFromErrno(path);
            return -1;
        }
        struct stat status;
        if (os::SystemCalls.fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
            os::SystemCalls.close(fd);
            SetLastError(ERROR_ACCESS_DENIED);
            return -1;
        }
        return fd;
    }
    // An open that does not truncate changes nothing of a file that is
    // there, so the status of the opened file is enough to turn a folder or
    // a read-only file away. OPEN_ALWAYS opens what is there first and
    // creates only where nothing is, so that it knows which it did; a name
    // that neither opens nor can be made (a link to nowhere) is refused.
    if (disposition == OPEN_EXISTING || disposition == OPEN_ALWAYS) {
        for (int tries = 0; tries < 4; ++tries) {
            int fd = os::SystemCalls.open(path, flags & ~O_CREAT, mode);
            if (fd >= 0) {
                *existed = true;
                return CheckOpened(fd, write);
            }
            if (disposition == OPEN_EXISTING || errno != ENOENT) {
                layer::SetErrorFromErrno(path);
                return -1;
            }
            fd = os::SystemCalls.open(path, flags | O_EXCL | O_NOFOLLOW, mode);
            if (fd >= 0) return fd;
            // EEXIST: made by another meanwhile (the next open takes it), or
            // a link to nowhere.
            if (errno != EEXIST) {
                layer::SetErrorFromErrno(path);
                return -1;
            }
        }
        SetLastError(ERROR_CANT_RESOLVE_FILENAME);
        return -1;
    }
    // Every other open looks first, before it can create or truncate.
    struct stat status;
    *existed = os::SystemCalls.stat(path, &status) == 0;
    if (*existed && S_ISDIR(status.st_mode)) {
        SetLastError(ERROR_ACCESS_DENIED);
        return -1;
    }
    bool truncates = (flags & O_TRUNC) != 0;
    if (*existed && (write || truncates) && IsReadOnly(status)) {
        SetLastError(ERROR_ACCESS_DENIED);
        return -1;
    }
    int fd = os::SystemCalls.open(path, flags, mode);
    if (fd < 0) {
        layer::SetErrorFromErrno(path);
        return -1;
    }
    // Between the status check and the open the path may have become a
    // folder.
    if (os::SystemCalls.fstat(fd, &status) == 0 && S_ISDIR(status.st_mode)) {
        os::SystemCalls.close(fd);
        SetLastError(ERROR_ACCESS_DENIED);
        return -1;
    }
    return fd;
}

}  // namespace

extern "C" {

PLATFORM_API HANDLE WINAPI CreateFileA(LPCSTR path, DWORD access, DWORD share, LPSECURITY_ATTRIBUTES security,
                                       DWORD disposition, DWORD attributes, HANDLE templateFile) {
    // Sharing modes have no meaning for the layer.
    (void)share;
    layer::NativePath native;
    if (!layer::ToNativePath(path, &native)) return INVALID_HANDLE_VALUE;
    bool read = (access & GENERIC_READ) != 0;
    bool append = (access & FILE_APPEND_DATA) != 0 && (access & GENERIC_WRITE) == 0;
    bool write = (access & GENERIC_WRITE) != 0 || append;
    bool existed = false;
    // A file made with a security descriptor is its owner's alone (the
    // layer reads none; the libraries give one only for their own files).
    mode_t mode = (attributes & FILE_ATTRIBUTE_READONLY)       ? 0444
                  : security && security->lpSecurityDescriptor ? 0600
                                                               : 0666;
    // A template is only looked at when the open makes a file.
    OpenedFile model = {-1, false, false, false};
    if (templateFile && templateFile != INVALID_HANDLE_VALUE && disposition != OPEN_EXISTING &&
        disposition != TRUNCATE_EXISTING && !LookupFile(templateFile, &model))
        return INVALID_HANDLE_VALUE;
    int fd = OpenNative(native.text, read, write, append, disposition, mode,
                        (attributes & FILE_FLAG_OPEN_REPARSE_POINT) != 0, &existed);
    if (fd < 0) return INVALID_HANDLE_VALUE;
    if (model.used && !existed && !TakeTemplateRights(fd, model.fd)) {
        DWORD error = layer::ErrorFromErrno(errno, nullptr);
        os::SystemCalls.close(fd);
        os::SystemCalls.unlink(native.text);
        SetLastError(error);
        return INVALID_HANDLE_VALUE;
    }
    HANDLE handle = RegisterFile(fd, read, write);
    if (handle == INVALID_HANDLE_VALUE) return handle;
    // Windows tells the caller that CREATE_ALWAYS or OPEN_ALWAYS found the file.
    bool reportsExisting = disposition == CREATE_ALWAYS || disposition == OPEN_ALWAYS;
    SetLastError(reportsExisting && existed ? ERROR_ALREADY_EXISTS : NO_ERROR);
    return handle;
}

}  // extern "C"

// GetPrivateProfileStringA and WritePrivateProfileStringA; the section read
// is in profile_section.cpp.
//
// Each call reads the file whole, once, and parses the bytes in memory. A
// write changes exactly one stretch of the file (the line it sets, the line
// it adds, or the lines it deletes) and keeps every other byte, as Windows
// does. The new content goes to a temporary file beside the target, which
// then replaces the target in one rename; a failure at any step leaves the
// old file as it was, also where no temporary file can be made beside the
// target (a folder we may not write to): the file is never rewritten in
// place. The libraries do not call this function for their output file;
// they use the writer of platform/runtime, which edits by the same rules.
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <string.h>

#include "platform/native/internal.h"
#include "platform/native/os_calls.h"
#include "platform/native/profile_file.h"
#include "platform/runtime/profile_parser.h"

namespace layer {

ReadResult ReadProfileFile(const char* path, ProfileFile* file) {
    int fd = os::calls.open(path, O_RDONLY | O_CLOEXEC, 0);
    if (fd < 0) {
        layer::SetErrorFromErrno(path);
        return errno == ENOENT || errno == ENOTDIR ? kMissing : kUnreadable;
    }
    os::FdGuard guard(fd);
    struct stat status;
    if (os::calls.fstat(fd, &status) != 0) {
        layer::SetErrorFromErrno(path);
        return kUnreadable;
    }
    if (S_ISDIR(status.st_mode)) {
        SetLastError(ERROR_ACCESS_DENIED);
        return kUnreadable;
    }
    file->exists = true;
    file->mode = status.st_mode;
    size_t capacity = static_cast<size_t>(status.st_size) + 1;
    file->bytes = static_cast<char*>(os::calls.malloc(capacity));
    if (!file->bytes) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return kUnreadable;
    }
    // Read to the end, not to the size seen: the file may still be growing.
    for (;;) {
        if (file->length == capacity) {
            void* grown = os::calls.realloc(file->bytes, capacity * 2);
            if (!grown) {
                SetLastError(ERROR_NOT_ENOUGH_MEMORY);
                return kUnreadable;
            }
            file->bytes = static_cast<char*>(grown);
            capacity *= 2;
        }
        ssize_t got = os::calls.read(fd, file->bytes + file->length, capacity - file->length);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) {
            layer::SetErrorFromErrno(path);
            return kUnreadable;
        }
        if (got == 0) return kRead;
        file->length += static_cast<size_t>(got);
    }
}

}  // namespace layer

namespace {

using layer::kMissing;
using layer::kRead;
using layer::kUnreadable;
using layer::ProfileFile;
using layer::ReadProfileFile;
using layer::ReadResult;

// Copies a counted string as GetPrivateProfileStringA does: cut to the
// buffer size - 1, always NUL-terminated; returns the characters copied.
DWORD CopyCut(const char* text, size_t length, LPSTR buffer, DWORD size) {
    size_t copied = length < size - 1 ? length : size - 1;
    memcpy(buffer, text, copied);
    buffer[copied] = '\0';
    return static_cast<DWORD>(copied);
}

// The default goes through the same trimming as a value: Windows drops its
// trailing blanks and one pair of quotes around it, but keeps leading blanks.
DWORD CopyDefault(LPCSTR defaultValue, LPSTR buffer, DWORD size) {
    const char* text = defaultValue ? defaultValue : "";
    size_t start = 0, end = strlen(text);
    while (end > 0 && (text[end - 1] == ' ' || text[end - 1] == '\t')) --end;
    profile::Unquote(text, &start, &end);
    return CopyCut(text + start, end - start, buffer, size);
}

// A double-NUL-terminated list of names, cut as Windows cuts it: when it
// does not fit, the buffer ends with two NULs and the result is size - 2.
struct NameList {
    LPSTR buffer;
    DWORD size;
    size_t used;
    size_t names;
    void Add(const char* name, size_t length) {
        for (size_t i = 0; i <= length; ++i, ++used)
            if (used < size) buffer[used] = i < length ? name[i] : '\0';
        ++names;
    }
    DWORD Finish() {
        if (used + 1 <= size) {
            buffer[used] = '\0';
            return static_cast<DWORD>(used);
        }
        if (size < 2) {
            buffer[0] = '\0';
            return 0;
        }
        buffer[size - 2] = '\0';
        buffer[size - 1] = '\0';
        return size - 2;
    }
};

// The argument without blanks around it, as Windows matches names.
void TrimmedArgument(const char* text, const char** start, size_t* length) {
    size_t first = 0, end = strlen(text);
    profile::TrimBlanks(text, &first, &end);
    *start = text + first;
    *length = end - first;
}

// A piece of the new file content.
struct Piece {
    const char* bytes;
    size_t length;
};

bool WriteAll(int fd, const Piece* pieces, size_t count) {
    for (size_t p = 0; p < count; ++p) {
        size_t done = 0;
        while (done < pieces[p].length) {
            ssize_t put = os::calls.write(fd, pieces[p].bytes + done, pieces[p].length - done);
            if (put < 0 && errno == EINTR) continue;
            if (put <= 0) {
                if (put == 0) errno = ENOSPC;
                return false;
            }
            done += static_cast<size_t>(put);
        }
    }
    return true;
}

// Replaces the file at `path` with the pieces, through a temporary file.
bool ReplaceFile(const char* path, const ProfileFile& old, const Piece* pieces, size_t count) {
    static unsigned counter = 0;
    // A short name in the target's folder, so that a target whose own name
    // is long still has room for it.
    layer::NativePath temporary;
    const char* slash = strrchr(path, '/');
    size_t folderLength = slash ? static_cast<size_t>(slash - path) + 1 : 0;
    int fd = -1;
    for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
        int written = snprintf(temporary.text, sizeof temporary.text, "%.*s~pp%lx-%x.tmp", static_cast<int>(folderLength),
                               path, static_cast<unsigned long>(GetCurrentProcessId()), ++counter);
        if (written < 0 || static_cast<size_t>(written) >= sizeof temporary.text) {
            errno = ENAMETOOLONG;
            break;
        }
        fd = os::calls.open(temporary.text, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0 && errno != EEXIST) break;
    }
    if (fd < 0) {
        layer::SetErrorFromErrno(path);
        return false;
    }
    os::FdGuard guard(fd);
    // The replacement keeps the permissions of the file it replaces.
    bool written = (!old.exists || os::calls.fchmod(fd, old.mode & 07777) == 0) && WriteAll(fd, pieces, count) &&
                   os::calls.fsync(fd) == 0;
    if (written) written = os::calls.close(guard.release()) == 0;
    if (written) written = os::calls.rename(temporary.text, path) == 0;
    if (!written) {
        int error = errno;
        os::calls.unlink(temporary.text);
        SetLastError(layer::ErrorFromErrno(error, path));
        return false;
    }
    return true;
}

}  // namespace

extern "C" {

PLATFORM_API DWORD WINAPI GetPrivateProfileStringA(LPCSTR section, LPCSTR key, LPCSTR defaultValue, LPSTR buffer,
                                                   DWORD size, LPCSTR fileName) {
    if (!buffer || size == 0) return 0;
    layer::NativePath path;
    ProfileFile file;
    if (!layer::ToProfilePath(fileName, &path) || ReadProfileFile(path.text, &file) != kRead)
        return CopyDefault(defaultValue, buffer, size);
    layer::DecodeProfileText(&file);
    profile::Text text = {file.bytes, file.length};
    profile::Line line;
    NameList list = {buffer, size, 0, 0};

    if (!section) {
        size_t position = 0;
        while (profile::NextLine(text, &position, &line))
            if (line.kind == profile::kSectionLine && line.named) list.Add(file.bytes + line.nameStart, line.nameEnd - line.nameStart);
        return list.Finish();
    }
    const char* sectionName;
    size_t sectionLength;
    TrimmedArgument(section, &sectionName, &sectionLength);
    profile::Section found = profile::FindSection(text, sectionName, sectionLength);
    if (!found.found) return CopyDefault(defaultValue, buffer, size);

    if (!key) {
        size_t position = found.headerStart;
        profile::NextLine(text, &position, &line);
        while (position < found.end && profile::NextLine(text, &position, &line)) {
            // Names that look like comments are not listed, as Windows lists them.
            if (line.kind != profile::kKeyLine || line.nameEnd == line.nameStart || file.bytes[line.nameStart] == ';')
                continue;
            list.Add(file.bytes + line.nameStart, line.nameEnd - line.nameStart);
        }
        if (list.names == 0) return CopyDefault(defaultValue, buffer, size);
        return list.Finish();
    }
    const char* keyName;
    size_t keyLength;
    TrimmedArgument(key, &keyName, &keyLength);
    if (!profile::FindKey(text, found, keyName, keyLength, &line)) return CopyDefault(defaultValue, buffer, size);
    size_t start = line.valueStart, end = line.valueEnd;
    profile::Unquote(file.bytes, &start, &end);
    return CopyCut(file.bytes + start, end - start, buffer, size);
}

PLATFORM_API BOOL WINAPI WritePrivateProfileStringA(LPCSTR section, LPCSTR key, LPCSTR value, LPCSTR fileName) {
    if (!section) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    layer::NativePath path;
    if (!layer::ToProfilePath(fileName, &path)) return FALSE;
    ProfileFile file;
    ReadResult read = ReadProfileFile(path.text, &file);
    if (read == kUnreadable) return FALSE;
    if (file.exists && (file.mode & S_IWUSR) == 0) {
        SetLastError(ERROR_ACCESS_DENIED);
        return FALSE;
    }
    profile::Text text = {file.bytes ? file.bytes : "", file.length};

    const char* sectionName;
    size_t sectionLength;
    TrimmedArgument(section, &sectionName, &sectionLength);
    profile::Section found = profile::FindSection(text, sectionName, sectionLength);
    const char* keyName = nullptr;
    size_t keyLength = 0;
    if (key) TrimmedArgument(key, &keyName, &keyLength);
    profile::Line line;
    bool keyFound = key && profile::FindKey(text, found, keyName, keyLength, &line);

    // The new content is the old one with [cutStart, cutEnd) replaced by
    // the pieces in between.
    size_t cutStart = text.length, cutEnd = text.length;
    Piece middle[8];
    size_t middleCount = 0;
    const char* valueText = value;
    if (valueText)
        while (*valueText == ' ' || *valueText == '\t') ++valueText;
    Piece valuePiece = {valueText, valueText ? strlen(valueText) : 0};
    const Piece lineBreak = {"\r\n", 2};

    if (!key) {
        // Deleting a section that is not there leaves everything as it is.
        if (!found.found) return TRUE;
        cutStart = found.headerStart;
        cutEnd = found.end;
    } else if (!value) {
        if (!keyFound) return TRUE;
        cutStart = line.start;
        cutEnd = line.next;
    } else if (keyFound) {
        // The key keeps the spelling it has in the file.
        cutStart = line.start;
        cutEnd = line.end;
        middle[middleCount++] = Piece{text.bytes + line.nameStart, line.nameEnd - line.nameStart};
        middle[middleCount++] = Piece{"=", 1};
        middle[middleCount++] = valuePiece;
    } else {
        if (found.found) {
            cutStart = cutEnd = found.insertAt;
            if (found.insertNeedsBreak) middle[middleCount++] = lineBreak;
        } else {
            char last = text.length ? text.bytes[text.length - 1] : '\n';
            if (last != '\n' && last != '\r') middle[middleCount++] = lineBreak;
            middle[middleCount++] = Piece{"[", 1};
            middle[middleCount++] = Piece{sectionName, sectionLength};
            middle[middleCount++] = Piece{"]\r\n", 3};
        }
        middle[middleCount++] = Piece{keyName, keyLength};
        middle[middleCount++] = Piece{"=", 1};
        middle[middleCount++] = valuePiece;
        middle[middleCount++] = lineBreak;
    }

    Piece pieces[10];
    size_t count = 0;
    pieces[count++] = Piece{text.bytes, cutStart};
    for (size_t i = 0; i < middleCount; ++i) pieces[count++] = middle[i];
    pieces[count++] = Piece{text.bytes + cutEnd, text.length - cutEnd};
    return ReplaceFile(path.text, file, pieces, count) ? TRUE : FALSE;
}

}  // extern "C"

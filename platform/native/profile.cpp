// GetPrivateProfileStringA and WritePrivateProfileStringA; the section read
// is in profile_section.cpp.
//
// Each call reads the file whole, once (ReadProfileFile, the layer's one
// read of a profile), and parses the bytes in memory. A write changes
// exactly one stretch of the file (the line it sets, the line it adds, or
// the lines it deletes), as the parser's PlanSetKey plans it, and keeps
// every other byte, as Windows does. The new content goes through the
// runtime's ReplaceWhole (platform/runtime/file_replace.h, compiled into
// the layer): a temporary file beside the target, named and locked as the
// runtime's writer names and locks its own, then one rename over the
// target. A failure at any step leaves the old file as it was, also where
// no temporary file can be made beside the target (a folder we may not
// write to): the file is never rewritten in place. The call takes no lock
// of the target (no lock file appears), as Windows takes none. The
// libraries do not call this function for their output file; they use the
// writer of platform/runtime, which plans its edits with the same parser.
#include <errno.h>
#include <fcntl.h>
#include <string.h>

#include "platform/native/internal.h"
#include "platform/native/os_calls.h"
#include "platform/native/profile_file.h"
#include "platform/runtime/file_replace.h"
#include "platform/runtime/profile_parser.h"

namespace layer {

ReadResult ReadProfileFile(const char* path, ProfileFile* file) {
    int fd = os::SystemCalls.open(path, O_RDONLY | O_CLOEXEC, 0);
    if (fd < 0) {
        layer::SetErrorFromErrno(path);
        return errno == ENOENT || errno == ENOTDIR ? kMissing : kUnreadable;
    }
    os::FdGuard guard(fd);
    struct stat status;
    if (os::SystemCalls.fstat(fd, &status) != 0) {
        layer::SetErrorFromErrno(path);
        return kUnreadable;
    }
    if (S_ISDIR(status.st_mode)) {
        SetLastError(ERROR_ACCESS_DENIED);
        return kUnreadable;
    }
    file->exists = true;
    file->mode = status.st_mode;
    file->attributes = layer::AttributesOf(status);
    layer::ToFileTime(status.st_mtim, &file->written);
    // The size seen and one byte more: a file that gives that byte has grown
    // since it was measured, which the rule of LoadWholeFile
    // (platform/runtime/file_replace.h) turns away.
    size_t size = static_cast<size_t>(status.st_size);
    file->bytes = static_cast<char*>(os::SystemCalls.malloc(size + 1));
    if (!file->bytes) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return kUnreadable;
    }
    while (file->length <= size) {
        ssize_t got = os::SystemCalls.read(fd, file->bytes + file->length, size + 1 - file->length);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) {
            layer::SetErrorFromErrno(path);
            return kUnreadable;
        }
        if (got == 0) return kRead;
        file->length += static_cast<size_t>(got);
    }
    SetLastError(ERROR_SHARING_VIOLATION);
    return kUnreadable;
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

// Gives the temporary file of a write the permissions of the file it
// replaces.
bool KeepMode(HANDLE temporary, const void* mode) {
    return layer::SetFileMode(temporary, *static_cast<const mode_t*>(mode) & 07777);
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
        while (profile::ParseLine(text, &position, &line))
            if (line.kind == profile::kSectionLine && line.named)
                list.Add(file.bytes + line.nameStart, line.nameEnd - line.nameStart);
        return list.Finish();
    }
    profile::Text sectionName = profile::TrimmedName(section);
    profile::Section found = profile::FindSection(text, sectionName.bytes, sectionName.length);
    if (!found.found) return CopyDefault(defaultValue, buffer, size);

    if (!key) {
        size_t position = found.bodyStart;
        profile::KeyLine keys[128];
        while (size_t count = profile::NextKeyLines(text, found.end, &position, keys, 128))
            for (size_t i = 0; i < count; ++i)
                // A line without a name ("=value") lists no name.
                if (keys[i].nameEnd > keys[i].nameStart)
                    list.Add(file.bytes + keys[i].nameStart, keys[i].nameEnd - keys[i].nameStart);
        if (list.names == 0) return CopyDefault(defaultValue, buffer, size);
        return list.Finish();
    }
    profile::Text keyName = profile::TrimmedName(key);
    if (!profile::FindKey(text, found, keyName.bytes, keyName.length, &line))
        return CopyDefault(defaultValue, buffer, size);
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
    // A file that another writer replaced between the read and the replace
    // is read again and the edit planned anew, a bounded number of times.
    for (int tries = 1;; ++tries) {
        ProfileFile file;
        ReadResult read = ReadProfileFile(path.text, &file);
        if (read == kUnreadable) return FALSE;
        if (file.exists && (file.attributes & FILE_ATTRIBUTE_READONLY) != 0) {
            SetLastError(ERROR_ACCESS_DENIED);
            return FALSE;
        }
        profile::Text text = {file.bytes ? file.bytes : "", file.length};
        profile::Plan plan = profile::PlanSetKey(text, section, key, value);
        // Deleting what is not there leaves everything as it is.
        if (!plan.changes) return TRUE;
        profile::Piece pieces[profile::kMostContentPieces];
        size_t count = profile::PlannedContent(text, plan, pieces);
        runtime::TargetFacts facts;
        facts.exists = file.exists;
        facts.attributes = file.attributes;
        facts.written = file.written;
        facts.size = file.length;
        // A new file gets the permissions that the layer's CreateFileA gives.
        if (runtime::ReplaceWhole(path.text, facts, pieces, count, file.exists ? KeepMode : nullptr, &file.mode))
            return TRUE;
        if (GetLastError() != kTargetChangedError || tries >= kMostWriteTries) return FALSE;
    }
}

}  // extern "C"

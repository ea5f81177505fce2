// GetPrivateProfileSectionA: the key lines of one section in one call, over
// the same parser rules as the key read of profile.cpp.
#include <string.h>

#include "platform/native/internal.h"
#include "runtime.h"
#include "platform/native/profile_file.h"
#include "platform/runtime/profile_parser.h"

namespace {

// The "name=value" list of a section, cut as Windows cuts it: the list and
// its closing NUL must leave one byte of the buffer free; a list that does
// not fit keeps its first size - 2 bytes, then two NULs, and counts size - 2.
struct SectionList {
    LPSTR buffer;
    DWORD size;
    size_t used;
    void Put(const char* bytes, size_t length) {
        size_t room = used + 2 < size ? size - 2 - used : 0;
        memcpy(buffer + used, bytes, length < room ? length : room);
        used += length;
    }
    // An entry and its closing NUL; the same as Put(bytes, length) then
    // Put("", 1), with one copy where the entry fits whole.
    void PutEntry(const char* bytes, size_t length) {
        if (used + length + 3 <= size) {
            memcpy(buffer + used, bytes, length);
            buffer[used + length] = '\0';
            used += length + 1;
            return;
        }
        Put(bytes, length);
        Put("", 1);
    }
    DWORD Finish() {
        if (used + 2 <= size) {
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

// Adds the key lines of a section body [start, end) to the list, as the
// parser's walk gives them (profile::NextKeyLines): split at the first "=",
// blanks and tabs trimmed, names that look like comments left out.
void ListKeyLines(profile::Text text, size_t start, size_t end, SectionList* list) {
    const char* bytes = text.bytes;
    // Only a section that holds a NUL byte needs each name and value
    // looked at for one.
    const bool hasNul = memchr(bytes + start, '\0', end - start) != nullptr;
    // Most entries stand in the file as they are listed and are shorter
    // than kShortEntry: where the bytes behind one may be read and the list
    // has room, it is copied as a block of that fixed size, which takes no
    // call, and its NUL is written over the rest (the next entry writes over
    // what is left). The list's fields are kept in locals: the char stores
    // into the list would otherwise make the compiler load them again for
    // every entry.
    const size_t kShortEntry = 32;
    char* const listBytes = list->buffer;
    const size_t shortRoom = list->size > kShortEntry + 2 ? list->size - kShortEntry - 2 : 0;
    const size_t readableEnd = text.length >= kShortEntry ? text.length - kShortEntry : 0;
    const size_t kRoom = 128;
    profile::KeyLine lines[kRoom];
    size_t position = start, used = list->used;
    while (size_t count = profile::NextKeyLines(text, end, &position, lines, kRoom)) {
        // Whether every short entry of the batch may take the fixed copy:
        // the batch's last entry (and so every one) lies kShortEntry bytes
        // before the text's end, and the list has room for all of them at
        // that size. An entry of another kind makes the list grow by more,
        // and the question is asked again behind it.
        auto roomy = [&](size_t from) {
            return !hasNul && lines[count - 1].nameStart <= readableEnd && used < shortRoom &&
                   (count - from) * kShortEntry < shortRoom - used;
        };
        bool fixedCopies = roomy(0);
        for (size_t i = 0; i < count; ++i) {
            const profile::KeyLine& line = lines[i];
            const char* name = bytes + line.nameStart;
            const size_t nameLength = line.nameEnd - line.nameStart;
            // Nothing trimmed around the "=": the entry stands in the file
            // as it is listed.
            const bool asInFile = line.nameEnd + 1 == line.valueStart;
            if (fixedCopies && asInFile && line.valueEnd - line.nameStart < kShortEntry) {
                memcpy(listBytes + used, name, kShortEntry);
                listBytes[used + line.valueEnd - line.nameStart] = '\0';
                used += line.valueEnd - line.nameStart + 1;
                continue;
            }
            list->used = used;
            size_t valueStart = line.valueStart, valueEnd = line.valueEnd;
            size_t valueLength = valueEnd - valueStart;
            if (hasNul && memchr(name, '\0', nameLength)) continue;
            if (hasNul && memchr(bytes + valueStart, '\0', valueLength)) {
                // The key read takes the quotes off the whole value and the
                // NUL then ends it; the list holds that text, quoted again
                // where a reader would otherwise take quotes off it.
                profile::Unquote(bytes, &valueStart, &valueEnd);
                const char* value = bytes + valueStart;
                valueLength =
                    static_cast<size_t>(static_cast<const char*>(memchr(value, '\0', valueEnd - valueStart)) - value);
                bool quoted =
                    valueLength >= 2 && (value[0] == '"' || value[0] == '\'') && value[valueLength - 1] == value[0];
                list->Put(name, nameLength);
                list->Put(quoted ? "=\"" : "=", quoted ? 2 : 1);
                list->Put(value, valueLength);
                list->Put(quoted ? "\"" : "", quoted ? 2 : 1);
            } else if (asInFile) {
                list->PutEntry(name, nameLength + 1 + valueLength);
            } else {
                list->Put(name, nameLength);
                list->Put("=", 1);
                list->Put(bytes + valueStart, valueLength);
                list->Put("", 1);
            }
            used = list->used;
            fixedCopies = roomy(i + 1);
        }
    }
    list->used = used;
}

}  // namespace

extern "C" {

// The key lines of the first section of the name, as the key read sees
// them: a line without "=" is no key here, so it is not listed (Windows
// lists it). Names that look like comments are left out, as Windows leaves
// them out (profile::IsListedKey). A value that holds a NUL byte is listed as the key read gives
// it (see ListKeyLines); a name that holds one matches no key and is not
// listed.
PLATFORM_API DWORD WINAPI GetPrivateProfileSectionA(LPCSTR section, LPSTR buffer, DWORD size, LPCSTR fileName) {
    if (!section || !buffer) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    if (size == 0) return 0;
    SectionList list = {buffer, size, 0};
    layer::NativePath path;
    layer::ProfileFile file;
    if (!layer::ToProfilePath(fileName, &path) || layer::ReadProfileFile(path.text, &file) != layer::kRead) {
        if (size > 1) buffer[1] = '\0';
        return list.Finish();
    }
    layer::DecodeProfileText(&file);
    profile::Text text = {file.bytes, file.length};
    // Unlike the key read, the section read matches the argument untrimmed.
    profile::Section found = profile::FindSection(text, section, strlen(section));
    if (found.found) ListKeyLines(text, found.bodyStart, found.end, &list);
    DWORD count = list.Finish();
    // An empty list ends in two NULs, as Windows ends it.
    if (count == 0 && size > 1) buffer[1] = '\0';
    return count;
}

}  // extern "C"

/*
 * Supplies the fuzz targets with disk files, input splitting, string-handle reading and failure
 * reports. Folder() creates the per-process directory on its first call and keeps the path in a
 * static string, which PathInFolder and the exit handler share. TakeText and the inline checks of
 * the header end in Fail, which prints both texts through Printable and aborts, so a broken
 * invariant does not return to the target.
 */
#include "fuzz/fuzz_support.h"

#include <dirent.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

namespace fuzz {

namespace {

std::string folder;

// rmdir removes an empty directory alone, so the entries are unlinked first. An empty path means
// that Folder() never ran and nothing needs removing.
void RemoveFolder() {
    if (folder.empty()) return;
    // The targets only make plain files here, never folders.
    if (DIR* dir = opendir(folder.c_str())) {
        while (dirent* entry = readdir(dir)) {
            if (strcmp(entry->d_name, ".") == 0 || strcmp(entry->d_name, "..") == 0) continue;
            unlink((folder + "/" + entry->d_name).c_str());
        }
        closedir(dir);
    }
    rmdir(folder.c_str());
}

// A printable form of a text for failure messages: bytes outside 0x20-0x7E
// as \xNN, cut at 2000 characters.
std::string Printable(const std::string& text) {
    std::string out;
    for (size_t i = 0; i < text.size() && out.size() < 2000; ++i) {
        unsigned char c = static_cast<unsigned char>(text[i]);
        // The backslash is escaped too, as \x5C, so a text that really contains the characters
        // \x41 cannot be mistaken for an escaped byte.
        if (c >= 0x20 && c < 0x7F && c != '\\') {
            out += static_cast<char>(c);
        } else {
            char escaped[8];
            snprintf(escaped, sizeof escaped, "\\x%02X", c);
            out += escaped;
        }
    }
    return out;
}

}  // namespace

const std::string& Folder() {
    if (folder.empty()) {
        struct stat status;
        const char* base = stat("/dev/shm", &status) == 0 && S_ISDIR(status.st_mode) ? "/dev/shm" : "/tmp";
        std::string path = std::string(base) + "/lesson-fuzz-" + std::to_string(getpid());
        mkdir(path.c_str(), 0700);
        folder = path;
        setenv("WINDIR", folder.c_str(), 1);
        // Registered once, because the path set above keeps later calls out of this branch.
        atexit(RemoveFolder);
    }
    return folder;
}

std::string PathInFolder(const std::string& name) { return Folder() + "/" + name; }

std::vector<std::string> SplitFields(const uint8_t* data, size_t size, size_t count) {
    std::vector<std::string> fields;
    const char* bytes = reinterpret_cast<const char*>(data);
    size_t begin = 0;
    // With count 3, the bytes a NUL b NUL c NUL d give "a", "b" and "c NUL d". Once the input runs
    // out, begin stays at size and the remaining fields come out empty.
    while (fields.size() + 1 < count) {
        size_t end = begin;
        while (end < size && bytes[end] != 0) ++end;
        fields.emplace_back(bytes + begin, end - begin);
        begin = end < size ? end + 1 : size;
    }
    fields.emplace_back(bytes + begin, size - begin);
    return fields;
}

bool WriteWholeFile(const std::string& path, const std::string& content) {
    FILE* file = fopen(path.c_str(), "wb");
    if (!file) return false;
    bool written = fwrite(content.data(), 1, content.size(), file) == content.size();
    // fclose comes first so that the file is closed after a short write too; it also reports
    // errors from flushing buffered bytes.
    return fclose(file) == 0 && written;
}

bool ReadWholeFile(const std::string& path, std::string* content) {
    FILE* file = fopen(path.c_str(), "rb");
    if (!file) return false;
    content->clear();
    char buffer[65536];
    size_t got;
    while ((got = fread(buffer, 1, sizeof buffer, file)) > 0) content->append(buffer, got);
    // fread gives 0 both at the end and on an error, so the stream must be asked before it is
    // closed.
    bool ok = !ferror(file);
    fclose(file);
    return ok;
}

void RemoveFile(const std::string& path) { unlink(path.c_str()); }

std::string TakeText(HGLOBAL handle) {
    if (!handle) return std::string();
    // Checked before the lock below, which would itself raise the count.
    Check((GlobalFlags(handle) & GMEM_LOCKCOUNT) == 0, "a string handle came back locked");
    SIZE_T size = GlobalSize(handle);
    const char* text = static_cast<const char*>(GlobalLock(handle));
    Check(text != nullptr, "a string handle cannot be locked");
    size_t length = 0;
    while (length < size && text[length]) ++length;
    Check(length < size, "a string handle holds no NUL");
    std::string result(text, length);
    GlobalUnlock(handle);
    Check(GlobalFree(handle) == nullptr, "a string handle cannot be freed");
    return result;
}

void Fail(const char* what, const std::string& expected, const std::string& actual) {
    fprintf(stderr, "\n*** invariant broken: %s\n", what);
    // Check passes no texts; CheckEqual fails on differing texts, so at least one is not empty.
    if (!expected.empty() || !actual.empty()) {
        fprintf(stderr, "expected (%zu bytes): %s\n", expected.size(), Printable(expected).c_str());
        fprintf(stderr, "actual   (%zu bytes): %s\n", actual.size(), Printable(actual).c_str());
    }
    abort();
}

}  // namespace fuzz

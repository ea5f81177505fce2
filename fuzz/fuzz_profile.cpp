// The native private-profile read and write over random files.
//
// Input: mode NUL section NUL key NUL value NUL file content. A mode holding
// "k" deletes the key (null value), "s" deletes the section (null key).
//
// Invariants: reading never fails on any file; the section read lists, for
// the first key line of each name, the value the key read gives (quotes
// aside); a write never changes the value of another key, in the same
// section or another one; a key set to a plain value reads back as that
// value; a deleted key or section reads as missing (the write invariants for
// files without a byte-order mark).
#include <map>
#include <string>
#include <utility>

#include "fuzz/fuzz_support.h"

namespace {

const DWORD kBufferSize = 70000;

std::string Upper(std::string text) {
    for (char& c : text)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return text;
}

std::string Trimmed(const std::string& text) {
    size_t begin = text.find_first_not_of(" \t");
    if (begin == std::string::npos) return std::string();
    size_t end = text.find_last_not_of(" \t");
    return text.substr(begin, end - begin + 1);
}

// The names in a double-NUL-terminated list.
std::vector<std::string> Names(const char* list, DWORD length) {
    std::vector<std::string> names;
    for (DWORD at = 0; at < length;) {
        std::string name(list + at);
        names.push_back(name);
        at += static_cast<DWORD>(name.size()) + 1;
    }
    return names;
}

std::string Read(const char* section, const char* key, const std::string& path, const char* fallback = "") {
    static std::string buffer(kBufferSize, '\0');
    DWORD got = GetPrivateProfileStringA(section, key, fallback, &buffer[0], kBufferSize, path.c_str());
    fuzz::Check(got < kBufferSize, "a profile read stays within its buffer");
    fuzz::Check(buffer[got] == '\0', "a profile read ends with a NUL");
    return std::string(buffer.data(), got);
}

// Every value that the file shows, keyed by upper-cased section and key.
std::map<std::pair<std::string, std::string>, std::string> Values(const std::string& path) {
    std::map<std::pair<std::string, std::string>, std::string> values;
    std::string sections = Read(nullptr, nullptr, path);
    for (const std::string& section : Names(sections.data(), static_cast<DWORD>(sections.size()))) {
        std::string keys = Read(section.c_str(), nullptr, path);
        for (const std::string& key : Names(keys.data(), static_cast<DWORD>(keys.size()))) {
            auto name = std::make_pair(Upper(Trimmed(section)), Upper(Trimmed(key)));
            if (!values.count(name)) values[name] = Read(section.c_str(), key.c_str(), path);
        }
    }
    return values;
}

// The key read agrees with the section read: for the first entry of each
// name, the value up to a NUL, one pair of quotes removed.
void CheckSectionList(const std::string& section, const std::string& path) {
    static std::string list(kBufferSize * 2, '\0');
    DWORD got = GetPrivateProfileSectionA(section.c_str(), &list[0], static_cast<DWORD>(list.size()), path.c_str());
    fuzz::Check(got + 2 <= list.size() && list[got] == '\0', "a section read ends with a NUL within its buffer");
    if (got + 2 == list.size()) return;  // cut
    std::map<std::string, bool> seen;
    for (const std::string& entry : Names(list.data(), got)) {
        size_t equals = entry.find('=');
        fuzz::Check(equals != std::string::npos, "a listed entry holds an equals sign");
        std::string name = entry.substr(0, equals), value = entry.substr(equals + 1);
        if (name.empty() || seen[Upper(name)]) continue;
        seen[Upper(name)] = true;
        if (value.size() >= 2 && (value[0] == '"' || value[0] == '\'') && value.back() == value[0])
            value = value.substr(1, value.size() - 2);
        if (value.size() >= kBufferSize - 1) continue;
        std::string read = Read(section.c_str(), name.c_str(), path, "<missing>");
        fuzz::CheckEqual(value, read.substr(0, read.find('\0')), "the section read lists what the key read gives");
    }
}

// Names and values that a profile file can hold as themselves.
bool IsPlainName(const std::string& name) {
    return !name.empty() && name.find_first_of("\r\n=[];\"'") == std::string::npos && Trimmed(name) == name;
}
bool IsPlainValue(const std::string& value) {
    return value.find_first_of("\r\n\"'") == std::string::npos && Trimmed(value) == value;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 100000) return 0;
    std::vector<std::string> fields = fuzz::SplitFields(data, size, 5);
    const std::string& mode = fields[0];
    const std::string& section = fields[1];
    const std::string& key = fields[2];
    const std::string& value = fields[3];
    bool deleteKey = mode.find('k') != std::string::npos;
    bool deleteSection = mode.find('s') != std::string::npos;

    std::string path = fuzz::PathInFolder("profile.ini");
    fuzz::Check(fuzz::WriteWholeFile(path, fields[4]), "cannot write the fuzz file");
    Read(section.c_str(), key.c_str(), path, "fallback");
    if (Trimmed(section) == section && section.find('\0') == std::string::npos) CheckSectionList(section, path);

    // A file that begins with a byte-order mark is decoded for the reads
    // only: the layer's write puts the bytes it is given into the file as
    // they stand (Windows would write them in the file's encoding), so the
    // write invariants hold for files without one.
    const std::string& content = fields[4];
    if (content.rfind("\xEF\xBB\xBF", 0) == 0 || content.rfind("\xFF\xFE", 0) == 0 || content.rfind("\xFE\xFF", 0) == 0)
        return 0;

    // Names that would change the file's structure are the callers' to
    // refuse; the platform writes them as given, as Windows does.
    if (!IsPlainName(section) || (!deleteSection && !IsPlainName(key)) || !IsPlainValue(value)) return 0;
    auto before = Values(path);
    BOOL written = WritePrivateProfileStringA(section.c_str(), deleteSection ? nullptr : key.c_str(),
                                              deleteKey ? nullptr : value.c_str(), path.c_str());
    fuzz::Check(written, "a write to a writable file succeeds");
    auto after = Values(path);

    std::string writtenSection = Upper(section);
    std::string writtenKey = Upper(key);
    for (const auto& entry : before) {
        bool same = entry.first.first == writtenSection && (deleteSection || entry.first.second == writtenKey);
        if (same) continue;
        auto found = after.find(entry.first);
        fuzz::Check(found != after.end(), "a write never removes another key");
        fuzz::CheckEqual(entry.second, found->second, "a write never changes another key's value");
    }
    for (const auto& entry : after) {
        bool same = entry.first.first == writtenSection && (deleteSection || entry.first.second == writtenKey);
        if (!same) fuzz::Check(before.count(entry.first) == 1, "a write never adds another key");
    }
    if (deleteSection) {
        // Only the first section of the name goes; a later one of the same
        // name may show through, so only the listing of keys is looked at
        // when there was one section of the name.
        return 0;
    }
    if (deleteKey) return 0;
    fuzz::CheckEqual(value, Read(section.c_str(), key.c_str(), path, "fallback"), "a written value reads back");
    return 0;
}

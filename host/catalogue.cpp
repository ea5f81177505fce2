/*
 * Turns the DLL_HEADER resources of a loaded module into a checked list of callable functions.
 * Control starts in ReadCatalogue: resource 1 yields the names through ParseNameList, then each
 * name leads to its own resource, which ParseCatalogueEntry takes apart, and to its export. Both
 * parsers walk NUL-terminated fields with NextField, moving one offset forward through the bytes,
 * and need no module themselves. The first problem ends the reading with a message.
 */
#include "host/catalogue.h"

#include <set>

#include "runtime.h"

namespace host {

namespace {

const char kCatalogueType[] = "DLL_HEADER";

std::string UpperCase(const std::string& text) {
    std::string upper = text;
    for (char& c : upper) c = AsciiUpper(c);
    return upper;
}

// The data of one resource of the catalogue type; false when it is missing.
bool ResourceBytes(HMODULE module, LPCSTR name, const char** data, std::size_t* size) {
    // The pointer handed out leads into the resource itself, not to a copy, so it must not be used
    // once the module is gone; the parsers copy what they keep into strings.
    HRSRC resource = FindResourceA(module, name, kCatalogueType);
    if (!resource) return false;
    HGLOBAL loaded = LoadResource(module, resource);
    if (!loaded) return false;
    *data = static_cast<const char*>(LockResource(loaded));
    *size = SizeofResource(module, resource);
    return *data != nullptr;
}

// Also true when from equals size: an entry may end right at its help text or be padded with NUL
// bytes.
bool OnlyNulBytes(const char* data, std::size_t from, std::size_t size) {
    for (std::size_t at = from; at < size; ++at) {
        if (data[at] != '\0') return false;
    }
    return true;
}

// The text from data[*at] up to the next NUL, moving *at behind that NUL;
// false when the data end before a NUL.
bool NextField(const char* data, std::size_t size, std::size_t* at, std::string* field) {
    // For the bytes "AB" and a NUL with *at 0, the field becomes "AB" and *at 3. A further call
    // finds no NUL and fails, leaving the field as it was.
    std::size_t start = *at;
    while (*at < size && data[*at] != '\0') ++*at;
    if (*at >= size) return false;
    field->assign(data + start, *at - start);
    ++*at;
    return true;
}

}  // namespace

// CallCommand compares the length of this text with the number of arguments given, so "V" has to
// become no letters at all instead of counting as one.
std::string PassedArguments(const CatalogueEntry& entry) {
    return entry.arguments == "V" ? std::string() : entry.arguments;
}

// An empty name ends the list, and bytes behind it are not looked at; a list that begins with it
// is valid and holds no names. Names are appended as they are read, so after a failure *names
// keeps those before the problem.
bool ParseNameList(const char* data, std::size_t size, std::vector<std::string>* names, std::string* error) {
    std::set<std::string> seen;
    std::size_t at = 0;
    std::string name;
    for (;;) {
        if (!NextField(data, size, &at, &name)) {
            *error = "the name list does not end with an empty name";
            return false;
        }
        if (name.empty()) return true;
        // Compared in upper case because entries are looked up that way: "ODBCOpen" and "ODBCOPEN"
        // would share one entry.
        if (!seen.insert(UpperCase(name)).second) {
            *error = "the name list holds " + name + " twice";
            return false;
        }
        names->push_back(name);
    }
}

bool ParseCatalogueEntry(const char* data, std::size_t size, CatalogueEntry* entry, std::string* error) {
    std::size_t at = 0;
    std::string lead, result, arguments, help;
    if (!NextField(data, size, &at, &lead) || !lead.empty()) {
        *error = "does not start with a NUL byte";
        return false;
    }
    if (!NextField(data, size, &at, &result) || result.size() != 1 ||
        std::string("SLWV").find(result[0]) == std::string::npos) {
        *error = "has no result letter S, L, W or V";
        return false;
    }
    if (!NextField(data, size, &at, &arguments) || arguments.empty()) {
        *error = "has no argument letters";
        return false;
    }
    if (arguments != "V" && arguments.find_first_not_of("SLW") != std::string::npos) {
        *error = "has argument letters \"" + arguments + "\" (S, L and W, or V alone)";
        return false;
    }
    if (!NextField(data, size, &at, &help)) {
        *error = "has a help text without its closing NUL byte";
        return false;
    }
    if (!OnlyNulBytes(data, at, size)) {
        *error = "has bytes after its help text";
        return false;
    }
    // Assigned after the last check, so a malformed entry leaves these fields untouched.
    entry->result = result[0];
    entry->arguments = arguments;
    entry->help = help;
    return true;
}

bool ReadCatalogue(HMODULE module, std::vector<CatalogueEntry>* entries, std::string* error) {
    const char* data = nullptr;
    std::size_t size = 0;
    if (!ResourceBytes(module, MAKEINTRESOURCEA(1), &data, &size)) {
        *error = "not a user-code library: no DLL_HEADER name list (resource 1)";
        return false;
    }
    std::vector<std::string> names;
    if (!ParseNameList(data, size, &names, error)) return false;

    // Collected apart, so that *entries changes only when the whole catalogue is good.
    std::vector<CatalogueEntry> read;
    for (const std::string& name : names) {
        CatalogueEntry entry;
        entry.name = name;
        std::string upper = UpperCase(name);
        if (!ResourceBytes(module, upper.c_str(), &data, &size)) {
            *error = "the catalogue lists " + name + " but has no entry " + upper;
            return false;
        }
        std::string problem;
        if (!ParseCatalogueEntry(data, size, &entry, &problem)) {
            *error = "the catalogue entry " + upper + " " + problem;
            return false;
        }
        // The 16-bit library exports upper-case names for mixed-case entries.
        entry.function = GetProcAddress(module, name.c_str());
        if (!entry.function) entry.function = GetProcAddress(module, upper.c_str());
        if (!entry.function) {
            *error = "the catalogue lists " + name + " but the library does not export it";
            return false;
        }
        read.push_back(entry);
    }
    *entries = read;
    return true;
}

}  // namespace host

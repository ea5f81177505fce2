// The function catalogue of a user-code library, read from the module's
// resources of type "DLL_HEADER" as the lesson host reads it.
#pragma once

#include <string>
#include <vector>

#include "windows_api.h"

namespace host {

struct CatalogueEntry {
    std::string name;       // as the name list gives it, e.g. "ODBCOpen"
    char result;            // 'S', 'L', 'W' or 'V'
    std::string arguments;  // the argument letters; "V" for none
    std::string help;       // the help text, lines separated by CR LF
    FARPROC function;       // the export found for the name
};

// The letters of the arguments that a call passes: empty for "V".
std::string PassedArguments(const CatalogueEntry& entry);

// Reads and checks the whole catalogue of a loaded module: the name list
// (integer identifier 1), an entry for every listed name under its
// upper-cased name, every entry well formed, every name exported (under its
// own name or upper-cased). Returns false with a message naming the first
// problem.
bool ReadCatalogue(HMODULE module, std::vector<CatalogueEntry>* entries, std::string* error);

// Checks the bytes of one catalogue entry and fills result, arguments and
// help. The message says what is wrong with the entry.
bool ParseCatalogueEntry(const char* data, std::size_t size, CatalogueEntry* entry, std::string* error);

// Splits the bytes of the name list into names. The message says what is
// wrong with the list.
bool ParseNameList(const char* data, std::size_t size, std::vector<std::string>* names, std::string* error);

}  // namespace host

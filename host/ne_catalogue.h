// The function catalogue of a 16-bit user-code library (an NE module such as
// SQLGATE.UCD), read from the module file itself: a 32-bit or native process
// cannot load an NE module, so the resource and name tables are read as
// bytes, with the same checks as the catalogue of a loaded library.
#pragma once

#include <string>
#include <vector>

#include "host/catalogue.h"

namespace host {

// True when the bytes are those of an NE module: an MZ header whose
// new-header offset points at the signature "NE".
bool IsNeModule(const std::string& bytes);

// Reads and checks the catalogue of an NE module file: the DLL_HEADER
// resources of its resource table (the name list, integer identifier 1, and
// one entry per listed name under its upper-cased name; each resource's
// length includes its padding up to the resource alignment), every entry
// well formed and every name exported by name (resident or non-resident
// names) at an ordinal that the entry table defines. The entries' function
// pointers are null. Returns false with a message naming the first problem.
bool ReadNeCatalogue(const std::string& bytes, std::vector<CatalogueEntry>* entries, std::string* error);

}  // namespace host

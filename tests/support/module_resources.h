// Reading a loaded library's resources as the lesson host does.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "windows_api.h"

namespace test {

// A library loaded for the life of a scope.
class LoadedLibrary {
  public:
    explicit LoadedLibrary(const std::string& path) : module_(LoadLibraryA(path.c_str())) {}
    ~LoadedLibrary() {
        if (module_) FreeLibrary(module_);
    }
    HMODULE get() const { return module_; }
    LoadedLibrary(const LoadedLibrary&) = delete;
    LoadedLibrary& operator=(const LoadedLibrary&) = delete;

  private:
    HMODULE module_;
};

// The bytes of a resource under language 1033 (US English).
bool ReadResource(HMODULE module, LPCSTR type, LPCSTR name, std::string* bytes);

// One block of a version record: its key, its string or binary value, and
// its children (the layout of the version structures: UTF-16 keys, children
// aligned to four bytes).
struct VersionBlock {
    std::string key;
    std::string text;
    std::vector<uint8_t> binary;
    std::vector<VersionBlock> children;
};
VersionBlock ParseVersionRecord(const std::string& bytes);

// The little-endian 32-bit word at a byte offset of a binary value.
uint32_t DwordAt(const std::vector<uint8_t>& bytes, size_t at);

}  // namespace test

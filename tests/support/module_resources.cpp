/*
 * Copies resources out of a loaded module and parses version records into a tree.
 * ParseVersionRecord hands the bytes to ParseBlock, which calls itself for nested blocks, with
 * offsets counted from the start of the current block. DwordAt reads numbers from a binary value.
 */
#include "support/module_resources.h"

namespace test {

bool ReadResource(HMODULE module, LPCSTR type, LPCSTR name, std::string* bytes) {
    HRSRC found = FindResourceExA(module, type, name, MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US));
    if (!found) return false;
    const char* data = static_cast<const char*>(LockResource(LoadResource(module, found)));
    if (!data) return false;
    bytes->assign(data, SizeofResource(module, found));
    return true;
}

namespace {

size_t Align4(size_t offset) { return (offset + 3) & ~size_t(3); }

VersionBlock ParseBlock(const uint8_t* data, size_t size) {
    VersionBlock block;
    auto word = [&](size_t at) { return static_cast<size_t>(data[at] | (data[at + 1] << 8)); };
    if (size < 6) return block;
    size_t length = word(0), valueLength = word(2), type = word(4);
    if (length > size) length = size;
    size_t at = 6;
    while (at + 1 < length && word(at)) block.key += static_cast<char>(word(at)), at += 2;
    // Skips the key's terminating zero, then pads: a 15-character key ends at 36, so its value
    // starts at Align4(38) = 40.
    at = Align4(at + 2);
    if (type == 1) {
        // For text, valueLength counts 16-bit units; in the binary branch it counts bytes.
        for (size_t i = 0; i < valueLength && at + 1 < length; ++i, at += 2)
            if (word(at)) block.text += static_cast<char>(word(at));
    } else {
        size_t end = at + valueLength < length ? at + valueLength : length;
        block.binary.assign(data + at, data + end);
        at = end;
    }
    for (at = Align4(at); at + 6 <= length;) {
        size_t childLength = word(at);
        // A zero length would leave the offset unchanged and the loop would never end.
        if (childLength == 0) break;
        block.children.push_back(ParseBlock(data + at, length - at));
        at = Align4(at + childLength);
    }
    return block;
}

}  // namespace

VersionBlock ParseVersionRecord(const std::string& bytes) {
    return ParseBlock(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
}

// Gives 0 when fewer than four bytes remain, which looks the same as a stored zero.
uint32_t DwordAt(const std::vector<uint8_t>& bytes, size_t at) {
    if (at + 4 > bytes.size()) return 0;
    return uint32_t(bytes[at]) | uint32_t(bytes[at + 1]) << 8 | uint32_t(bytes[at + 2]) << 16 |
           uint32_t(bytes[at + 3]) << 24;
}

}  // namespace test

/*
 * Reads the function catalogue of an NE module out of the file's bytes. ReadNeCatalogue finds the
 * NE header and gathers three things from the tables it points to: the DLL_HEADER resources, the
 * ordinals that the entry table defines, and the exported names with their ordinals. It then takes
 * the name list from resource "#1" and checks every listed name against all three. Table reads go
 * through Bytes, which refuses offsets outside the file, and the caller's entries are replaced
 * only after the whole catalogue has passed.
 */
#include "host/ne_catalogue.h"

#include <map>
#include <set>

#include "runtime.h"

namespace host {

namespace {

// Where the MZ header stores the 32-bit file offset of the NE header.
const std::size_t kNewHeaderOffsetField = 0x3c;
const std::size_t kNeHeaderSize = 0x40;
// Set in a type or resource identifier that is a number. Without it the word is an offset from the
// start of the resource table to a counted name.
const unsigned kIntegerIdFlag = 0x8000;
const char kCatalogueType[] = "DLL_HEADER";

std::string UpperCase(const std::string& text) {
    std::string upper = text;
    for (char& c : upper) c = AsciiUpper(c);
    return upper;
}

// Bounds-checked reads from the file's bytes: every offset of an NE file is
// taken from the file, which may be damaged or hostile.
class Bytes {
  public:
    explicit Bytes(const std::string& bytes) : bytes_(bytes) {}

    std::size_t Size() const { return bytes_.size(); }

    bool Byte(std::size_t at, unsigned* value) const {
        if (at >= bytes_.size()) return false;
        *value = static_cast<unsigned char>(bytes_[at]);
        return true;
    }

    // Low byte first: the bytes 34 12 give 0x1234. *value is set only when both bytes lie in the
    // file.
    bool Word(std::size_t at, unsigned* value) const {
        unsigned low = 0, high = 0;
        if (!Byte(at, &low) || !Byte(at + 1, &high)) return false;
        *value = low | (high << 8);
        return true;
    }

    bool Dword(std::size_t at, unsigned long* value) const {
        unsigned low = 0, high = 0;
        if (!Word(at, &low) || !Word(at + 2, &high)) return false;
        *value = static_cast<unsigned long>(low) | (static_cast<unsigned long>(high) << 16);
        return true;
    }

    // A length-prefixed string of the name and resource tables.
    bool Counted(std::size_t at, std::string* text) const {
        unsigned length = 0;
        // The length byte stands before the text, so the string ends at at + 1 + length, which may
        // equal the file's size but not pass it.
        if (!Byte(at, &length) || at + 1 + length > bytes_.size()) return false;
        text->assign(bytes_, at + 1, length);
        return true;
    }

    bool Range(std::size_t at, std::size_t size, const char** data) const {
        // The size is compared with what is left of the file, since at + size could wrap; testing
        // `at` first keeps the subtraction from wrapping.
        if (at > bytes_.size() || size > bytes_.size() - at) return false;
        *data = bytes_.data() + at;
        return true;
    }

  private:
    // A reference, not a copy: the bytes have to outlive this object and the pointers that Range
    // hands out.
    const std::string& bytes_;
};

bool NeHeaderOffset(const Bytes& file, std::size_t* header) {
    unsigned m = 0, z = 0;
    if (!file.Byte(0, &m) || !file.Byte(1, &z) || m != 'M' || z != 'Z') return false;
    unsigned long offset = 0;
    if (!file.Dword(kNewHeaderOffsetField, &offset)) return false;
    unsigned n = 0, e = 0;
    // A PE module starts with MZ as well but has "PE" at this place, so this test tells the two
    // apart.
    if (!file.Byte(offset, &n) || !file.Byte(offset + 1, &e) || n != 'N' || e != 'E') return false;
    *header = offset;
    return true;
}

// A view into the file's bytes, not a copy; it is valid only as long as the string behind Bytes.
struct Resource {
    const char* data;
    std::size_t size;
};

// The DLL_HEADER resources of the resource table, by integer identifier
// (as "#1") or by upper-cased name.
bool CatalogueResources(const Bytes& file, std::size_t header, std::map<std::string, Resource>* resources,
                        std::string* error) {
    unsigned tableOffset = 0, residentOffset = 0;
    if (!file.Word(header + 0x24, &tableOffset) || !file.Word(header + 0x26, &residentOffset)) {
        *error = "the NE header is cut short";
        return false;
    }
    // The resident names table follows the resource table, so equal offsets mean a resource table
    // of no length.
    if (tableOffset == residentOffset) {
        *error = "not a user-code library: the module has no resources";
        return false;
    }
    std::size_t table = header + tableOffset;
    unsigned shift = 0;
    // With at most 15, a shifted 16-bit word stays below 2^31, so the offsets and sizes computed
    // below fit even a 32-bit size_t.
    if (!file.Word(table, &shift) || shift > 15) {
        *error = "the resource table has no valid alignment shift";
        return false;
    }
    std::size_t at = table + 2;
    // A type record takes 8 bytes and each resource 12, so a table within
    // the file bounds the walk.
    for (std::size_t types = 0; types < file.Size() / 8; ++types) {
        unsigned typeId = 0, count = 0;
        if (!file.Word(at, &typeId)) break;
        // A type identifier of 0 ends the table and is the only way to success; the breaks lead to
        // the error after the loop.
        if (typeId == 0) return true;
        if (!file.Word(at + 2, &count)) break;
        bool catalogueType = false;
        if (!(typeId & kIntegerIdFlag)) {
            std::string typeName;
            if (!file.Counted(table + typeId, &typeName)) {
                *error = "a resource type name lies outside the file";
                return false;
            }
            catalogueType = UpperCase(typeName) == kCatalogueType;
        }
        at += 8;
        for (unsigned i = 0; i < count; ++i, at += 12) {
            unsigned offset = 0, length = 0, id = 0;
            if (!file.Word(at, &offset) || !file.Word(at + 2, &length) || !file.Word(at + 6, &id)) {
                *error = "the resource table is cut short";
                return false;
            }
            // Resources of other types are still stepped over one by one, because the next type
            // record starts right behind the last of them.
            if (!catalogueType) continue;
            std::string key;
            if (id & kIntegerIdFlag) {
                // Clearing the flag leaves the number: 0x8001 becomes "#1", the key under which
                // the name list is looked up.
                key = "#" + std::to_string(id & ~kIntegerIdFlag);
            } else if (!file.Counted(table + id, &key)) {
                *error = "a DLL_HEADER resource name lies outside the file";
                return false;
            } else {
                key = UpperCase(key);
            }
            Resource resource;
            // Offset and length count units of 1 << shift bytes: with shift 4, offset 0x20 and
            // length 3 give 48 bytes from file offset 512.
            std::size_t start = static_cast<std::size_t>(offset) << shift;
            resource.size = static_cast<std::size_t>(length) << shift;
            if (!file.Range(start, resource.size, &resource.data)) {
                *error = "the DLL_HEADER resource " + key + " lies outside the file";
                return false;
            }
            (*resources)[key] = resource;
        }
    }
    *error = "the resource table has no end";
    return false;
}

// The ordinals that the entry table defines.
bool EntryOrdinals(const Bytes& file, std::size_t header, std::set<unsigned>* ordinals, std::string* error) {
    unsigned tableOffset = 0, length = 0;
    if (!file.Word(header + 0x04, &tableOffset) || !file.Word(header + 0x06, &length)) {
        *error = "the NE header is cut short";
        return false;
    }
    std::size_t at = header + tableOffset;
    std::size_t end = at + length;
    // Ordinals are not stored but counted from 1 through the bundles. Bundles of (count, kind) (2,
    // 1), (3, 0) and (1, 0xff) define the ordinals 1, 2 and 6.
    unsigned ordinal = 1;
    while (at < end) {
        unsigned count = 0, kind = 0;
        if (!file.Byte(at, &count)) break;
        if (count == 0) return true;
        if (!file.Byte(at + 1, &kind)) break;
        at += 2;
        // A bundle of kind 0 has no entries behind it; it only leaves a gap of `count` ordinals.
        if (kind == 0) {
            ordinal += count;
            continue;
        }
        // Entries in movable segments (kind 0xff) take 6 bytes, those in a fixed segment 3.
        std::size_t entrySize = kind == 0xff ? 6 : 3;
        for (unsigned i = 0; i < count; ++i) ordinals->insert(ordinal++);
        at += entrySize * count;
    }
    // A table without the closing zero count is accepted when its last bundle ends exactly at the
    // stated length.
    if (at == end) return true;
    *error = "the entry table runs past its length";
    return false;
}

// Adds the names of a resident or non-resident names table, without its
// first string (the module name or the description).
bool AddNames(const Bytes& file, std::size_t at, std::size_t limit, std::map<std::string, unsigned>* names,
              std::string* error) {
    bool first = true;
    while (at < limit) {
        std::string name;
        unsigned ordinal = 0;
        if (!file.Counted(at, &name)) break;
        if (name.empty()) return true;
        if (!file.Word(at + 1 + name.size(), &ordinal)) break;
        // emplace keeps the ordinal of a name already present, so the resident table, which is
        // read first, wins over the non-resident one.
        if (!first) names->emplace(name, ordinal);
        first = false;
        // A length byte, the text and a two-byte ordinal: "ABC" takes 6 bytes.
        at += 1 + name.size() + 2;
    }
    *error = "a names table of the module has no end";
    return false;
}

bool ExportedNames(const Bytes& file, std::size_t header, std::map<std::string, unsigned>* names, std::string* error) {
    unsigned resident = 0, moduleReferences = 0, nonResidentSize = 0;
    unsigned long nonResident = 0;
    if (!file.Word(header + 0x26, &resident) || !file.Word(header + 0x28, &moduleReferences) ||
        !file.Word(header + 0x20, &nonResidentSize) || !file.Dword(header + 0x2c, &nonResident)) {
        *error = "the NE header is cut short";
        return false;
    }
    // The header gives no size for the resident names, so the start of the module reference table
    // serves as their limit.
    if (!AddNames(file, header + resident, header + moduleReferences, names, error)) return false;
    if (nonResidentSize == 0) return true;
    // This offset counts from the start of the file, while those of the other tables count from
    // the NE header.
    return AddNames(file, nonResident, nonResident + nonResidentSize, names, error);
}

}  // namespace

bool IsNeModule(const std::string& bytes) {
    std::size_t header = 0;
    return NeHeaderOffset(Bytes(bytes), &header);
}

bool ReadNeCatalogue(const std::string& bytes, std::vector<CatalogueEntry>* entries, std::string* error) {
    Bytes file(bytes);
    std::size_t header = 0;
    if (!NeHeaderOffset(file, &header)) {
        *error = "not an NE module";
        return false;
    }
    // Checked before the tables are read, so that a file ending inside the 64-byte header is
    // reported as such.
    if (header + kNeHeaderSize > file.Size()) {
        *error = "the NE header is cut short";
        return false;
    }
    std::map<std::string, Resource> resources;
    std::set<unsigned> ordinals;
    std::map<std::string, unsigned> names;
    if (!CatalogueResources(file, header, &resources, error) || !EntryOrdinals(file, header, &ordinals, error) ||
        !ExportedNames(file, header, &names, error)) {
        return false;
    }
    auto list = resources.find("#1");
    if (list == resources.end()) {
        *error = "not a user-code library: no DLL_HEADER name list (resource 1)";
        return false;
    }
    std::vector<std::string> listed;
    if (!ParseNameList(list->second.data, list->second.size, &listed, error)) return false;

    std::vector<CatalogueEntry> read;
    for (const std::string& name : listed) {
        CatalogueEntry entry;
        entry.name = name;
        entry.function = nullptr;
        std::string upper = UpperCase(name);
        auto found = resources.find(upper);
        if (found == resources.end()) {
            *error = "the catalogue lists " + name + " but has no entry " + upper;
            return false;
        }
        std::string problem;
        if (!ParseCatalogueEntry(found->second.data, found->second.size, &entry, &problem)) {
            *error = "the catalogue entry " + upper + " " + problem;
            return false;
        }
        // A 16-bit library exports the upper-cased names.
        auto exported = names.find(name);
        if (exported == names.end()) exported = names.find(upper);
        if (exported == names.end()) {
            *error = "the catalogue lists " + name + " but the library does not export it";
            return false;
        }
        // A name can carry an ordinal that falls into a gap of the entry table or behind its last
        // bundle, so finding the name is not enough.
        if (!ordinals.count(exported->second)) {
            *error = "the export " + exported->first + " names ordinal " + std::to_string(exported->second) +
                     ", which the entry table does not define";
            return false;
        }
        read.push_back(entry);
    }
    *entries = read;
    return true;
}

}  // namespace host

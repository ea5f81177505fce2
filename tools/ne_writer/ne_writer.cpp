// The NE writer: see ne_writer.h for its inputs. The file it writes is a
// small DOS stub followed by the NE header and its tables (segment,
// resource, resident name, module reference, imported name, entry and
// non-resident name tables), then the code segment with its relocations,
// the data segment with its relocations and the resources, each starting on
// a 512-byte boundary (the module's alignment shift is 9).
#include "ne_writer.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <sstream>

namespace ne {
namespace {

// Segment and resource positions are stored as 16-bit counts of 512-byte units, not as byte
// offsets. The highest start that can be written is therefore 0xFFFF * 512 = 33553920, which
// WriteNe checks as it places the resources.
constexpr unsigned kAlignShift = 9;
constexpr uint32_t kAlign = 1u << kAlignShift;
constexpr uint16_t kRtVersion = 16;

// Little-endian: the bytes 34 12 read as 0x1234. There is no bounds check here, so a caller must
// know that at + 2 (for Get32, at + 4) lies within the vector.
uint16_t Get16(const Bytes& b, size_t at) { return static_cast<uint16_t>(b[at] | (b[at + 1] << 8)); }
uint32_t Get32(const Bytes& b, size_t at) {
    return static_cast<uint32_t>(Get16(b, at)) | (static_cast<uint32_t>(Get16(b, at + 2)) << 16);
}
// The Put functions append and keep just the low bits of v: Put16 of 0x12345 appends 45 23. A
// range check has to come before the call, as a value that is too large is cut without an error.
void Put8(Bytes& b, uint32_t v) { b.push_back(static_cast<uint8_t>(v)); }
void Put16(Bytes& b, uint32_t v) {
    Put8(b, v);
    Put8(b, v >> 8);
}
void Put32(Bytes& b, uint32_t v) {
    Put16(b, v);
    Put16(b, v >> 16);
}
// Overwrites bytes that exist already. WriteNe and the version conversion append zeros for a value
// not known yet and fill them in with this later.
void Set16(Bytes& b, size_t at, uint32_t v) {
    b[at] = static_cast<uint8_t>(v);
    b[at + 1] = static_cast<uint8_t>(v >> 8);
}
void Set32(Bytes& b, size_t at, uint32_t v) {
    Set16(b, at, v);
    Set16(b, at + 2, v >> 16);
}
// Alignment counts from the start of b, so b must itself begin at an aligned place. With a
// multiple of 512, a size of 513 grows to 1024, while 512 stays as it is.
void PadTo(Bytes& b, size_t multiple) {
    while (b.size() % multiple != 0) b.push_back(0);
}
// A length-prefixed name of the NE name tables.
bool PutName(Bytes& b, const std::string& name) {
    // The length is one byte, hence 255 at most. An empty name would write a length of 0, which is
    // the mark that ends a name table. On false nothing has been appended.
    if (name.empty() || name.size() > 255) return false;
    Put8(b, static_cast<uint32_t>(name.size()));
    b.insert(b.end(), name.begin(), name.end());
    return true;
}

// Reads the whole word as one number, decimal, hexadecimal after 0x or octal after a leading 0:
// "0x400" gives 1024 and "010" gives 8. Anything left over after the digits refuses the word. On
// false, value keeps what it had.
bool ParseNumber(const std::string& word, uint32_t limit, uint32_t& value) {
    if (word.empty() || word.size() > 10) return false;
    char* end = nullptr;
    unsigned long parsed = std::strtoul(word.c_str(), &end, 0);
    if (*end != '\0' || parsed > limit) return false;
    value = static_cast<uint32_t>(parsed);
    return true;
}

}  // namespace

// Reads one statement per line and stops at the first bad one, naming its line. A repeated name,
// kind, size, description or entry replaces the earlier one, while imports and exports add up. On
// false, definition may be partly filled.
bool ParseModuleSpec(const std::string& text, ModuleSpec& definition, std::string& error) {
    definition = ModuleSpec{};
    std::istringstream lines(text);
    std::string line;
    int number = 0;
    bool haveKind = false;
    while (std::getline(lines, line)) {
        ++number;
        std::string where = "line " + std::to_string(number) + ": ";
        // A '#' starts a comment wherever it stands, so a description text ends at it too.
        size_t hash = line.find('#');
        if (hash != std::string::npos) line.erase(hash);
        std::istringstream words(line);
        std::string keyword;
        if (!(words >> keyword)) continue;
        std::string rest;
        // The rest of the line stays in one piece because a description may hold spaces. For a
        // keyword alone the read fails and rest stays empty. Trimming the '\r' lets files with
        // CRLF line ends through.
        std::getline(words >> std::ws, rest);
        while (!rest.empty() && (rest.back() == ' ' || rest.back() == '\t' || rest.back() == '\r')) rest.pop_back();
        std::istringstream args(rest);
        uint32_t value = 0;
        if (keyword == "name") {
            // WriteNe ignores the result of PutName for the module name and the imports; it relies
            // on the limit of 1 to 8 characters kept here and in the import branch.
            if (rest.empty() || rest.size() > 8 || rest.find(' ') != std::string::npos) {
                error = where + "the module name must be one word of 1 to 8 characters";
                return false;
            }
            definition.name = rest;
        } else if (keyword == "kind") {
            if (rest == "library") {
                definition.kind = ModuleKind::kLibrary;
            } else if (rest == "program") {
                definition.kind = ModuleKind::kProgram;
            } else {
                error = where + "kind is library or program";
                return false;
            }
            haveKind = true;
        } else if (keyword == "description") {
            definition.description = rest;
        } else if (keyword == "heap" || keyword == "stack") {
            if (!ParseNumber(rest, 0xFFFF, value)) {
                error = where + keyword + " takes a size of at most 65535 bytes";
                return false;
            }
            (keyword == "heap" ? definition.heapSize : definition.stackSize) = static_cast<uint16_t>(value);
        } else if (keyword == "entry") {
            definition.entrySymbol = rest;
        } else if (keyword == "import") {
            // The order of the imports matters: a relocation names its module by its position in
            // this list, counted from 1.
            if (rest.empty() || rest.size() > 8 ||
                std::find(definition.imports.begin(), definition.imports.end(), rest) != definition.imports.end()) {
                error = where + "an import names a new module of 1 to 8 characters";
                return false;
            }
            definition.imports.push_back(rest);
        } else if (keyword == "export") {
            Export e;
            std::string ordinal, extra;
            // A fourth word makes the second read succeed and so refuses the line. Ordinal 0 is
            // refused because the entry table counts from 1. The length of the name is left to
            // WriteNe.
            if (!(args >> ordinal >> e.name >> e.symbol) || (args >> extra) || !ParseNumber(ordinal, 0xFFFF, value) ||
                value == 0) {
                error = where + "export takes an ordinal (1 to 65535), a name and a symbol";
                return false;
            }
            e.ordinal = static_cast<uint16_t>(value);
            // Unique ordinals are a precondition of the entry table in WriteNe. With ordinal 3
            // given twice, the second would be compared with next = 4, and the unsigned gap 3 - 4
            // would become 4294967295.
            for (const Export& other : definition.exports) {
                if (other.ordinal == e.ordinal || other.name == e.name) {
                    error = where + "export " + e.name + " repeats an ordinal or a name";
                    return false;
                }
            }
            definition.exports.push_back(e);
        } else {
            error = where + "unknown statement " + keyword;
            return false;
        }
    }
    if (definition.name.empty() || !haveKind || definition.entrySymbol.empty()) {
        error = "the description needs name, kind and entry";
        return false;
    }
    return true;
}

// Finds sections by name, not through the program headers, and fills the image in steps: code and
// data, the size in memory, the fixups from .nefix, then the symbols. On false, image may be
// partly filled.
bool ReadElfImage(const Bytes& file, Image& image, std::string& error) {
    image = Image{};
    // 52 bytes is the size of the 32-bit ELF header, so the header fields read below lie in the
    // file. The magic is two literals because 'E' is a hex digit: in one literal the escape \x7f
    // would take it in.
    if (file.size() < 52 ||
        std::memcmp(file.data(),
                    "\x7f"
                    "ELF",
                    4) != 0 ||
        file[4] != 1 || file[5] != 1 || Get16(file, 18) != 3) {
        error = "not a 32-bit little-endian x86 ELF file";
        return false;
    }
    uint32_t shoff = Get32(file, 32);
    uint16_t shentsize = Get16(file, 46), shnum = Get16(file, 48), shstrndx = Get16(file, 50);
    // Comparing shoff first keeps the subtraction from wrapping. In a file of 1000 bytes with the
    // table at 900 there is room for 100 / 40 = 2 headers. The test of shstrndx also refuses an
    // empty table.
    if (shentsize != 40 || shstrndx >= shnum || shoff > file.size() || shnum > (file.size() - shoff) / 40) {
        error = "the ELF section table is damaged";
        return false;
    }
    struct Section {
        std::string name;
        uint32_t type, addr, offset, size, link;
    };
    std::vector<Section> sections(shnum);
    // Written as a subtraction because offset + size can wrap in 32 bits: 0xFFFFFFF0 + 0x20 would
    // give 0x10 and pass.
    auto inFile = [&](uint32_t offset, uint32_t size) { return offset <= file.size() && size <= file.size() - offset; };
    for (uint16_t i = 0; i < shnum; ++i) {
        size_t at = shoff + 40u * i;
        sections[i] = Section{"",
                              Get32(file, at + 4),
                              Get32(file, at + 12),
                              Get32(file, at + 16),
                              Get32(file, at + 20),
                              Get32(file, at + 24)};
        // The name field holds the offset of the name as decimal text for now, since the table of
        // names can be found once the headers have been read.
        sections[i].name = std::to_string(Get32(file, at));  // resolved below
    }
    const Section& names = sections[shstrndx];
    if (!inFile(names.offset, names.size)) {
        error = "the ELF section names are damaged";
        return false;
    }
    // The caller must have checked with inFile that the table lies in the file. The search for the
    // NUL stays inside the table: with a size of 10 and an index of 7 there are 3 bytes of room,
    // and a length of 3 means that no NUL was found.
    auto stringAt = [&](const Section& table, uint32_t index, std::string& out) {
        if (index >= table.size) return false;
        const char* start = reinterpret_cast<const char*>(file.data()) + table.offset + index;
        size_t room = table.size - index;
        size_t length = strnlen(start, room);
        if (length == room) return false;
        out.assign(start, length);
        return true;
    };
    for (Section& s : sections) {
        // The argument is converted to a number before the call, so writing the result into the
        // same s.name does no harm to the index.
        if (!stringAt(names, static_cast<uint32_t>(std::stoul(s.name)), s.name)) {
            error = "an ELF section name is damaged";
            return false;
        }
    }
    // Gives the first section of that name, or null. The pointers lead into sections, which keeps
    // its size from here on; the symbol loop compares them to tell which segment a symbol is in.
    auto find = [&](const char* name) -> const Section* {
        for (const Section& s : sections)
            if (s.name == name) return &s;
        return nullptr;
    };
    const Section* text = find(".text16");
    const Section* data = find(".data16");
    const Section* bss = find(".bss16");
    const Section* fix = find(".nefix");
    // Symbol values and fixup offsets are used as offsets in their segment without any rebasing,
    // which holds just while both sections start at address 0.
    if (!text || !data || text->addr != 0 || data->addr != 0) {
        error = "the ELF file needs sections .text16 and .data16, both at address 0";
        return false;
    }
    // A NOBITS section has a size but no bytes in the file, so its contents are made of zeros and
    // its file offset is not looked at.
    auto contents = [&](const Section& s, Bytes& out) {
        if (s.type == 8) {  // SHT_NOBITS
            out.assign(s.size, 0);
            return true;
        }
        if (!inFile(s.offset, s.size)) return false;
        out.assign(file.begin() + s.offset, file.begin() + s.offset + s.size);
        return true;
    };
    if (!contents(*text, image.code) || !contents(*data, image.data)) {
        error = "an ELF section lies outside the file";
        return false;
    }
    // dataSize is the size in memory, image.data the bytes that are stored. With 100 bytes of
    // .data16 and 50 bytes of .bss16 at address 112, the gap of 12 is accepted and dataSize
    // becomes 162, while 100 bytes go into the file.
    image.dataSize = data->size;
    if (bss && bss->size != 0) {
        // The first test keeps the subtraction from wrapping; the second leaves room for alignment
        // between the sections. An empty .bss16 is not checked, wherever it is.
        if (bss->addr < data->size || bss->addr - data->size > 16) {
            error = ".bss16 must follow .data16 directly";
            return false;
        }
        image.dataSize = bss->addr + bss->size;
    }
    // The segment table has 16 bits for a size, so 65536 would be stored as 0.
    if (image.code.size() > 0xFFFF || image.dataSize > 0xFFFF) {
        error = "a segment is larger than 65535 bytes";
        return false;
    }
    // The section is optional. In a record, byte 0 is the segment, byte 1 the kind, bytes 2 and 3
    // the offset, 4 and 5 the ordinal, and 8 to 15 the module. A name of eight characters has no
    // NUL, hence the bounded length. Segment and kind are taken as they are; WriteNe refuses
    // unknown ones.
    if (fix) {
        Bytes records;
        if (!contents(*fix, records) || records.size() % 16 != 0) {
            error = "the .nefix section is not a list of 16-byte records";
            return false;
        }
        for (size_t at = 0; at < records.size(); at += 16) {
            Fixup f;
            f.segment = records[at];
            f.kind = static_cast<FixupKind>(records[at + 1]);
            f.offset = Get16(records, at + 2);
            f.ordinal = Get16(records, at + 4);
            const char* name = reinterpret_cast<const char*>(records.data() + at + 8);
            f.module.assign(name, strnlen(name, 8));
            image.fixups.push_back(f);
        }
    }
    // The link field of a symbol table is the section index of its strings. A symbol whose name is
    // empty or cannot be read is skipped, not an error. A file without symbols passes here and
    // fails in WriteNe, at the entry symbol.
    for (const Section& table : sections) {
        if (table.type != 2 || table.link >= shnum) continue;  // SHT_SYMTAB
        const Section& strings = sections[table.link];
        if (!inFile(table.offset, table.size) || !inFile(strings.offset, strings.size)) {
            error = "the ELF symbol table lies outside the file";
            return false;
        }
        for (uint32_t at = table.offset; at + 16 <= table.offset + table.size; at += 16) {
            Symbol symbol;
            uint16_t shndx = Get16(file, at + 14);
            if (!stringAt(strings, Get32(file, at), symbol.name) || symbol.name.empty()) continue;
            symbol.value = Get32(file, at + 4);
            // Special indexes, such as the one for absolute symbols, lie outside the section table
            // and must not be used to index it. Symbols of .bss16 count as segment 2, since their
            // addresses continue those of .data16.
            if (shndx < shnum) {
                const Section* in = &sections[shndx];
                symbol.segment = in == text ? 1 : (in == data || in == bss) ? 2 : 0;
            }
            image.symbols.push_back(symbol);
        }
    }
    return true;
}

// Walks the entries of a 32-bit resource file: data size, header size, type, name, the rest of the
// header, then the data. headerSize leads past the header fields that are not read, the language
// among them. Fewer than 8 bytes at the end are ignored.
bool ReadResFile(const Bytes& file, std::vector<Resource>& resources, std::string& error) {
    resources.clear();
    size_t at = 0;
    // A type or a name: 0xFFFF and a word, or a NUL-terminated wide string.
    auto readId = [&](size_t& pos, size_t end, uint16_t& id, std::string& text) {
        // A number sets id and leaves text alone; a string does the opposite. WriteNe tells them
        // apart by an id of 0. The limit is the end of the header, so that an unended string
        // cannot run on into the data.
        if (pos + 2 > end) return false;
        if (Get16(file, pos) == 0xFFFF) {
            if (pos + 4 > end) return false;
            id = Get16(file, pos + 2);
            pos += 4;
            return true;
        }
        for (;;) {
            if (pos + 2 > end) return false;
            uint16_t c = Get16(file, pos);
            pos += 2;
            if (c == 0) return !text.empty();
            if (c > 0x7F) return false;
            text.push_back(static_cast<char>(c));
        }
    };
    for (int count = 0; at + 8 <= file.size(); ++count) {
        if (count > 10000) {
            error = "too many resources";
            return false;
        }
        uint32_t dataSize = Get32(file, at), headerSize = Get32(file, at + 4);
        // The order of the tests matters: headerSize is known to fit before it is subtracted to
        // find the room for the data.
        if (headerSize < 24 || headerSize > file.size() - at || dataSize > file.size() - at - headerSize) {
            error = "the resource file is damaged";
            return false;
        }
        Resource r;
        size_t pos = at + 8, headerEnd = at + headerSize;
        if (!readId(pos, headerEnd, r.typeId, r.typeName) || !readId(pos, headerEnd, r.nameId, r.nameText)) {
            error = "a resource's type or name is damaged";
            return false;
        }
        size_t dataAt = at + headerSize;
        // An empty entry of type 0 is the marker that opens a 32-bit resource file, not a
        // resource.
        if (dataSize != 0 || r.typeId != 0) {
            r.data.assign(file.begin() + dataAt, file.begin() + dataAt + dataSize);
            resources.push_back(std::move(r));
        }
        at = dataAt + dataSize;
        // Entries start on four bytes: a header of 32 and data of 10 end at 42, and the next entry
        // is at 44. After the last one this may step past the end of the file, which the loop
        // condition catches.
        at = (at + 3) & ~size_t{3};
    }
    return true;
}

namespace {

// One node of a 32-bit version resource at [at, at + wLength), rewritten
// into out in the 16-bit layout; alignment is relative to the resource.
bool ConvertVersionNode(const Bytes& in, size_t at, size_t limit, Bytes& out, int depth) {
    // The depth limit bounds the recursion on damaged input. The wide header has three words
    // (length, value length, type); the narrow one has two, without the type.
    if (depth > 8 || at + 6 > limit) return false;
    uint16_t length = Get16(in, at), valueLength = Get16(in, at + 2), type = Get16(in, at + 4);
    size_t end = at + length;
    // The limit of a child is the end of its parent, so a nested node cannot claim bytes beyond
    // the node that holds it.
    if (length < 6 || end > limit) return false;
    size_t pos = at + 6;
    std::string key;
    for (;;) {
        if (pos + 2 > end) return false;
        uint16_t c = Get16(in, pos);
        pos += 2;
        if (c == 0) break;
        // One byte is kept for a character, with its code unchanged: 0xE9 stays 0xE9, and a code
        // above 0xFF has no byte to go to.
        if (c > 0xFF) return false;
        key.push_back(static_cast<char>(c));
    }
    pos = (pos + 3) & ~size_t{3};
    // Both lengths are written as 0 and set at the end, when the value and the children are in
    // place. The padding counts from the start of out, which is the start of the resource because
    // ConvertVersionResource clears it first.
    size_t start = out.size();
    Put16(out, 0);
    Put16(out, 0);
    out.insert(out.end(), key.begin(), key.end());
    Put8(out, 0);
    PadTo(out, 4);
    uint16_t narrowValueLength = 0;
    if (valueLength != 0) {
        // The value length of a text counts 16-bit characters in the wide layout and bytes in the
        // narrow one. For "1.0" with its NUL it is 4 in both, but 8 bytes are passed in the input
        // and 4 written. The step uses the declared length, even when the text ended sooner at a
        // NUL.
        if (type == 1) {
            std::string text;
            for (size_t p = pos; p + 2 <= end; p += 2) {
                uint16_t c = Get16(in, p);
                if (c == 0) break;
                if (c > 0xFF) return false;
                text.push_back(static_cast<char>(c));
            }
            out.insert(out.end(), text.begin(), text.end());
            Put8(out, 0);
            narrowValueLength = static_cast<uint16_t>(text.size() + 1);
            pos += 2u * valueLength;
        } else {
            // A binary value is counted in bytes in both layouts and is copied unchanged.
            if (pos + valueLength > end) return false;
            out.insert(out.end(), in.begin() + pos, in.begin() + pos + valueLength);
            narrowValueLength = valueLength;
            pos += valueLength;
        }
    }
    pos = (pos + 3) & ~size_t{3};
    // What is left of the node after its value is children. Aligning pos may carry it past end,
    // and then there are none.
    for (int children = 0; pos < end; ++children) {
        if (children > 1000) return false;
        PadTo(out, 4);
        uint16_t childLength = Get16(in, pos);
        if (!ConvertVersionNode(in, pos, end, out, depth + 1)) return false;
        // A child's length leaves out the padding behind it: a child at 64 of length 46 ends at
        // 110, and the next is at 112. A converted child has a length of at least 6, so the loop
        // moves on.
        pos = (pos + childLength + 3) & ~size_t{3};
    }
    Set16(out, start, static_cast<uint32_t>(out.size() - start));
    Set16(out, start + 2, narrowValueLength);
    return true;
}

}  // namespace

// Converts the one root node; bytes beyond its length are ignored. On false, narrow may hold a
// part of the result.
bool ConvertVersionResource(const Bytes& wide, Bytes& narrow, std::string& error) {
    narrow.clear();
    if (!ConvertVersionNode(wide, 0, wide.size(), narrow, 0)) {
        error = "the version resource is damaged or has characters above 0xFF";
        return false;
    }
    return true;
}

// Builds the parts before the file: segments with fixups, resources by type, then the tables in
// one buffer. Positions in the file are not known yet, so their places hold zeros until the data
// has been laid out. On false, out may be partly written and must not be used.
bool WriteNe(const ModuleSpec& definition, const Image& image, const std::vector<Resource>& resources, Bytes& out,
             std::string& error) {
    out.clear();
    bool library = definition.kind == ModuleKind::kLibrary;
    // Takes the first symbol that matches in name and segment and fits 16 bits. It sets the error
    // itself, so the callers just return false.
    auto findSymbol = [&](const std::string& name, uint8_t segment, uint16_t& offset) {
        for (const Symbol& s : image.symbols) {
            if (s.name == name && s.segment == segment && s.value <= 0xFFFF) {
                offset = static_cast<uint16_t>(s.value);
                return true;
            }
        }
        error = "no symbol " + name + " in the " + (segment == 1 ? "code" : "data") + " segment";
        return false;
    };
    uint16_t entryOffset = 0;
    if (!findSymbol(definition.entrySymbol, 1, entryOffset)) return false;
    std::vector<Export> exports = definition.exports;
    // The entry table is ordered by ordinal. exportOffsets is filled from the sorted copy, so that
    // the same index serves both.
    std::sort(exports.begin(), exports.end(), [](const Export& a, const Export& b) { return a.ordinal < b.ordinal; });
    std::vector<uint16_t> exportOffsets;
    for (const Export& e : exports) {
        uint16_t offset = 0;
        if (!findSymbol(e.symbol, 1, offset)) return false;
        exportOffsets.push_back(offset);
    }

    // The two segments with their fixups applied (chain ends written) and
    // their relocation records.
    Bytes segmentBytes[2] = {image.code, image.data};
    Bytes relocations[2];
    uint16_t relocationCount[2] = {0, 0};
    for (const Fixup& f : image.fixups) {
        if (f.segment != 1 && f.segment != 2) {
            error = "a fixup names segment " + std::to_string(f.segment);
            return false;
        }
        Bytes& bytes = segmentBytes[f.segment - 1];
        // A far address takes four bytes, offset and selector; a selector takes two. The check is
        // against the stored bytes, so a fixup cannot lie in the zero-filled part after the data.
        size_t width = f.kind == FixupKind::kImportFarAddress ? 4 : 2;
        if (f.offset + width > bytes.size()) {
            error = "a fixup at " + std::to_string(f.offset) + " lies outside its segment";
            return false;
        }
        // The list belongs to the segment that holds the place to patch, not to the target. Either
        // form of record comes to 8 bytes. Since the chain ends at once with 0xFFFF, a record
        // patches one place.
        Bytes& r = relocations[f.segment - 1];
        switch (f.kind) {
        case FixupKind::kImportFarAddress: {
            auto module = std::find(definition.imports.begin(), definition.imports.end(), f.module);
            if (module == definition.imports.end()) {
                error = "a fixup imports from " + f.module + ", which the description does not import";
                return false;
            }
            Put8(r, 3);  // source: far address
            Put8(r, 1);  // target: imported ordinal
            Put16(r, f.offset);
            // With the imports KERNEL, USER and GDI, a fixup from USER gets module number 2.
            Put16(r, static_cast<uint32_t>(module - definition.imports.begin() + 1));
            Put16(r, f.ordinal);
            Set32(bytes, f.offset, 0xFFFF);  // end of the chain; selector 0
            break;
        }
        case FixupKind::kDataSelector:
        case FixupKind::kCodeSelector:
            Put8(r, 2);  // source: selector
            Put8(r, 0);  // target: internal reference
            Put16(r, f.offset);
            Put8(r, f.kind == FixupKind::kDataSelector ? 2 : 1);
            Put8(r, 0);
            Put16(r, 0);
            Set16(bytes, f.offset, 0xFFFF);
            break;
        default: error = "a fixup has unknown kind " + std::to_string(static_cast<int>(f.kind)); return false;
        }
        ++relocationCount[f.segment - 1];
    }

    // Resources, grouped by type in the order of first appearance; the
    // version record is rewritten in its 16-bit layout.
    struct Entry {
        // Points into the caller's list, which must stay unchanged until the function ends. data
        // is a copy, because a version record is replaced by its converted form.
        const Resource* resource;
        Bytes data;
    };
    std::vector<std::pair<std::string, std::vector<Entry>>> types;
    for (const Resource& r : resources) {
        std::string key = r.typeId ? "#" + std::to_string(r.typeId) : r.typeName;
        auto type = std::find_if(types.begin(), types.end(), [&](const auto& t) { return t.first == key; });
        if (type == types.end()) {
            types.push_back({key, {}});
            // Adding to the vector makes the iterator invalid, so it is taken again.
            type = types.end() - 1;
        }
        Entry entry{&r, r.data};
        // The conversion has to come before the resource table is built, as the table stores the
        // size of the converted data.
        if (r.typeId == kRtVersion && !ConvertVersionResource(r.data, entry.data, error)) return false;
        type->second.push_back(std::move(entry));
    }

    // The tables after the NE header, built with offsets relative to it.
    const uint32_t neAt = 0x80;
    Bytes table;  // everything from the NE header on, up to the non-resident names
    table.resize(0x40, 0);
    const uint16_t segmentTableAt = 0x40;
    table.resize(table.size() + 16, 0);  // two segment entries, filled in later

    const uint32_t resourceTableAt = static_cast<uint32_t>(table.size());
    // The slots are in the order of types and of the entries in them. The loop that writes the
    // data must walk in the same order, since it takes the slots one after another.
    std::vector<size_t> resourceOffsetSlots;  // where each resource's rnOffset goes
    {
        Bytes names;  // strings after the table, offsets relative to its start
        // The strings follow the finished table, so a name is noted here with the place of its
        // offset. The high bit tells the forms apart: type number 16 is stored as 0x8010, and a
        // word without that bit is the offset of a string.
        std::vector<std::pair<size_t, std::string>> namePatches;
        Put16(table, kAlignShift);
        for (auto& type : types) {
            const Resource& first = *type.second.front().resource;
            if (first.typeId) {
                Put16(table, 0x8000u | first.typeId);
            } else {
                namePatches.push_back({table.size(), first.typeName});
                Put16(table, 0);
            }
            Put16(table, static_cast<uint32_t>(type.second.size()));
            Put32(table, 0);
            for (Entry& entry : type.second) {
                resourceOffsetSlots.push_back(table.size());
                Put16(table, 0);
                // The length is in units of 512 bytes, rounded up: 1000 bytes give (1000 + 511) >>
                // 9 = 2.
                Put16(table, static_cast<uint32_t>((entry.data.size() + kAlign - 1) >> kAlignShift));
                Put16(table, 0x0030);  // moveable, pure
                if (entry.resource->nameId) {
                    Put16(table, 0x8000u | entry.resource->nameId);
                } else {
                    namePatches.push_back({table.size(), entry.resource->nameText});
                    Put16(table, 0);
                }
                Put32(table, 0);
            }
        }
        Put16(table, 0);
        for (auto& patch : namePatches) {
            // Must come before PutName, while the size of the table is still the place where the
            // string's length byte will go.
            Set16(table, patch.first, static_cast<uint32_t>(table.size() - resourceTableAt));
            if (!PutName(table, patch.second)) {
                error = "a resource name is empty or too long";
                return false;
            }
        }
        Put8(table, 0);
    }

    const uint32_t residentAt = static_cast<uint32_t>(table.size());
    // The first resident name is the module's own, with ordinal 0; the exports follow with theirs.
    PutName(table, definition.name);
    Put16(table, 0);
    for (const Export& e : exports) {
        if (!PutName(table, e.name)) {
            error = "an export name is empty or too long";
            return false;
        }
        Put16(table, e.ordinal);
    }
    Put8(table, 0);

    const uint32_t moduleRefAt = static_cast<uint32_t>(table.size());
    Bytes importedNames;
    // A leading empty name keeps offset 0 free. KERNEL is then at offset 1 and takes 7 bytes, so
    // the next module is at 8.
    Put8(importedNames, 0);
    for (const std::string& module : definition.imports) {
        Put16(table, static_cast<uint32_t>(importedNames.size()));
        PutName(importedNames, module);
    }
    const uint32_t importedAt = static_cast<uint32_t>(table.size());
    table.insert(table.end(), importedNames.begin(), importedNames.end());

    // The entry table: bundles of moveable entries in the code segment, with
    // empty bundles for unused ordinals.
    const uint32_t entryAt = static_cast<uint32_t>(table.size());
    uint16_t moveableCount = 0;
    {
        size_t i = 0;
        // next is the ordinal that the next entry written will have. Ordinals 1, 2 and 5 give a
        // bundle of two, an empty bundle for the two unused ordinals and a bundle of one.
        uint32_t next = 1;
        while (i < exports.size()) {
            uint32_t gap = exports[i].ordinal - next;
            while (gap > 0) {
                // A bundle's count is one byte: a gap of 300 becomes empty bundles of 255 and 45.
                // An empty bundle is its count and a 0, with no entries behind it.
                uint32_t run = std::min<uint32_t>(gap, 255);
                Put8(table, run);
                Put8(table, 0);
                gap -= run;
                next += run;
            }
            size_t runEnd = i;
            // next does not change during this search, so an ordinal is compared with next plus
            // its distance from i. After the gap is filled the first one matches, and a bundle
            // holds at least one entry.
            while (runEnd < exports.size() && runEnd - i < 255 && exports[runEnd].ordinal == next + (runEnd - i))
                ++runEnd;
            // The header of the bundle: the count, and 0xFF for moveable entries. An entry is six
            // bytes: flags, the two bytes of INT 3Fh, the segment number 1 and the offset.
            Put8(table, static_cast<uint32_t>(runEnd - i));
            Put8(table, 0xFF);
            for (; i < runEnd; ++i) {
                Put8(table, library ? 0x03 : 0x01);  // exported; shared data segment
                Put8(table, 0xCD);                   // INT 3Fh
                Put8(table, 0x3F);
                Put8(table, 1);
                Put16(table, exportOffsets[i]);
                ++moveableCount;
                ++next;
            }
        }
        Put8(table, 0);
    }
    const uint32_t entryLength = static_cast<uint32_t>(table.size()) - entryAt;

    const uint32_t nonResidentAt = static_cast<uint32_t>(table.size());
    // The first non-resident name is the description; without one, the module name stands in,
    // because an empty name would end the table.
    if (!PutName(table, definition.description.empty() ? definition.name : definition.description)) {
        error = "the description is longer than 255 characters";
        return false;
    }
    Put16(table, 0);
    Put8(table, 0);
    const uint32_t nonResidentLength = static_cast<uint32_t>(table.size()) - nonResidentAt;

    // The DOS stub and its header.
    out.assign(neAt, 0);
    static const uint8_t kStub[] = {0x0E, 0x1F, 0xBA, 0x0E, 0x00, 0xB4, 0x09, 0xCD, 0x21, 0xB8, 0x01, 0x4C, 0xCD, 0x21};
    static const char kStubText[] = "This program needs Windows.\r\n$";
    out[0] = 'M';
    out[1] = 'Z';
    // The DOS header describes the stub alone: one page with 0x80 bytes used. Its code starts
    // after 4 paragraphs, at 0x40.
    Set16(out, 2, neAt);       // bytes in the last page
    Set16(out, 4, 1);          // pages
    Set16(out, 8, 4);          // header paragraphs
    Set16(out, 0x0C, 0xFFFF);  // maximum allocation
    Set16(out, 0x10, 0xB8);    // SP
    Set16(out, 0x18, 0x40);    // relocation table at 0x40: a new executable
    Set32(out, 0x3C, neAt);
    // Code and text are 14 + 30 bytes and end at 108, before the NE header at 128. A longer text
    // has to stay within that space. The terminating NUL of the literal is left out.
    std::memcpy(out.data() + 0x40, kStub, sizeof kStub);
    std::memcpy(out.data() + 0x40 + sizeof kStub, kStubText, sizeof kStubText - 1);
    // The tables are copied here, so later changes have to go to out at neAt plus the offset;
    // changing table would have no effect.
    out.insert(out.end(), table.begin(), table.end());

    // Segment data with relocations, then the resources, each aligned.
    uint16_t segmentOffsets[2];
    for (int s = 0; s < 2; ++s) {
        PadTo(out, kAlign);
        segmentOffsets[s] = static_cast<uint16_t>(out.size() >> kAlignShift);
        out.insert(out.end(), segmentBytes[s].begin(), segmentBytes[s].end());
        // The count and the records follow the segment's bytes directly, without padding, since
        // the loader looks for them there. A segment without records gets no count, and the flag
        // 0x0100 in its table entry must agree with that.
        if (relocationCount[s]) {
            Put16(out, relocationCount[s]);
            out.insert(out.end(), relocations[s].begin(), relocations[s].end());
        }
    }
    size_t slot = 0;
    for (auto& type : types) {
        for (Entry& entry : type.second) {
            PadTo(out, kAlign);
            // Checked after the padding, on the position that is about to be stored in 16 bits.
            if (out.size() >> kAlignShift > 0xFFFF) {
                error = "the module is too large";
                return false;
            }
            Set16(out, neAt + resourceOffsetSlots[slot++], static_cast<uint32_t>(out.size() >> kAlignShift));
            out.insert(out.end(), entry.data.begin(), entry.data.end());
        }
    }
    PadTo(out, kAlign);

    // The segment table.
    for (int s = 0; s < 2; ++s) {
        size_t at = neAt + segmentTableAt + 8u * s;
        uint32_t flags = s == 0 ? 0x0070 : 0x0051;  // code: moveable, pure, preload; data: moveable, preload
        if (relocationCount[s]) flags |= 0x0100;
        // The minimum allocation of the data segment includes .bss16, which is not stored: with
        // the file length below it, the loader has to provide the rest.
        uint32_t minimum = s == 0 ? static_cast<uint32_t>(segmentBytes[0].size()) : image.dataSize;
        Set16(out, at, segmentOffsets[s]);
        Set16(out, at + 2, static_cast<uint32_t>(segmentBytes[s].size()));
        Set16(out, at + 4, flags);
        Set16(out, at + 6, minimum);
    }

    // The NE header.
    uint8_t* h = out.data() + neAt;
    // h stays valid because nothing is appended to out from here on; Set16 and Set32 change bytes
    // in place.
    h[0] = 'N';
    h[1] = 'E';
    h[2] = 5;  // linker version
    h[3] = 10;
    Set16(out, neAt + 0x04, entryAt);
    Set16(out, neAt + 0x06, entryLength);
    Set16(out, neAt + 0x0C,
          library ? 0x8009 : 0x030A);  // library, single data, protected mode / program, multiple data
    Set16(out, neAt + 0x0E, 2);        // automatic data segment
    Set16(out, neAt + 0x10, definition.heapSize);
    // A library runs on its caller's stack, so a stack size in its description is not used, and
    // its stack segment below is 0.
    Set16(out, neAt + 0x12, library ? 0 : definition.stackSize);
    Set16(out, neAt + 0x14, entryOffset);
    Set16(out, neAt + 0x16, 1);
    Set16(out, neAt + 0x18, 0);
    Set16(out, neAt + 0x1A, library ? 0 : 2);
    Set16(out, neAt + 0x1C, 2);
    Set16(out, neAt + 0x1E, static_cast<uint32_t>(definition.imports.size()));
    Set16(out, neAt + 0x20, nonResidentLength);
    Set16(out, neAt + 0x22, segmentTableAt);
    Set16(out, neAt + 0x24, resourceTableAt);
    Set16(out, neAt + 0x26, residentAt);
    Set16(out, neAt + 0x28, moduleRefAt);
    Set16(out, neAt + 0x2A, importedAt);
    // Unlike the table offsets above, this one counts from the start of the file, hence the added
    // neAt.
    Set32(out, neAt + 0x2C, neAt + nonResidentAt);
    Set16(out, neAt + 0x30, moveableCount);
    Set16(out, neAt + 0x32, kAlignShift);
    Set16(out, neAt + 0x34, 0);
    h[0x36] = 2;  // Windows
    Set16(out, neAt + 0x3E, 0x030A);
    return true;
}

}  // namespace ne

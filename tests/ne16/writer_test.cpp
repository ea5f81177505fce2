// The NE writer against an independent reader of the NE format: the tables
// a Windows loader walks (entry table, names, module references,
// relocations, resources) must say what the module description and the
// image say, and bad input must be refused with a message.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "ne_writer.h"

namespace {

using ne::Bytes;

uint16_t Word(const Bytes& b, size_t at) { return static_cast<uint16_t>(b.at(at) | (b.at(at + 1) << 8)); }
uint32_t Dword(const Bytes& b, size_t at) { return Word(b, at) | (static_cast<uint32_t>(Word(b, at + 2)) << 16); }

// What a loader reads from an NE file, decoded without the writer's code.
struct NeFile {
    uint32_t at = 0;  // the NE header
    uint16_t flags = 0, autoData = 0, heap = 0, stack = 0, alignShift = 0;
    uint32_t csip = 0, sssp = 0;
    std::map<uint16_t, std::pair<uint8_t, uint16_t>> entries;  // ordinal: segment, offset
    std::map<std::string, uint16_t> residentNames;
    std::string moduleName, description;
    std::vector<std::string> modules;
    struct Segment {
        uint32_t fileOffset, fileLength, flags, minimum;
        Bytes bytes;
        std::vector<std::vector<uint8_t>> relocations;
    };
    std::vector<Segment> segments;
    struct Resource {
        std::string type, name;
        uint32_t offset, length;
    };
    std::vector<Resource> resources;
};

std::string NameAt(const Bytes& b, size_t at) { return std::string(b.begin() + at + 1, b.begin() + at + 1 + b.at(at)); }

NeFile Read(const Bytes& file) {
    NeFile ne;
    EXPECT_EQ(Word(file, 0), 0x5A4D);
    EXPECT_GE(Word(file, 0x18), 0x40);
    ne.at = Dword(file, 0x3C);
    const uint32_t h = ne.at;
    EXPECT_EQ(file.at(h), 'N');
    EXPECT_EQ(file.at(h + 1), 'E');
    ne.flags = Word(file, h + 0x0C);
    ne.autoData = Word(file, h + 0x0E);
    ne.heap = Word(file, h + 0x10);
    ne.stack = Word(file, h + 0x12);
    ne.csip = Dword(file, h + 0x14);
    ne.sssp = Dword(file, h + 0x18);
    ne.alignShift = Word(file, h + 0x32);
    EXPECT_EQ(file.at(h + 0x36), 2);  // Windows

    uint16_t segmentCount = Word(file, h + 0x1C);
    for (uint16_t s = 0; s < segmentCount; ++s) {
        size_t e = h + Word(file, h + 0x22) + 8u * s;
        NeFile::Segment segment{static_cast<uint32_t>(Word(file, e)) << ne.alignShift,
                                Word(file, e + 2),
                                Word(file, e + 4),
                                Word(file, e + 6),
                                {},
                                {}};
        segment.bytes.assign(file.begin() + segment.fileOffset, file.begin() + segment.fileOffset + segment.fileLength);
        if (segment.flags & 0x0100) {
            size_t r = segment.fileOffset + segment.fileLength;
            uint16_t count = Word(file, r);
            for (uint16_t i = 0; i < count; ++i)
                segment.relocations.emplace_back(file.begin() + r + 2 + 8 * i, file.begin() + r + 10 + 8 * i);
        }
        ne.segments.push_back(segment);
    }

    size_t at = h + Word(file, h + 0x26);
    ne.moduleName = NameAt(file, at);
    at += 1 + file.at(at) + 2;
    while (file.at(at) != 0) {
        ne.residentNames[NameAt(file, at)] = Word(file, at + 1 + file.at(at));
        at += 1 + file.at(at) + 2;
    }
    ne.description = NameAt(file, Dword(file, h + 0x2C));

    for (uint16_t m = 0; m < Word(file, h + 0x1E); ++m)
        ne.modules.push_back(NameAt(file, h + Word(file, h + 0x2A) + Word(file, h + Word(file, h + 0x28) + 2 * m)));

    at = h + Word(file, h + 0x04);
    uint16_t ordinal = 1;
    for (int bundles = 0; file.at(at) != 0 && bundles < 100; ++bundles) {
        uint8_t count = file.at(at), segment = file.at(at + 1);
        at += 2;
        for (uint8_t i = 0; i < count; ++i, ++ordinal) {
            if (segment == 0) continue;
            if (segment == 0xFF) {
                EXPECT_EQ(file.at(at + 1), 0xCD);
                EXPECT_EQ(file.at(at + 2), 0x3F);
                ne.entries[ordinal] = {file.at(at + 3), Word(file, at + 4)};
                at += 6;
            } else {
                ne.entries[ordinal] = {segment, Word(file, at + 1)};
                at += 3;
            }
        }
    }

    size_t table = h + Word(file, h + 0x24);
    uint16_t shift = Word(file, table);
    auto idOrName = [&](uint16_t value) {
        return (value & 0x8000) ? "#" + std::to_string(value & 0x7FFF) : NameAt(file, table + value);
    };
    at = table + 2;
    for (int types = 0; Word(file, at) != 0 && types < 100; ++types) {
        std::string type = idOrName(Word(file, at));
        uint16_t count = Word(file, at + 2);
        at += 8;
        for (uint16_t i = 0; i < count; ++i, at += 12)
            ne.resources.push_back({type, idOrName(Word(file, at + 6)), static_cast<uint32_t>(Word(file, at)) << shift,
                                    static_cast<uint32_t>(Word(file, at + 2)) << shift});
    }
    return ne;
}

// A library image: 64 bytes of code, 32 of data and 4,096 more zero-filled.
ne::Image LibraryImage() {
    ne::Image image;
    image.code.assign(64, 0x90);
    image.data.assign(32, 0x11);
    image.dataSize = 32 + 4096;
    image.symbols = {{"Entry", 1, 0},  {"Wep", 1, 4},      {"Open", 1, 8},
                     {"Close", 1, 12}, {"Execute", 1, 16}, {"Table", 2, 20}};
    image.fixups = {{1, ne::FixupKind::kImportFarAddress, 30, 15, "KERNEL"},
                    {1, ne::FixupKind::kImportFarAddress, 40, 11, "ODBC"},
                    {1, ne::FixupKind::kDataSelector, 50, 0, ""},
                    {2, ne::FixupKind::kCodeSelector, 4, 0, ""}};
    return image;
}

const char kLibrarySpec[] =
    "# a library\n"
    "name SQLGATE\n"
    "kind library\n"
    "description Gateway library\n"
    "heap 8192\n"
    "entry Entry\n"
    "import KERNEL\n"
    "import USER\n"
    "import ODBC\n"
    "export 1 WEP Wep\n"
    "export 5 ODBCEXECUTE Execute\n"
    "export 3 ODBCOPEN Open\n"
    "export 4 ODBCCLOSE Close\n";

Bytes Write(const std::string& descriptionText, const ne::Image& image,
            const std::vector<ne::Resource>& resources = {}) {
    ne::ModuleSpec description;
    std::string error;
    EXPECT_TRUE(ne::ParseModuleSpec(descriptionText, description, error)) << error;
    Bytes out;
    EXPECT_TRUE(ne::WriteNe(description, image, resources, out, error)) << error;
    return out;
}

TEST(NeWriterTest, LibraryTablesSayWhatTheDescriptionSays) {
    NeFile ne = Read(Write(kLibrarySpec, LibraryImage()));
    EXPECT_EQ(ne.flags & 0x8003, 0x8001);  // library with one shared data segment
    EXPECT_EQ(ne.autoData, 2);
    EXPECT_EQ(ne.heap, 8192);
    EXPECT_EQ(ne.csip, 0x00010000u);  // entry at segment 1, offset 0
    EXPECT_EQ(ne.moduleName, "SQLGATE");
    EXPECT_EQ(ne.description, "Gateway library");
    // Ordinal 2 is a gap; the others address their symbols.
    std::map<uint16_t, std::pair<uint8_t, uint16_t>> entries = {{1, {1, 4}}, {3, {1, 8}}, {4, {1, 12}}, {5, {1, 16}}};
    EXPECT_EQ(ne.entries, entries);
    std::map<std::string, uint16_t> names = {{"WEP", 1}, {"ODBCOPEN", 3}, {"ODBCCLOSE", 4}, {"ODBCEXECUTE", 5}};
    EXPECT_EQ(ne.residentNames, names);
    EXPECT_EQ(ne.modules, (std::vector<std::string>{"KERNEL", "USER", "ODBC"}));

    ASSERT_EQ(ne.segments.size(), 2u);
    EXPECT_EQ(ne.segments[0].flags & 0x0001, 0);  // code
    EXPECT_EQ(ne.segments[1].flags & 0x0001, 1);  // data
    EXPECT_EQ(ne.segments[1].fileLength, 32u);
    EXPECT_EQ(ne.segments[1].minimum, 32u + 4096u);
    for (const auto& segment : ne.segments) EXPECT_EQ(segment.fileOffset % 512, 0u);
}

TEST(NeWriterTest, RelocationsNameTheirTargetsAndEndTheirChains) {
    NeFile ne = Read(Write(kLibrarySpec, LibraryImage()));
    struct Case {
        size_t segment, index;
        std::vector<uint8_t> record;  // type, flags, offset, target words
    } cases[] = {
        {0, 0, {3, 1, 30, 0, 1, 0, 15, 0}},  // far address of KERNEL.15 (module 1)
        {0, 1, {3, 1, 40, 0, 3, 0, 11, 0}},  // far address of ODBC.11 (module 3)
        {0, 2, {2, 0, 50, 0, 2, 0, 0, 0}},   // selector of segment 2
        {1, 0, {2, 0, 4, 0, 1, 0, 0, 0}},    // selector of segment 1, in the data segment
    };
    for (const Case& c : cases) {
        const auto& segment = ne.segments.at(c.segment);
        ASSERT_GT(segment.relocations.size(), c.index);
        EXPECT_EQ(segment.relocations[c.index], c.record) << "record " << c.index << " of segment " << c.segment + 1;
        // A loader follows a chain from each source until 0xFFFF.
        EXPECT_EQ(Word(segment.bytes, c.record[2]), 0xFFFF);
    }
    EXPECT_EQ(ne.segments[0].relocations.size(), 3u);
    EXPECT_EQ(ne.segments[1].relocations.size(), 1u);
}

TEST(NeWriterTest, ProgramHasItsStackInTheDataSegment) {
    ne::Image image = LibraryImage();
    image.fixups.clear();
    NeFile ne = Read(Write("name PROOF\nkind program\nstack 8192\nheap 1024\nentry Entry\n", image));
    EXPECT_EQ(ne.flags & 0x8003, 0x0002);  // program with a data segment per instance
    EXPECT_EQ(ne.stack, 8192);
    EXPECT_EQ(ne.sssp >> 16, 2u);
    EXPECT_EQ(ne.description, "PROOF");
    EXPECT_TRUE(ne.entries.empty());
}

TEST(NeWriterTest, ResourcesArePaddedToTheAlignmentAndKeepTheirBytes) {
    ne::Resource list{0, "DLL_HEADER", 1, "", Bytes(512, 0)};
    list.data[0] = 'A';
    ne::Resource entry{0, "DLL_HEADER", 0, "ODBCOPEN", Bytes(600, 'x')};
    ne::Resource other{2, "", 7, "", Bytes(3, 'y')};
    Bytes file = Write(kLibrarySpec, LibraryImage(), {list, entry, other});
    NeFile ne = Read(file);
    ASSERT_EQ(ne.resources.size(), 3u);
    struct Case {
        std::string type, name;
        uint32_t length;
        const Bytes* data;
    } cases[] = {{"DLL_HEADER", "#1", 512, &list.data},
                 {"DLL_HEADER", "ODBCOPEN", 1024, &entry.data},
                 {"#2", "#7", 512, &other.data}};
    for (size_t i = 0; i < 3; ++i) {
        const auto& r = ne.resources[i];
        EXPECT_EQ(r.type, cases[i].type);
        EXPECT_EQ(r.name, cases[i].name);
        EXPECT_EQ(r.length, cases[i].length);
        ASSERT_LE(r.offset + r.length, file.size());
        Bytes stored(file.begin() + r.offset, file.begin() + r.offset + r.length);
        Bytes expected = *cases[i].data;
        expected.resize(r.length, 0);  // zero padding up to the next 512 bytes
        EXPECT_EQ(stored, expected) << r.name;
    }
}

// A 32-bit version node: wLength, wValueLength, wType, wide key, value, children.
Bytes WideNode(const std::string& key, uint16_t type, const Bytes& value, uint16_t valueLength,
               const std::vector<Bytes>& children) {
    Bytes node(6, 0);
    for (char c : key) {
        node.push_back(static_cast<uint8_t>(c));
        node.push_back(0);
    }
    node.push_back(0);
    node.push_back(0);
    while (node.size() % 4) node.push_back(0);
    node.insert(node.end(), value.begin(), value.end());
    for (const Bytes& child : children) {
        while (node.size() % 4) node.push_back(0);
        node.insert(node.end(), child.begin(), child.end());
    }
    node[0] = static_cast<uint8_t>(node.size());
    node[1] = static_cast<uint8_t>(node.size() >> 8);
    node[2] = static_cast<uint8_t>(valueLength);
    node[4] = static_cast<uint8_t>(type);
    return node;
}

Bytes WideText(const std::string& text) {
    Bytes out;
    for (char c : text) {
        out.push_back(static_cast<uint8_t>(c));
        out.push_back(0);
    }
    out.push_back(0);
    out.push_back(0);
    return out;
}

TEST(NeWriterTest, VersionRecordIsRewrittenWithNarrowStrings) {
    Bytes fixed(52, 0);
    fixed[0] = 0xBD;
    fixed[1] = 0x04;
    fixed[2] = 0xEF;
    fixed[3] = 0xFE;
    Bytes text = WideNode("FileVersion", 1, WideText("1.0.4"), 6, {});
    Bytes table = WideNode("040904E4", 1, {}, 0, {text});
    Bytes strings = WideNode("StringFileInfo", 1, {}, 0, {table});
    Bytes root = WideNode("VS_VERSION_INFO", 0, fixed, 52, {strings});
    Bytes narrow;
    std::string error;
    ASSERT_TRUE(ne::ConvertVersionResource(root, narrow, error)) << error;

    // Root: header, "VS_VERSION_INFO\0" (16 bytes, 4 + 16 = 20, aligned), the fixed info.
    EXPECT_EQ(Word(narrow, 0), narrow.size());
    EXPECT_EQ(Word(narrow, 2), 52);
    EXPECT_EQ(std::string(narrow.begin() + 4, narrow.begin() + 19), "VS_VERSION_INFO");
    EXPECT_EQ(Dword(narrow, 20), 0xFEEF04BDu);
    // The innermost value: key "FileVersion", value "1.0.4" with its NUL, 6 bytes.
    std::string all(narrow.begin(), narrow.end());
    size_t key = all.find("FileVersion");
    ASSERT_NE(key, std::string::npos);
    EXPECT_EQ(Word(narrow, key - 4), 4 + 12 + 6);  // header, key and NUL, value
    EXPECT_EQ(Word(narrow, key - 2), 6);
    EXPECT_EQ(all.substr(key + 12, 6), std::string("1.0.4\0", 6));
    EXPECT_EQ(all.find('\0' + std::string("F\0i", 3)), std::string::npos) << "no wide strings are left";

    Bytes damaged = root;
    damaged[0] = 0xFF;  // longer than the resource
    EXPECT_FALSE(ne::ConvertVersionResource(damaged, narrow, error));
}

TEST(NeWriterTest, BadInputIsRefusedWithAMessage) {
    struct Case {
        const char* what;
        std::string description;
        void (*change)(ne::Image&);
        const char* message;
    } cases[] = {
        {"unknown statement", std::string(kLibrarySpec) + "exprot 6 X Open\n", nullptr, "unknown statement"},
        {"repeated ordinal", std::string(kLibrarySpec) + "export 3 OTHER Open\n", nullptr, "repeats"},
        {"ordinal 0", std::string(kLibrarySpec) + "export 0 OTHER Open\n", nullptr, "ordinal"},
        {"long module name", "name TOOLONGNAME\nkind library\nentry Entry\n", nullptr, "1 to 8"},
        {"no entry", "name X\nkind library\n", nullptr, "entry"},
        {"missing symbol", std::string(kLibrarySpec) + "export 9 GONE Gone\n", nullptr, "no symbol Gone"},
        {"export in data", std::string(kLibrarySpec) + "export 9 TABLE Table\n", nullptr, "no symbol Table"},
        {"module not imported", kLibrarySpec,
         [](ne::Image& image) {
             image.fixups.push_back({1, ne::FixupKind::kImportFarAddress, 20, 1, "GDI"});
         },
         "GDI"},
        {"fixup past the end", kLibrarySpec,
         [](ne::Image& image) {
             image.fixups.push_back({1, ne::FixupKind::kImportFarAddress, 62, 1, "KERNEL"});
         },
         "outside"},
        {"unknown fixup kind", kLibrarySpec,
         [](ne::Image& image) {
             image.fixups.push_back({1, static_cast<ne::FixupKind>(9), 20, 0, ""});
         },
         "kind"},
    };
    for (const Case& c : cases) {
        ne::ModuleSpec description;
        std::string error;
        ne::Image image = LibraryImage();
        if (c.change) c.change(image);
        Bytes out;
        bool ok =
            ne::ParseModuleSpec(c.description, description, error) && ne::WriteNe(description, image, {}, out, error);
        EXPECT_FALSE(ok) << c.what;
        EXPECT_NE(error.find(c.message), std::string::npos) << c.what << ": " << error;
    }
}

TEST(NeWriterTest, DamagedElfAndResourceFilesAreRefused) {
    ne::Image image;
    std::vector<ne::Resource> resources;
    std::string error;
    Bytes notElf(100, 0);
    EXPECT_FALSE(ne::ReadElfImage(notElf, image, error));
    Bytes elf(52, 0);
    elf[0] = 0x7F;
    elf[1] = 'E';
    elf[2] = 'L';
    elf[3] = 'F';
    elf[4] = 1;
    elf[5] = 1;
    elf[18] = 3;
    elf[32] = 0xF0;  // section table far past the end
    elf[46] = 40;
    elf[48] = 5;
    EXPECT_FALSE(ne::ReadElfImage(elf, image, error));
    EXPECT_NE(error.find("damaged"), std::string::npos) << error;
    // A resource whose data size runs past the file.
    Bytes res = {0, 0, 0, 0, 32, 0, 0, 0, 0xFF, 0xFF, 0, 0, 0xFF, 0xFF, 0, 0, 0,    0,    0,  0, 0,    0,    0, 0,
                 0, 0, 0, 0, 0,  0, 0, 0, 0x00, 0x10, 0, 0, 32,   0,    0, 0, 0xFF, 0xFF, 10, 0, 0xFF, 0xFF, 1, 0};
    res.resize(64 + 8, 0);
    EXPECT_FALSE(ne::ReadResFile(res, resources, error));
}

}  // namespace

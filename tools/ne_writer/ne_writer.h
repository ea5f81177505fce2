// The project's NE writer: it turns what the 16-bit build made (a linked
// ELF file with a code section and a data section, each based at 0, and a
// list of fixup records; a compiled .res resource file) and a small module
// description into a Windows 3.x NE module (a DLL or a program).
//
// The ELF file, made by ld with odbc16/glue/ne16.ld, carries:
//   .text16  the code segment (segment 1)
//   .data16  the initialised part of the data segment (segment 2, DGROUP)
//   .bss16   its zero-filled rest (optional, must follow .data16 directly)
//   .nefix   fixup records of 16 bytes each, written by the glue's macros:
//            byte segment (1 code, 2 data), byte kind (FixupKind), word
//            offset in that segment, word ordinal, word 0, 8 bytes module
//            name padded with NULs (kind ImportFarAddress only)
// and its symbol table, where the description's entry point and exports
// are looked up.
#ifndef TOOLS_NE_WRITER_NE_WRITER_H
#define TOOLS_NE_WRITER_NE_WRITER_H

#include <cstdint>
#include <string>
#include <vector>

namespace ne {

using Bytes = std::vector<uint8_t>;

enum class ModuleKind { kLibrary, kProgram };

struct Export {
    uint16_t ordinal = 0;
    std::string name;    // the exported (resident) name
    std::string symbol;  // the ELF symbol that it addresses
};

// The module description, one statement a line ('#' starts a comment):
//   name SQLGATE             module name (upper case, at most 8 characters)
//   kind library|program
//   description <text>       first entry of the non-resident name table
//   heap <bytes>             local heap size
//   stack <bytes>            stack size (programs)
//   entry <symbol>           the entry point
//   import <MODULE>          a module that fixups may name, in table order
//   export <ordinal> <NAME> <symbol>
struct ModuleSpec {
    std::string name;
    ModuleKind kind = ModuleKind::kLibrary;
    std::string description;
    uint16_t heapSize = 0;
    uint16_t stackSize = 0;
    std::string entrySymbol;
    std::vector<std::string> imports;
    std::vector<Export> exports;
};

enum class FixupKind : uint8_t {
    kImportFarAddress = 1,  // 4 bytes: offset, selector of an imported entry by ordinal
    kDataSelector = 2,      // 2 bytes: selector of the module's data segment
    kCodeSelector = 3,      // 2 bytes: selector of the module's code segment
};

struct Fixup {
    uint8_t segment = 0;  // 1 code, 2 data
    FixupKind kind = FixupKind::kDataSelector;
    uint16_t offset = 0;
    uint16_t ordinal = 0;
    std::string module;
};

struct Symbol {
    std::string name;
    uint8_t segment = 0;  // 1 code, 2 data, 0 neither
    uint32_t value = 0;
};

// What the compiler, assembler and linker made.
struct Image {
    Bytes code;
    Bytes data;             // initialised data, from offset 0
    uint32_t dataSize = 0;  // whole data segment: data plus zero-filled rest
    std::vector<Fixup> fixups;
    std::vector<Symbol> symbols;
};

// A resource: type and name are either an integer (id != 0) or a string.
struct Resource {
    uint16_t typeId = 0;
    std::string typeName;
    uint16_t nameId = 0;
    std::string nameText;
    Bytes data;
};

// Each function returns false with a message in error on bad input.
bool ParseModuleSpec(const std::string& text, ModuleSpec& definition, std::string& error);
bool ReadElfImage(const Bytes& file, Image& image, std::string& error);
bool ReadResFile(const Bytes& file, std::vector<Resource>& resources, std::string& error);
// Rewrites a 32-bit version resource (wide strings, wType words) in the
// 16-bit layout (8-bit strings, no wType).
bool ConvertVersionResource(const Bytes& wide, Bytes& narrow, std::string& error);
bool WriteNe(const ModuleSpec& definition, const Image& image, const std::vector<Resource>& resources, Bytes& out,
             std::string& error);

}  // namespace ne

#endif

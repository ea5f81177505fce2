// Module resources: the .res image that embedded_resources.cpp places in a
// module's section ".rsrc".
//
// The section is found without any exported symbol: the module's file (from
// the dynamic linker's list) is opened, its ELF section headers tell the
// section's address, and the load base of the module is added. The image is
// the standard RES format, a sequence of entries:
//   DWORD DataSize, DWORD HeaderSize, TYPE, NAME (each 0xFFFF + WORD id, or
//   a NUL-terminated UTF-16 name), padding to a DWORD, DWORD DataVersion,
//   WORD MemoryFlags, WORD LanguageId, DWORD Version, DWORD Characteristics,
//   then DataSize bytes of data, padded to a DWORD.
// An HRSRC points at its entry inside the mapped section, and LoadResource
// hands out the data in place, so nothing is copied or freed.
#include <elf.h>
#include <fcntl.h>
#include <link.h>
#include <string.h>

#include "platform/native/internal.h"
#include "runtime.h"
#include "platform/native/os_calls.h"

namespace {

struct ResourceSection {
    const unsigned char* bytes;
    size_t length;
};

bool ReadAt(int fd, off_t offset, void* buffer, size_t length) {
    if (os::SystemCalls.lseek(fd, offset, SEEK_SET) != offset) return false;
    size_t done = 0;
    while (done < length) {
        ssize_t got = os::SystemCalls.read(fd, static_cast<char*>(buffer) + done, length - done);
        if (got <= 0) return false;
        done += static_cast<size_t>(got);
    }
    return true;
}

// The .rsrc section of a module as mapped in memory; false with
// ERROR_RESOURCE_DATA_NOT_FOUND when the module has none.
bool FindResourceSection(HMODULE module, ResourceSection* section) {
    layer::ModuleInfo info;
    layer::NativePath storage;
    if (!layer::FindModule(module, &info, &storage)) {
        SetLastError(ERROR_INVALID_HANDLE);
        return false;
    }
    SetLastError(ERROR_RESOURCE_DATA_NOT_FOUND);
    int fd = os::SystemCalls.open(info.path, O_RDONLY | O_CLOEXEC, 0);
    if (fd < 0) return false;
    os::FdGuard guard(fd);
    ElfW(Ehdr) header;
    if (!ReadAt(fd, 0, &header, sizeof header) || memcmp(header.e_ident, ELFMAG, SELFMAG) != 0 ||
        header.e_shentsize != sizeof(ElfW(Shdr)) || header.e_shnum == 0 || header.e_shstrndx >= header.e_shnum)
        return false;
    size_t tableLength = static_cast<size_t>(header.e_shnum) * sizeof(ElfW(Shdr));
    os::BlockGuard table(os::SystemCalls.malloc(tableLength));
    if (!table.block || !ReadAt(fd, static_cast<off_t>(header.e_shoff), table.block, tableLength)) return false;
    const ElfW(Shdr)* sections = static_cast<const ElfW(Shdr)*>(table.block);
    const ElfW(Shdr)& namesHeader = sections[header.e_shstrndx];
    os::BlockGuard names(os::SystemCalls.malloc(namesHeader.sh_size + 1));
    if (!names.block || !ReadAt(fd, static_cast<off_t>(namesHeader.sh_offset), names.block, namesHeader.sh_size))
        return false;
    const char* nameBytes = static_cast<const char*>(names.block);
    static_cast<char*>(names.block)[namesHeader.sh_size] = '\0';
    for (unsigned i = 0; i < header.e_shnum; ++i) {
        const ElfW(Shdr)& candidate = sections[i];
        if (candidate.sh_name >= namesHeader.sh_size || strcmp(nameBytes + candidate.sh_name, ".rsrc") != 0) continue;
        if (!(candidate.sh_flags & SHF_ALLOC) || candidate.sh_addr == 0) return false;
        section->bytes = reinterpret_cast<const unsigned char*>(info.base + candidate.sh_addr);
        section->length = candidate.sh_size;
        return true;
    }
    return false;
}

uint32_t ReadDword(const unsigned char* p) {
    return static_cast<uint32_t>(p[0] | p[1] << 8 | p[2] << 16) | static_cast<uint32_t>(p[3]) << 24;
}
uint16_t ReadWord(const unsigned char* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }

// One entry of the image, its TYPE and NAME fields still encoded.
struct Entry {
    const unsigned char* start;
    const unsigned char* type;
    const unsigned char* name;
    WORD language;
    uint32_t dataSize;
    uint32_t headerSize;
};

// The length in bytes of a TYPE or NAME field at p, or 0 when it overruns.
size_t FieldLength(const unsigned char* p, const unsigned char* end) {
    if (end - p >= 4 && ReadWord(p) == 0xFFFF) return 4;
    for (const unsigned char* q = p; end - q >= 2; q += 2)
        if (ReadWord(q) == 0) return static_cast<size_t>(q - p) + 2;
    return 0;
}

bool NextEntry(const ResourceSection& section, size_t* offset, Entry* entry) {
    if (*offset + 32 > section.length) return false;
    const unsigned char* start = section.bytes + *offset;
    const unsigned char* end = section.bytes + section.length;
    entry->start = start;
    entry->dataSize = ReadDword(start);
    entry->headerSize = ReadDword(start + 4);
    if (entry->headerSize < 32 || entry->headerSize > section.length - *offset ||
        entry->dataSize > section.length - *offset - entry->headerSize)
        return false;
    const unsigned char* headerEnd = start + entry->headerSize;
    entry->type = start + 8;
    size_t typeLength = FieldLength(entry->type, headerEnd);
    if (typeLength == 0) return false;
    entry->name = entry->type + typeLength;
    size_t nameLength = FieldLength(entry->name, headerEnd);
    if (nameLength == 0) return false;
    size_t fixedPart = (8 + typeLength + nameLength + 3) & ~static_cast<size_t>(3);
    if (fixedPart + 16 > entry->headerSize) return false;
    entry->language = ReadWord(start + fixedPart + 6);
    size_t next = *offset + entry->headerSize + entry->dataSize;
    *offset = (next + 3) & ~static_cast<size_t>(3);
    (void)end;
    return true;
}

// Whether an encoded TYPE or NAME field names what the caller asked for:
// an integer id (MAKEINTRESOURCEA, or a string "#123") or a string compared
// without regard to ASCII case, as Windows compares resource names.
bool FieldMatches(const unsigned char* field, LPCSTR wanted) {
    ULONG_PTR id = reinterpret_cast<ULONG_PTR>(wanted);
    bool wantsId = IS_INTRESOURCE(wanted);
    if (!wantsId && wanted[0] == '#') {
        id = 0;
        for (const char* digit = wanted + 1; *digit; ++digit) {
            if (*digit < '0' || *digit > '9' || id > 0xFFFF) return false;
            id = id * 10 + static_cast<ULONG_PTR>(*digit - '0');
        }
        wantsId = true;
    }
    bool isId = ReadWord(field) == 0xFFFF;
    if (wantsId) return isId && ReadWord(field + 2) == id;
    if (isId) return false;
    size_t i = 0;
    for (; wanted[i]; ++i) {
        uint16_t unit = ReadWord(field + 2 * i);
        if (unit == 0 || unit > 0x7F) {
            if (unit != static_cast<unsigned char>(wanted[i])) return false;
            continue;
        }
        if (AsciiUpper(static_cast<char>(unit)) != AsciiUpper(wanted[i])) return false;
    }
    return ReadWord(field + 2 * i) == 0;
}

// How well a language suits FindResourceA: neutral first, then the user's
// default (US English), then any English, then anything. Lower is better.
int LanguageRank(WORD language) {
    if (language == MAKELANGID(LANG_NEUTRAL, SUBLANG_NEUTRAL)) return 0;
    if (language == MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US)) return 1;
    if ((language & 0x3FF) == LANG_ENGLISH) return 2;
    return 3;
}

const int kAnyLanguage = -1;

HRSRC Find(HMODULE module, LPCSTR type, LPCSTR name, int language) {
    if (!type || !name) {
        SetLastError(!type ? ERROR_RESOURCE_TYPE_NOT_FOUND : ERROR_RESOURCE_NAME_NOT_FOUND);
        return nullptr;
    }
    ResourceSection section;
    if (!FindResourceSection(module, &section)) return nullptr;
    bool typeSeen = false, nameSeen = false;
    const Entry* best = nullptr;
    Entry candidate, chosen;
    int bestRank = 4;
    size_t offset = 0;
    while (NextEntry(section, &offset, &candidate)) {
        if (candidate.dataSize == 0 && ReadWord(candidate.type) == 0xFFFF && ReadWord(candidate.type + 2) == 0)
            continue;  // the empty entry that opens every image
        if (!FieldMatches(candidate.type, type)) continue;
        typeSeen = true;
        if (!FieldMatches(candidate.name, name)) continue;
        nameSeen = true;
        if (language != kAnyLanguage) {
            if (candidate.language != language) continue;
            chosen = candidate;
            best = &chosen;
            break;
        }
        int rank = LanguageRank(candidate.language);
        if (rank < bestRank) {
            bestRank = rank;
            chosen = candidate;
            best = &chosen;
        }
    }
    if (!best) {
        SetLastError(!typeSeen   ? ERROR_RESOURCE_TYPE_NOT_FOUND
                     : !nameSeen ? ERROR_RESOURCE_NAME_NOT_FOUND
                                 : ERROR_RESOURCE_LANG_NOT_FOUND);
        return nullptr;
    }
    return reinterpret_cast<HRSRC>(const_cast<unsigned char*>(best->start));
}

}  // namespace

extern "C" {

PLATFORM_API HRSRC WINAPI FindResourceA(HMODULE module, LPCSTR name, LPCSTR type) {
    return Find(module, type, name, kAnyLanguage);
}

PLATFORM_API HRSRC WINAPI FindResourceExA(HMODULE module, LPCSTR type, LPCSTR name, WORD language) {
    // The neutral language asks for the same choice that FindResourceA makes.
    return Find(module, type, name, language == MAKELANGID(LANG_NEUTRAL, SUBLANG_NEUTRAL) ? kAnyLanguage : language);
}

PLATFORM_API HGLOBAL WINAPI LoadResource(HMODULE module, HRSRC resource) {
    (void)module;
    if (!resource) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    unsigned char* entry = reinterpret_cast<unsigned char*>(resource);
    return entry + ReadDword(entry + 4);
}

PLATFORM_API LPVOID WINAPI LockResource(HGLOBAL resourceData) { return resourceData; }

PLATFORM_API DWORD WINAPI SizeofResource(HMODULE module, HRSRC resource) {
    (void)module;
    if (!resource) {
        SetLastError(ERROR_INVALID_HANDLE);
        return 0;
    }
    return ReadDword(reinterpret_cast<const unsigned char*>(resource));
}

}  // extern "C"

// The whole-file read of the runtime (LoadWholeFile, file_replace.h) and
// the block it reads into.
#include "platform/runtime/file_facts.h"
#include "platform/runtime/file_replace.h"
#include "platform/runtime/file_sharing.h"
#include "platform/runtime/writer_seam.h"

namespace runtime {

bool MemoryBlock::Allocate(size_t size) {
    if (WriterCallFails(kFileCallAllocation)) return false;
    lock_.Unlock();
    owned_.reset(GlobalAlloc(GMEM_MOVEABLE, size));
    lock_.Lock(owned_.get());
    bytes = lock_.get();
    return bytes != nullptr;
}

HGLOBAL MemoryBlock::Release() {
    lock_.Unlock();
    bytes = nullptr;
    return owned_.release();
}

bool IsPathSeparator(char c) { return c == '\\' || c == '/'; }

MemoryBlock::~MemoryBlock() {
    DWORD error = GetLastError();
    lock_.Unlock();
    owned_.reset();
    SetLastError(error);
}

namespace {

// The bytes of the first read of a file whose size is not asked, on the stack.
const DWORD kFirstReadSize = 4096;

// Reads into the content's block, which holds room bytes and the NUL, from
// old->size on, to the end of the file. A read that gives fewer bytes than
// it asked for has met the end (as ReadFile of a disk file does on both
// builds); a full block is probed with one byte more, which tells the end
// from a file that grew since it was measured.
bool ReadToEnd(HANDLE file, LoadedFile* old, size_t room) {
    while (old->size < room) {
        DWORD wanted = static_cast<DWORD>(room - old->size);
        DWORD got = 0;
        if (WriterCallFails(kFileCallRead) || !ReadFile(file, old->content.bytes + old->size, wanted, &got, nullptr))
            return false;
        old->size += got;
        if (got < wanted) {
            old->content.bytes[old->size] = 0;
            return true;
        }
    }
    char probe;
    DWORD got = 0;
    if (WriterCallFails(kFileCallRead) || !ReadFile(file, &probe, 1, &got, nullptr)) return false;
    if (got != 0) {
        SetLastError(ERROR_SHARING_VIOLATION);  // it grows while it is read (file_replace.h)
        return false;
    }
    old->content.bytes[old->size] = 0;
    return true;
}

}  // namespace

bool LoadWholeFile(const char* path, LoadedFile* old, LoadPart part) {
    // A writer's read opens the link at the name, not what it leads to.
    DWORD flags = part == kLoadContent ? FILE_ATTRIBUTE_NORMAL : FILE_FLAG_OPEN_REPARSE_POINT;
    HANDLE opened = WriterCallFails(kFileCallOpen)
                        ? INVALID_HANDLE_VALUE
                        : CreateFileA(path, GENERIC_READ, kShareAll, nullptr, OPEN_EXISTING, flags, nullptr);
    OwnedFile file(opened);
    if (!file) {
        DWORD error = GetLastError();
        if (error != ERROR_FILE_NOT_FOUND) return false;
        return old->content.Allocate(1);
    }
    old->facts.exists = true;
    if (part != kLoadContent && runtime::OpenedThroughLink(file.get(), path)) {
        SetLastError(ERROR_CANT_RESOLVE_FILENAME);
        return false;
    }
    runtime::OpenFileFacts facts;
    if (part == kLoadContent) {
        // A file that ends within the first read, as most files of the
        // lessons do, is had without asking its size; only a longer file's
        // size is asked, for the block that holds it.
        char first[kFirstReadSize];
        DWORD got = 0;
        if (WriterCallFails(kFileCallRead) || !ReadFile(file.get(), first, sizeof first, &got, nullptr)) return false;
        if (got < sizeof first) {
            if (!old->content.Allocate(got + 1)) return false;
            MemoryCopy(old->content.bytes, first, got);
            old->content.bytes[got] = 0;
            old->size = got;
            return true;
        }
        if (WriterCallFails(kFileCallStatus) || !runtime::QueryOpenFile(file.get(), &facts)) return false;
        if (facts.size >= 0x7FFFFFFFu) return false;
        size_t room = facts.size > got ? static_cast<size_t>(facts.size) : got;
        if (!old->content.Allocate(room + 1)) return false;
        MemoryCopy(old->content.bytes, first, got);
        old->size = got;
        return ReadToEnd(file.get(), old, room);
    }
    if (WriterCallFails(kFileCallStatus) || !runtime::QueryOpenFile(file.get(), &facts)) return false;
    old->facts.attributes = facts.attributes;
    old->facts.written = facts.written;
    old->facts.size = facts.size;
    bool loaded =
        part == kLoadFacts || (facts.size < 0x7FFFFFFFu && old->content.Allocate(static_cast<size_t>(facts.size) + 1) &&
                               ReadToEnd(file.get(), old, static_cast<size_t>(facts.size)));
    if (!loaded) return false;
    old->held.reset(file.release());
    old->facts.opened = &old->held;
    return true;
}

}  // namespace runtime

// The whole-file read and the atomic replace of the runtime, one copy of
// each for every writer of whole files: the runtime's writer of both builds
// (profile_writer.cpp) reads and replaces through them, FileReadWhole reads
// through LoadWholeFile, and the native layer compiles the files behind it
// (whole_file_read.cpp, file_replace.cpp, temporary_files.cpp,
// leftovers.cpp, writer_seam.cpp) into itself, so that its
// WritePrivateProfileStringA replaces files by the same rules (temporary
// names, their lock, the removal of leftovers).
//
// ReplaceWhole writes the new content to a temporary file beside the
// target, held from its making on (temporary_files.h),
// flushes it and moves it over the target in one step; the first write of
// a process to a target removes what killed writes left in its folder
// (temporary_files.h says which files). A read-only target, and any failing step,
// give false and leave the old file as it was; nothing is rewritten in
// place. It takes no lock of the target itself: the caller holds one
// where several writers may meet (TargetLock).
#pragma once

#include "handle_guards.h"
#include "platform/runtime/profile_parser.h"
#include "runtime.h"
#include "runtime_files.h"

namespace runtime {

// A block of global memory, locked while it is held and freed on every
// way out, by the guards of handle_guards.h. The caller fills every byte it
// uses, so it is not zeroed.
class MemoryBlock {
  public:
    char* bytes = nullptr;
    bool Allocate(size_t size);
    // Hands the block, unlocked, to the caller.
    HGLOBAL Release();
    // The free keeps the last error, which tells the caller why a write failed.
    ~MemoryBlock();

  private:
    OwnedHandle owned_;
    LockedBlock<char> lock_{nullptr};
};

// True for a folder separator of a path: a backslash or a slash (natively
// both are).
bool IsPathSeparator(char c);

// What a replace needs to know of the target: whether it exists and, if so,
// its attributes (a read-only file or a folder is not replaced) and the
// time it was last written (the new file is stamped after it).
// `opened` holds the target open for reading, where the caller keeps it
// (LoadedFile does): the temporary is made from it as a template, so that
// natively it gets the target's permissions, owner and group. ReplaceWhole
// closes it once the temporary is made (Wine refuses to move a file over
// one that is open).
struct TargetFacts {
    bool exists = false;
    DWORD attributes = 0;
    FILETIME written = {0, 0};
    unsigned long long size = 0;  // the size read
    OwnedFile* opened = nullptr;
};

// A file read whole with LoadWholeFile. Only when the content was asked for
// and the file exists does `content` hold its `size` bytes and a NUL;
// otherwise `size` is 0 and `content` holds no text (for a missing file,
// one byte that is not set). With kLoadContent only `facts.exists` is set.
// With the facts, the file stays open in `held` (facts.opened points to it)
// for the replace that follows.
struct LoadedFile {
    MemoryBlock content;
    size_t size = 0;
    TargetFacts facts;
    OwnedFile held;
};

// What LoadWholeFile is asked for: the facts alone (a replace of the whole
// content), the facts and the content (an edit), or the content alone (a
// reader, which is spared the status query of a file of up to 4 KB).
enum LoadPart { kLoadFacts, kLoadFactsAndContent, kLoadContent };

// Reads the file at path whole, to its end; the facts come from one status
// query of the open file, which also gives the size. A missing file is an
// empty one that does not exist (true); a file that cannot be opened or
// read is false. A file that grows while it is read (it gives more bytes
// than the size it had when it was measured) has no one content to take:
// false with ERROR_SHARING_VIOLATION. Readers and writers alike turn it
// away, on both builds and in the native layer's profile read
// (ReadProfileFile), so that no reader takes a cut file and no writer
// replaces a file with a copy of half of another writer's work. When the facts are asked (a
// writer's read), a link at the name is not followed: false with
// ERROR_CANT_RESOLVE_FILENAME, so that a writer neither copies what the
// link leads to nor writes there.
bool LoadWholeFile(const char* path, LoadedFile* file, LoadPart part);

// Done to the temporary file once it is made and locked, before the
// content goes in (the native layer gives it the target's permissions);
// false stops the replace.
typedef bool (*PrepareTemporary)(HANDLE temporary, const void* context);

// Replaces the target at path with the pieces through a temporary file.
// Just before the move it looks whether the target is still the file that
// was read: present with the size and last-write time of the read, or still
// missing. Every replace stamps its file after the one it read (StampAfter),
// so a file another writer moved there meanwhile never looks like the old
// one. When it is not, nothing is moved, the temporary goes and the result
// is false with kTargetChangedError: the caller reads again and re-plans.
bool ReplaceWhole(const char* path, const TargetFacts& old, const profile::Piece* pieces, size_t count,
                  PrepareTemporary prepare = nullptr, const void* context = nullptr);

}  // namespace runtime

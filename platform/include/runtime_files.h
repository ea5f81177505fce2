// The runtime's files: the status and the whole read of a file, the writer
// of profile files and the record files, the same code on both builds.
#pragma once

#include <stddef.h>

#include "windows_api.h"

class TargetLock;
namespace profile {
struct Piece;
struct Section;
struct Text;
}  // namespace profile

// Files. Paths are Windows paths of any length the platform accepts.
// Gives the size of an existing file; false when it cannot be had.
bool FileStatus(const char* path, unsigned long long* size);
bool FileRemove(const char* path);
// Reads the whole file into a new string handle: its size + 1 bytes, the
// content followed by a NUL (the content itself may hold NUL bytes). The
// byte count goes to *size (bytes behind the NUL of a file that shrank while
// it was read are not set). Null when the file cannot be read whole, also
// when it grows while it is read.
HGLOBAL FileReadWhole(const char* path, size_t* size);
// The writer of profile files (profile_writer.cpp), shared by both builds.
// Each call reads the old file whole, edits it in memory by the parser's
// rules (platform/runtime/profile_parser.h), writes the result to a
// temporary file beside the target and moves it over the target in one
// step, all under the target's lock (target_lock.h). How temporaries are
// named, and when what a killed write left is removed, is told once, in
// platform/runtime/temporary_files.h. A target that is a link is not written
// (ERROR_CANT_RESOLVE_FILENAME), and natively a replace keeps the target's
// permissions, owner and group. A read-only target, a file that cannot be
// read, a lock that stays taken and any failing step give false and leave
// the old file as it was; nothing is rewritten in place.

// The path the private-profile calls use for a file name: a bare name (no
// folder, no drive) is the file of that name in the Windows directory;
// every other name stays as it is. A new string handle; null when memory
// fails or the Windows directory cannot be had.
HGLOBAL ProfileFilePath(const char* name);
// Gives the file the new content.
bool FileReplaceContent(const char* path, const void* content, size_t size, const TargetLock* held = nullptr);
// Sets one key as the native WritePrivateProfileStringA does: the first key
// line of that name in the first section of that name (names trimmed,
// ASCII case ignored) gets "name=value" with the name spelled as in the
// file; a missing key is added as "key=value" CR LF behind the section's
// last line that is not blank; a missing section is added at the end as
// "[section]" CR LF and the key line, after a CR LF if the file does not end
// with a line break. The value loses its leading blanks. A missing file is
// created.
bool ProfileSetKey(const char* path, const char* section, const char* key, const char* value,
                   const TargetLock* held = nullptr);
// Replaces the header and the whole body of the first section of that name
// (up to the next header line of any kind) with "[section]" CR LF and the
// body (file form: CR LF line breaks, no line break after the last line).
// The line break that ended the old body and everything from the next
// header on stay, as does everything before the old header. A missing
// section is appended after a CR LF; a missing file is created with the
// section alone.
bool ProfileReplaceSection(const char* path, const char* section, const char* body, size_t bodyLength,
                           const TargetLock* held = nullptr);
// Builds the new body of a section from the old file: its text, whether it
// exists, and the first section of the name (found or not; see
// platform/runtime/profile_parser.h). Puts at most kMostBodyPieces pieces
// (file form) into pieces and their count into *count; the pieces must
// stay valid until the write is done (context may hold their storage).
// False stops the write.
typedef bool (*SectionBodyEdit)(const profile::Text& text, bool exists, const profile::Section& found,
                                profile::Piece* pieces, size_t* count, void* context);
// As ProfileReplaceSection, with the body that edit builds from the old
// file, which is read once, under the same hold of the lock as the replace:
// an edit of a section by what it holds (the comments' records) loses no
// record that another writer adds. Where another writer replaced the file
// between the read and the replace, the file is read again and edit asked
// again.
bool ProfileEditSection(const char* path, const char* section, SectionBodyEdit edit, void* context,
                        const TargetLock* held = nullptr);

// The high half of the offset of the byte that a writer holds locked in
// its temporary file while it is in use (platform/runtime/temporary_files.h).
const DWORD kTemporaryLockOffsetHigh = 0x7FFFFFFF;

// The last error of a write whose target was no longer the file it read
// when its new content was ready (another writer replaced it meanwhile,
// having gone on without the lock): the writer reads the file again,
// re-plans and tries again, at most kMostWriteTries times in all, and the
// trace says so. An error code of the application's range (bit 29).
const DWORD kTargetChangedError = 0x20000000u | 29u;
const int kMostWriteTries = 4;

// A short text for the trace of why a write failed, from the last error
// that the writer or the lock left: "the lock stayed taken by another
// writer for 5 s", "no temporary file could be made beside it", ...
const char* WriteFailureCause(DWORD error);

// Files that take whole records at their end (the interactions file).
// RecordFileOpen opens the file for reading from its start and for
// appending, and creates it when it is missing, without any sharing
// restriction; INVALID_HANDLE_VALUE when it cannot be had, also when a
// link is at its name (ERROR_CANT_RESOLVE_FILENAME). *created tells
// whether this open made the file. Close the handle with CloseHandle.
HANDLE RecordFileOpen(const char* path, bool* created);
// Reads on from where the last read ended; *got is 0 at the end. False when
// the read failed.
bool RecordFileRead(HANDLE file, void* buffer, size_t count, size_t* got);
// Appends the bytes with one write. A write that does not take them all is
// undone: the file at path is cut back to the length it had before, so that
// it holds the bytes whole or not at all. False then.
bool RecordFileAppend(HANDLE file, const char* path, const void* bytes, size_t size);

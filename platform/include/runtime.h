// The small set of C-library services that the libraries need, written over
// the Windows API so that the PE libraries need no C runtime DLL. The same
// code serves the native build, where the Windows API is our own layer.
#pragma once

#include <stdarg.h>
#include <stddef.h>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "windows_api.h"

// Text. All texts are NUL-terminated 8-bit strings; a null pointer counts as
// the empty text wherever a function reads one.
size_t TextLength(const char* text);
// Copies source with its NUL to destination; returns destination.
char* TextCopy(char* destination, const char* source);
// Copies at most count bytes of memory.
void MemoryCopy(void* destination, const void* source, size_t count);
// Copies count bytes where the two ranges may overlap.
void MemoryMove(void* destination, const void* source, size_t count);
void MemoryFill(void* destination, int value, size_t count);
// The eight bytes at `bytes` as one word, the first byte in the lowest bits.
inline unsigned long long LoadWord(const char* bytes) {
    unsigned long long word;
    __builtin_memcpy(&word, bytes, sizeof word);
    if (__BYTE_ORDER__ != __ORDER_LITTLE_ENDIAN__) word = __builtin_bswap64(word);
    return word;
}
// The high bit of each zero byte of the word, every other bit clear.
inline unsigned long long ZeroBytes(unsigned long long word) {
    const unsigned long long lows = 0x7F7F7F7F7F7F7F7FULL;
    return ~(((word & lows) + lows) | word | lows);
}
// The high bit of each of the eight bytes at `bytes` that equals c, the
// first byte in the lowest bits, every other bit clear: the loops over long
// texts look at eight bytes at a time with it. Inline, so that such a loop
// makes no call per word.
inline unsigned long long BytesEqualTo(const char* bytes, char c) {
    return ZeroBytes(LoadWord(bytes) ^ (0x0101010101010101ULL * static_cast<unsigned char>(c)));
}
// The same for an ASCII letter (given in lower case) in either case: a byte
// matches when, with bit 0x20 set, it equals the letter.
inline unsigned long long LettersEqualTo(const char* bytes, char letter) {
    return ZeroBytes((LoadWord(bytes) | 0x2020202020202020ULL) ^
                     (0x0101010101010101ULL * static_cast<unsigned char>(letter)));
}
// Where the first CR or LF of the eight bytes at `bytes` is, 8 for none.
// Most words of a text hold no byte below 0x0E, where CR, LF and the other
// control bytes sort: one test passes them over, and only a word with one
// is matched against CR and LF.
inline size_t LineBreakInWord(const char* bytes) {
    const unsigned long long ones = 0x0101010101010101ULL, highs = 0x8080808080808080ULL;
    unsigned long long word = LoadWord(bytes);
    if (!((word - ones * 0x0E) & ~word & highs)) return 8;
    unsigned long long breaks = BytesEqualTo(bytes, '\r') | BytesEqualTo(bytes, '\n');
    return breaks ? static_cast<size_t>(__builtin_ctzll(breaks)) / 8 : 8;
}
// One bit for each of the 64 bytes at `bytes`, the first byte in bit 0, set
// where the byte equals c and the byte `distance` bytes behind it is the
// letter in either case (as LettersEqualTo matches); bytes + distance + 64
// must be readable. The walks over long lists take 64 bytes a step with it
// and branch once per step; with SSE2 the bytes are compared sixteen at a
// time.
#if defined(__SSE2__)
inline unsigned long long ByteBeforeLetterMask64(const char* bytes, char c, size_t distance, char letter) {
    const __m128i sought = _mm_set1_epi8(c), soughtLetter = _mm_set1_epi8(letter), caseBit = _mm_set1_epi8(0x20);
    unsigned long long mask = 0;
#pragma GCC unroll 4
    for (int part = 0; part < 4; ++part) {
        __m128i here = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + 16 * part));
        __m128i behind = _mm_or_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + distance + 16 * part)),
                                      caseBit);
        __m128i both = _mm_and_si128(_mm_cmpeq_epi8(here, sought), _mm_cmpeq_epi8(behind, soughtLetter));
        mask |= static_cast<unsigned long long>(static_cast<unsigned>(_mm_movemask_epi8(both))) << (16 * part);
    }
    return mask;
}
#else
inline unsigned long long ByteBeforeLetterMask64(const char* bytes, char c, size_t distance, char letter) {
    unsigned long long mask = 0;
    for (int word = 0; word < 8; ++word) {
        unsigned long long highs = BytesEqualTo(bytes + 8 * word, c) & LettersEqualTo(bytes + distance + 8 * word, letter);
        // The high bit of each byte, gathered into the low 8 bits.
        mask |= (((highs >> 7) * 0x0102040810204080ULL) >> 56) << (8 * word);
    }
    return mask;
}
#endif
// The search of MemoryFindByte past its first words: natively the C
// library's memchr.
const char* MemoryFindByteFar(const char* bytes, char c, size_t count);
// The first of the count bytes at bytes that equals c, or null. Most
// searches end within a line of a lesson file, a few dozen bytes: the first
// 32 bytes are looked at here, eight at a time and without a call, and only
// the rest by MemoryFindByteFar.
inline const char* MemoryFindByte(const char* bytes, char c, size_t count) {
    size_t at = 0;
    for (; at + 8 <= count; at += 8) {
        if (at == 32) return MemoryFindByteFar(bytes + at, c, count - at);
        if (unsigned long long found = BytesEqualTo(bytes + at, c))
            return bytes + at + static_cast<size_t>(__builtin_ctzll(found)) / 8;
    }
    for (; at < count; ++at)
        if (bytes[at] == c) return bytes + at;
    return nullptr;
}
// How many of the count bytes at bytes equal c, eight at a time.
inline size_t CountBytesEqualTo(const char* bytes, size_t count, char c) {
    size_t found = 0, at = 0;
    for (; at + 8 <= count; at += 8)
        for (unsigned long long matches = BytesEqualTo(bytes + at, c); matches; matches &= matches - 1) ++found;
    for (; at < count; ++at) found += bytes[at] == c;
    return found;
}
// The first CR or LF at or after begin, or size. A line's first 256 bytes
// are looked at eight at a time, the rest in windows, so that a file with
// only one kind of line break does not make each line search the rest of
// the file for the other kind.
size_t TextLineEnd(const char* bytes, size_t begin, size_t size);
// a to z become A to Z; every other byte stays. Inline, as are the two
// helpers below it: the name searches call them once per byte.
inline char AsciiUpper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }
bool IsAsciiLetter(char c);
// Space or tab: the blanks that are trimmed around section names, key names
// and values, and skipped before a header's "[".
inline bool IsBlank(char c) { return c == ' ' || c == '\t'; }
// The upper-case hex digit of the low four bits of value (the names of
// lock files and temporaries).
inline char HexDigit(unsigned long value) { return "0123456789ABCDEF"[value & 15]; }
// True when the count bytes at a and at b are equal ignoring ASCII case; a
// NUL is a byte like any other. Words that are equal byte for byte are
// passed over first, then the rest is compared from its end: names of one
// file tend to share their start and differ in their last digits
// ("field1", "field2").
inline bool BytesEqualNoCase(const char* a, const char* b, size_t count) {
    size_t same = 0;
    for (; same + 8 <= count; same += 8) {
        unsigned long long x, y;
        __builtin_memcpy(&x, a + same, sizeof x);
        __builtin_memcpy(&y, b + same, sizeof y);
        if (x != y) break;
    }
    for (size_t i = count; i-- > same;)
        if (a[i] != b[i] && AsciiUpper(a[i]) != AsciiUpper(b[i])) return false;
    return true;
}
// True when the two texts are equal ignoring ASCII case.
bool TextEqualNoCase(const char* a, const char* b);
// True when the first count bytes of a and b are equal ignoring ASCII case;
// a shorter text is compared with its NUL.
bool TextEqualNoCaseN(const char* a, const char* b, size_t count);

// The 64-bit number of the two 32-bit halves in which the Windows API hands
// file sizes, offsets and FILETIMEs.
inline unsigned long long JoinHighLow(DWORD high, DWORD low) {
    return (static_cast<unsigned long long>(high) << 32) | low;
}

// The decimal reading of atol: white space skipped, one optional sign, then
// digits up to the first other character; no digits give 0. The value wraps
// modulo 2^32 instead of overflowing.
LONG ParseDecimalLong(const char* text);

// A subset of snprintf: %s, %.Ns, %c, %d, %ld, %hd, %u, %lu, %%, with a
// width and the '0' and '-' flags. Writes at most size bytes, NUL included,
// and returns the length the whole result would have.
size_t FormatText(char* buffer, size_t size, const char* format, ...);
size_t FormatTextV(char* buffer, size_t size, const char* format, va_list arguments);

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
// step, all under the target's lock (TargetLock below). A temporary name is
// "~VN", eight hex digits of a hash of the target's file name, "." and one
// of 256 slots in three hex digits; a name that is taken (by a file of
// whatever kind) is not deleted, the next slot is tried. A target that is
// a link is not written (ERROR_CANT_RESOLVE_FILENAME), and natively a
// replace keeps the target's permissions, owner and group. A write removes its own temporary; what a killed write left is
// never taken for data, and is removed only once it is proven unused
// (kTemporaryLockOffsetHigh below). A read-only target, a
// file that cannot be read, a lock that stays taken and any failing step
// give false and leave the old file as it was; nothing is rewritten in place.
//
class TargetLock;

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

// The lock of a target file, held across the read, the edit and the
// replace of every write, so that the writes of several processes (and
// threads) follow one another and none is lost. It is an exclusive
// LockFileEx lock on byte 0 of a lock file of its own beside the target:
// the target's name with kLockFileSuffix, or, where that name would not fit
// (a file name of more than 255 characters or a path of MAX_PATH or more),
// "~VN" and eight hex digits of a hash of the target's path with the
// suffix. Two targets that share such a short name share one lock, which
// only makes their writers wait for one another. The lock file stays
// empty and is never deleted (deleting it would let two writers lock two
// different files); the system drops the lock when the holder closes it or
// dies.
//
// The lock file is made fresh (CREATE_NEW, which follows no link), with
// rights for its owner alone, so that a user who may only read the target
// cannot open it, let alone lock it. An existing one is used only when it
// opens as itself (FILE_FLAG_OPEN_REPARSE_POINT) and is an empty plain
// file that may be written: not a folder, not a link, not read-only. The
// lock never drops a write: where the lock file cannot be used, or another
// holds the lock for the whole wait of TargetLockWait milliseconds, the
// write goes on without the lock (the replace still moves a whole new file
// over the old one), and the trace of the call says so.
//
// The writer functions below take the lock themselves, unless the caller
// hands them its own hold of the same target's lock (as VNAddComment does
// around its read of the old comments and its replace): then they work
// under that hold, and a second lock of the same file by the same process,
// which would wait for itself, is never asked for.
const char kLockFileSuffix[] = ".lck";
const DWORD kLockWaitMilliseconds = 5000;
// The wait for a taken lock, kLockWaitMilliseconds; only tests change it.
extern DWORD TargetLockWait;

class TargetLock {
public:
    // Waits for the lock of the file at path. Granted() tells whether the
    // write may go on: with the lock (Held()), or without it, Unheld()
    // saying why. Only a missing path is refused (ERROR_INVALID_PARAMETER).
    explicit TargetLock(const char* path);
    ~TargetLock();
    bool Held() const { return held_; }
    bool Granted() const { return held_ || unheld_ != nullptr; }
    // Why the write goes on without the lock; null when it is held.
    const char* Unheld() const { return held_ ? nullptr : unheld_; }
    // True when this grant covers the file at path: a writer handed it
    // works under it and asks for no lock of its own.
    bool Covers(const char* path) const;
    TargetLock(const TargetLock&) = delete;
    TargetLock& operator=(const TargetLock&) = delete;

private:
    // Opens the lock file and waits for its lock; null when it came, else
    // why the write goes on without it.
    const char* Take(const char* path);

    HANDLE file_;
    HGLOBAL name_;  // the lock file's name where it does not fit inline_
    char* nameText_;
    bool held_;
    const char* unheld_;
    char inline_[MAX_PATH + 16];
};

// The writer holds its temporary file from its making until the file has
// become the target, the proof that it is in use: on the Windows build
// open without FILE_SHARE_DELETE, so that no remover can open it
// (runtime::TemporaryHeldBySharing, file_facts.h), natively with one byte
// locked (LockFileEx, the byte at offset kTemporaryLockOffsetHigh << 32)
// from just after it made the file. A remover honours both. The byte lies far past any content, so that on Windows, where locks
// keep readers out of the bytes they cover, nobody's reads meet it. A
// write that finds a slot taken by what a killed write left removes it and
// takes the slot; the first write of a process to a target looks at all of
// the target's other temporary names (no other file of the folder). What it
// removes is a plain file with one name, not a link, folder or read-only
// file, last written more than 3 s before, that it can open for writing
// without following a link and lock there.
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

// The kinds of call of the writer.
enum FileCall {
    kFileCallAllocation,
    kFileCallOpen,
    kFileCallRead,
    kFileCallWrite,
    kFileCallFlush,
    kFileCallRename,
    kFileCallStatus,
    kFileCallLock,
    kFileCallKinds
};
// When set, the writer (and FileReadWhole, which reads as the writer
// reads) asks it before each system call of the kind and fails the call
// (with the error the system gives) when it answers true. Only tests set
// it; it covers the writer on both builds.
extern bool (*FileCallFault)(FileCall call);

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

#include "cmi/status.h"

#include "cmi/boundary.h"
#include "cmi/core_data.h"
#include "cmi/ini.h"
#include "cmi/locator.h"
#include "runtime.h"
#include "runtime_files.h"
#include "target_lock.h"

const char StatusLetters[] = "NICPFB";
const char ExitLetters[] = "LTS";

namespace {

// The working block of an edit; a longer text gets a block that fits it.
const SIZE_T kWorkingBlockSize = 100;
// An edit adds at most a comma and the letter to the text and its NUL.
const SIZE_T kEditGrowth = 2;

// The length of the text in a block of the given size, never reading past
// it: a block without a NUL counts as text throughout.
SIZE_T BoundedLength(const char* text, SIZE_T size) {
    SIZE_T length = 0;
    while (length < size && text[length]) ++length;
    return length;
}

bool InSet(const char* set, char c) {
    for (; set && *set; ++set)
        if (*set == c) return true;
    return false;
}

// One comma-separated piece of a status text: [start, end), the comma not
// included.
struct Token {
    SIZE_T start;
    SIZE_T end;
};

// The token that starts at start; its end is the next comma or the end.
Token TokenAt(const char* chars, SIZE_T start, SIZE_T length) {
    SIZE_T end = start;
    while (end < length && chars[end] != ',') ++end;
    return Token{start, end};
}

enum TokenKind { kEmptyToken, kEntryFlagToken, kStatusToken, kExitToken, kOtherToken };

// "ab-initio" and "resume" say how the course system started the lesson; an
// edit drops them and the status tests pass over them.
bool IsEntryFlag(const char* chars, Token token) {
    SIZE_T start = token.start, end = token.end;
    while (start < end && IsBlank(chars[start])) ++start;
    while (end > start && IsBlank(chars[end - 1])) --end;
    SIZE_T length = end - start;
    return (length == 9 && TextEqualNoCaseN(chars + start, "ab-initio", 9)) ||
           (length == 6 && TextEqualNoCaseN(chars + start, "resume", 6));
}

// A token is keyed by its first letter; what stands before that letter is
// passed over. Blank tokens are empty.
TokenKind KindOf(const char* chars, Token token) {
    SIZE_T first = token.start;
    while (first < token.end && IsBlank(chars[first])) ++first;
    if (first == token.end) return kEmptyToken;
    if (IsEntryFlag(chars, token)) return kEntryFlagToken;
    while (first < token.end && !IsAsciiLetter(chars[first])) ++first;
    if (first == token.end) return kOtherToken;
    char key = AsciiUpper(chars[first]);
    if (InSet(StatusLetters, key)) return kStatusToken;
    if (InSet(ExitLetters, key)) return kExitToken;
    return kOtherToken;
}

// The block size that holds the edited text: 100 bytes, or the text, the two
// added characters and the NUL when that is more. A block that cannot be
// locked to measure its text is given the working size.
SIZE_T EditBlockSize(HGLOBAL text) {
    SIZE_T size = HandleSize(text);
    if (size + kEditGrowth + 1 <= kWorkingBlockSize) return kWorkingBlockSize;
    HandleLockGuard block(text);
    if (!block) return kWorkingBlockSize;
    SIZE_T needed = BoundedLength(block.get(), size) + kEditGrowth + 1;
    return needed > kWorkingBlockSize ? needed : kWorkingBlockSize;
}

// Writes the tokens of an edited text one after another, a comma between two.
struct TokenWriter {
    char* out;
    SIZE_T used;
    void Put(const char* bytes, SIZE_T count) {
        if (used > 0) out[used++] = ',';
        MemoryCopy(out + used, bytes, count);
        used += count;
    }
};

// Writes the text in the status shape: the status tokens first, the other
// tokens next, the exit tokens last, each group in the order it stood. The
// tokens of the edited kind give way to the one new letter; entry flags and
// empty tokens go.
SIZE_T WriteEdited(const char* source, SIZE_T length, char letter, TokenKind edited, char* out) {
    TokenWriter writer{out, 0};
    const TokenKind order[] = {kStatusToken, kOtherToken, kExitToken};
    for (TokenKind kind : order) {
        if (kind == edited) {
            writer.Put(&letter, 1);
            continue;
        }
        for (SIZE_T start = 0; start <= length;) {
            Token token = TokenAt(source, start, length);
            if (KindOf(source, token) == kind) writer.Put(source + token.start, token.end - token.start);
            start = token.end + 1;
        }
    }
    out[writer.used] = 0;
    return writer.used;
}

// The status that the output file holds: the empty string when the file,
// its section or its key is missing, null when no output path can be had.
HGLOBAL GetOutputStatus() {
    OwnedHandle outputPath(GetCmiValue("Core", "Output_file"));
    HandleLockGuard path(outputPath.get());
    if (!path) return nullptr;
    if (!path.get()[0]) return NewStringHandle("", 0);
    return GetProfileText(path.get(), "Core", "Lesson_Status");
}

// Stores the edited status in the output file under the hold of its lock
// that the read of the old status was made under, then frees it.
void StoreStatus(HGLOBAL edited, const TargetLock& lock) {
    OwnedHandle owned(edited);
    HandleLockGuard text(owned.get());
    if (text) PutOutputValue("Core", "Lesson_Status", text.get(), &lock);
}

// The output file's lock, held from the read of the status to its write,
// so that a status that another lesson writes meanwhile is not lost. A
// lock that cannot be had lets the edit go on without it (the trace says
// so); false only when the lock refuses the path. Without an output file
// there is nothing to lock, and nothing is written.
bool LockOutputFile(TargetLock* lock, const char* path) {
    if (!path || !path[0] || lock->Granted()) return true;
    DWORD error = GetLastError();
    if (TraceOn(&Vnint32Trace))
        TraceLine("VNINT32: [Core] Lesson_Status not written to %s: %s", path, WriteFailureCause(error));
    return false;
}

HGLOBAL OutputPath() { return GetCmiValue("Core", "Output_file"); }

bool IsEmptyText(HGLOBAL handle) {
    HandleLockGuard text(handle);
    return !text || !text.get()[0];
}

// An exit flag is added to the status that the output file already holds, so
// that a status set while the lesson ran survives the exit. Only when the
// output file holds none does the status of PARAM.CMI serve.
void SetExitLetter(char letter) {
    OwnedHandle outputPath(OutputPath());
    HandleLockGuard path(outputPath.get());
    TargetLock lock(path.get() && path.get()[0] ? path.get() : nullptr);
    if (!LockOutputFile(&lock, path.get())) return;
    OwnedHandle status(GetOutputStatus());
    if (IsEmptyText(status.get())) status.reset(GetLessonStatus());
    StoreStatus(ReplaceStatusLetter(status.release(), letter, kExitGroup), lock);
}

}  // namespace

LONG HasStatusLetter(const char* text, char letter) {
    if (!text) return 0;
    SIZE_T length = TextLength(text);
    for (SIZE_T start = 0; start <= length;) {
        Token token = TokenAt(text, start, length);
        start = token.end + 1;
        if (IsEntryFlag(text, token)) continue;
        // A token starts after a comma, a non-letter, so it starts a word.
        bool wordStart = true;
        for (SIZE_T i = token.start; i < token.end; ++i) {
            if (wordStart && AsciiUpper(text[i]) == letter) return 1;
            wordStart = !IsAsciiLetter(text[i]);
        }
    }
    return 0;
}

HGLOBAL ReplaceStatusLetter(HGLOBAL text, char letter, StatusGroup group) {
    if (!text) return nullptr;
    SIZE_T editSize = EditBlockSize(text);
    // A text longer than the working block is copied behind the room of the
    // edited text in its own block, which shrinks again after the edit;
    // a shorter one is copied to the stack.
    SIZE_T copyRoom = editSize > kWorkingBlockSize ? editSize : 0;
    // The routine owns the text: a block that cannot be resized is freed
    // rather than lost.
    OwnedHandle owned(text);
    HGLOBAL block = HandleReAlloc(text, editSize + copyRoom);
    if (!block) return nullptr;
    owned.Reallocated(block);
    SIZE_T size = HandleSize(block);
    HandleLockGuard locked(block);
    char* chars = locked.get();
    if (!chars || size < copyRoom + kEditGrowth + 1) return owned.release();
    SIZE_T room = size - copyRoom;
    // The text is cut only where the block could not be grown to fit it.
    SIZE_T length = BoundedLength(chars, room);
    if (length > room - kEditGrowth - 1) length = room - kEditGrowth - 1;

    char shortCopy[kWorkingBlockSize];
    char* source = copyRoom ? chars + room : shortCopy;
    if (!copyRoom && length >= sizeof shortCopy) length = sizeof shortCopy - 1;
    MemoryCopy(source, chars, length);
    source[length] = 0;
    WriteEdited(source, length, letter, group == kExitGroup ? kExitToken : kStatusToken, chars);
    locked.Unlock();
    block = owned.release();
    if (copyRoom) {
        // A block that cannot shrink still holds the edited text.
        HGLOBAL shrunk = HandleReAlloc(block, editSize);
        if (shrunk) block = shrunk;
    }
    return block;
}

HGLOBAL GetLessonStatus() { return GetCmiValue("Core", "Lesson_Status"); }

LONG IsLessonStatus(char letter) {
    OwnedHandle status(GetLessonStatus());
    HandleLockGuard text(status.get());
    return HasStatusLetter(text.get(), letter);
}

void SetLessonStatusLetter(char letter) {
    OwnedHandle outputPath(OutputPath());
    HandleLockGuard path(outputPath.get());
    TargetLock lock(path.get() && path.get()[0] ? path.get() : nullptr);
    if (!LockOutputFile(&lock, path.get())) return;
    HGLOBAL status = GetOutputStatus();
    if (!status) return;
    StoreStatus(ReplaceStatusLetter(status, letter, kStatusGroup), lock);
}

LIBRARY_EXPORT LONG WINAPI VNIsCompleted(void) {
    ExportedCall call("VNIsCompleted");
    return call.Returns(IsLessonStatus('C'));
}
LIBRARY_EXPORT LONG WINAPI VNIsStarted(void) {
    ExportedCall call("VNIsStarted");
    return call.Returns(IsLessonStatus('I'));
}
LIBRARY_EXPORT LONG WINAPI VNIsPassed(void) {
    ExportedCall call("VNIsPassed");
    return call.Returns(IsLessonStatus('P'));
}
LIBRARY_EXPORT LONG WINAPI VNIsFailed(void) {
    ExportedCall call("VNIsFailed");
    return call.Returns(IsLessonStatus('F'));
}

LIBRARY_EXPORT void WINAPI VNSetCompleted(void) {
    ExportedCall call("VNSetCompleted");
    SetLessonStatusLetter('C');
}
LIBRARY_EXPORT void WINAPI VNSetStarted(void) {
    ExportedCall call("VNSetStarted");
    SetLessonStatusLetter('I');
}
LIBRARY_EXPORT void WINAPI VNSetPassed(void) {
    ExportedCall call("VNSetPassed");
    SetLessonStatusLetter('P');
}
LIBRARY_EXPORT void WINAPI VNSetFailed(void) {
    ExportedCall call("VNSetFailed");
    SetLessonStatusLetter('F');
}

LIBRARY_EXPORT void WINAPI VNSetTimedOut(void) {
    ExportedCall call("VNSetTimedOut");
    SetExitLetter('T');
}
LIBRARY_EXPORT void WINAPI VNSetLoggedOut(void) {
    ExportedCall call("VNSetLoggedOut");
    SetExitLetter('L');
}

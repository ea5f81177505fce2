#include "cmi/status.h"

#include "cmi/boundary.h"
#include "cmi/core_data.h"
#include "cmi/ini.h"
#include "cmi/locator.h"
#include "runtime.h"

const char StatusLetters[] = "NICPF";
const char ExitLetters[] = "LT";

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

// The status that the output file holds: the empty string when the file,
// its section or its key is missing, null when no output path can be had.
HGLOBAL GetOutputStatus() {
    OwnedHandle outputPath(GetCmiValue("Core", "Output_file"));
    HandleLockGuard path(outputPath.get());
    if (!path) return nullptr;
    if (!path.get()[0]) return NewStringHandle("", 0);
    return GetProfileText(path.get(), "Core", "Lesson_Status");
}

// Stores the edited status in the output file, then frees it.
void StoreStatus(HGLOBAL edited) {
    {
        HandleLockGuard text(edited);
        if (text) VNSetStatus(text.get());
    }
    HandleFree(edited);
}

bool IsEmptyText(HGLOBAL handle) {
    HandleLockGuard text(handle);
    return !text || !text.get()[0];
}

// An exit flag is added to the status that the output file already holds, so
// that a status set while the lesson ran survives the exit. Only when the
// output file holds none does the status of PARAM.CMI serve.
void SetExitLetter(char letter) {
    HGLOBAL status = GetOutputStatus();
    if (IsEmptyText(status)) {
        HandleFree(status);
        status = GetLessonStatus();
    }
    StoreStatus(ReplaceStatusLetter(status, letter, ExitLetters));
}

}  // namespace

LONG HasStatusLetter(HGLOBAL text, char letter) {
    LONG answer = 0;
    SIZE_T size = HandleSize(text);
    char* chars = static_cast<char*>(HandleLock(text));
    if (chars) {
        bool wordStart = true;
        for (SIZE_T i = 0; i < size && chars[i]; ++i) {
            if (wordStart && AsciiUpper(chars[i]) == letter) {
                answer = 1;
                break;
            }
            wordStart = !IsAsciiLetter(chars[i]);
        }
        HandleUnlock(text);
    }
    HandleFree(text);
    return answer;
}

HGLOBAL ReplaceStatusLetter(HGLOBAL text, char letter, const char* set) {
    if (!text) return nullptr;
    HGLOBAL block = HandleReAlloc(text, EditBlockSize(text));
    if (!block) {
        // The routine owns the text: a block that cannot be resized is
        // freed rather than lost.
        HandleFree(text);
        return nullptr;
    }
    SIZE_T size = HandleSize(block);
    char* chars = static_cast<char*>(HandleLock(block));
    if (!chars) return block;
    if (size < kEditGrowth + 1) {
        HandleUnlock(block);
        return block;
    }
    // The text is cut only where the block could not be grown to fit it.
    SIZE_T length = BoundedLength(chars, size);
    if (length > size - kEditGrowth - 1) length = size - kEditGrowth - 1;
    chars[length] = 0;

    SIZE_T match = 0;
    bool tokenStart = true;
    for (; match < length; ++match) {
        char c = chars[match];
        if (tokenStart && InSet(set, AsciiUpper(c))) break;
        if (IsAsciiLetter(c))
            tokenStart = false;
        else if (c == ',')
            tokenStart = true;
    }
    // The matched word and the non-letters after it go; the rest moves up.
    SIZE_T end = match;
    while (end < length && IsAsciiLetter(chars[end])) ++end;
    while (end < length && !IsAsciiLetter(chars[end])) ++end;
    MemoryMove(chars + match, chars + end, length - end + 1);
    length -= end - match;

    if (length > 0 && IsAsciiLetter(chars[length - 1])) chars[length++] = ',';
    chars[length++] = letter;
    chars[length] = 0;
    HandleUnlock(block);
    return block;
}

HGLOBAL GetLessonStatus() { return GetCmiValue("Core", "Lesson_Status"); }

LONG IsLessonStatus(char letter) { return HasStatusLetter(GetLessonStatus(), letter); }

void SetLessonStatusLetter(char letter) {
    HGLOBAL status = GetOutputStatus();
    if (!status) return;
    StoreStatus(ReplaceStatusLetter(status, letter, StatusLetters));
}

LIBRARY_EXPORT LONG WINAPI VNIsCompleted(void) { return IsLessonStatus('C'); }
LIBRARY_EXPORT LONG WINAPI VNIsStarted(void) { return IsLessonStatus('I'); }
LIBRARY_EXPORT LONG WINAPI VNIsPassed(void) { return IsLessonStatus('P'); }
LIBRARY_EXPORT LONG WINAPI VNIsFailed(void) { return IsLessonStatus('F'); }

LIBRARY_EXPORT void WINAPI VNSetCompleted(void) { SetLessonStatusLetter('C'); }
LIBRARY_EXPORT void WINAPI VNSetStarted(void) { SetLessonStatusLetter('I'); }
LIBRARY_EXPORT void WINAPI VNSetPassed(void) { SetLessonStatusLetter('P'); }
LIBRARY_EXPORT void WINAPI VNSetFailed(void) { SetLessonStatusLetter('F'); }

LIBRARY_EXPORT void WINAPI VNSetTimedOut(void) { SetExitLetter('T'); }
LIBRARY_EXPORT void WINAPI VNSetLoggedOut(void) { SetExitLetter('L'); }

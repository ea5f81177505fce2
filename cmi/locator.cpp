#include "cmi/locator.h"

#include "cmi/boundary.h"
#include "cmi/ini.h"
#include "runtime.h"
#include "runtime_files.h"
#include "target_lock.h"
#include "trace.h"

char OutputFilePath[kCachedPathSize];
char InteractionsFilePath[kCachedPathSize];
char CourseIdentifier[kCachedPathSize];
char StudentIdentifier[kCachedPathSize];
bool HandshakeComplete;

namespace {

const char kParamFileName[] = "PARAM.CMI";
// Room for a Windows directory as long as a Windows path usually is.
const UINT kDirectoryRoom = 260;

// The trace line of a read: the value and where it came from, or why
// nothing was found.
void TraceRead(const char* path, const char* section, const char* key, HGLOBAL value) {
    char quoted[kTraceQuotedSize];
    HandleLockGuard text(value);
    unsigned long long size = 0;
    if (text && text.get()[0])
        TraceLine("VNINT32: [%s] %s = %s from %s", section, key, TraceQuoted(text.get(), quoted), path);
    else if (!FileStatus(path, &size)) TraceLine("VNINT32: [%s] %s: PARAM.CMI not found: %s", section, key, path);
    else TraceLine("VNINT32: [%s] %s: no value in %s", section, key, path);
}

// The longest value that PutOutputValue writes.
const size_t kLongestValue = 32766;

bool HasLineBreak(const char* text) {
    for (; text && *text; ++text)
        if (IsLineBreak(*text)) return true;
    return false;
}

bool HasChar(const char* text, char c) {
    for (; text && *text; ++text)
        if (*text == c) return true;
    return false;
}

// A copy of the value in which every line break (CR LF, CR or LF) is one blank.
HGLOBAL OneLineValue(const char* value) {
    size_t length = TextLength(value);
    OwnedHandle handle(HandleAlloc(length + 1));
    HandleLockGuard locked(handle.get());
    char* out = locked.get();
    if (!out) return nullptr;
    for (const char* p = value; p && *p; ++p) {
        if (*p == '\r' && p[1] == '\n') ++p;
        *out++ = IsLineBreak(*p) ? ' ' : *p;
    }
    *out = 0;
    locked.Unlock();
    return handle.release();
}

void CopyCachedPath(char* cache, const char* section, const char* key) {
    OwnedHandle value(GetCmiValue(section, key));
    HandleLockGuard text(value.get());
    if (!text) return;
    size_t length = TextLength(text.get());
    if (length >= kCachedPathSize) return;  // GetProfileText never gives more
    MemoryMove(cache, text.get(), length + 1);
}

}  // namespace

HGLOBAL GetParamFilePath() {
    // The directory is read straight into the block the path is built in;
    // one that does not fit the usual room is read again with the room it
    // asks for, so that PARAM.CMI is never looked for in a cut directory.
    UINT room = kDirectoryRoom;
    for (int attempt = 0; attempt < 2; ++attempt) {
        OwnedHandle block(HandleAllocUninitialised(room + 1 + sizeof kParamFileName));
        HandleLockGuard path(block.get());
        if (!path) return nullptr;
        UINT length = GetWindowsDirectoryA(path.get(), room);
        if (length >= room) {
            if (attempt == 0) {
                room = length + 1;
                continue;
            }
            length = 0;  // it grew between the two reads: no directory
        }
        if (length == 0 || path.get()[length - 1] != '\\') path.get()[length++] = '\\';
        MemoryCopy(path.get() + length, kParamFileName, sizeof kParamFileName);
        return block.release();
    }
    return nullptr;
}

const char* KeptInteractionsPath() {
    if (!InteractionsFilePath[0]) return nullptr;
    if (TraceOn(&Vnint32Trace))
        TraceLine("VNINT32: %s = \"%s\" as kept by VNReadComplete", "Interactions_File", InteractionsFilePath);
    return InteractionsFilePath;
}

HGLOBAL GetCmiValue(const char* section, const char* key) {
    const char* cached = nullptr;
    if (TextEqualNoCase(key, "Output_file") && OutputFilePath[0]) cached = OutputFilePath;
    else if (TextEqualNoCase(key, "Interactions_File") && InteractionsFilePath[0]) cached = InteractionsFilePath;
    if (cached) {
        if (TraceOn(&Vnint32Trace)) TraceLine("VNINT32: %s = \"%s\" as kept by VNReadComplete", key, cached);
        return NewStringHandle(cached, TextLength(cached));
    }

    OwnedHandle path(GetParamFilePath());
    HandleLockGuard paramFile(path.get());
    if (!paramFile) return nullptr;
    HGLOBAL value = GetProfileText(paramFile.get(), section, key);
    if (TraceOn(&Vnint32Trace)) TraceRead(paramFile.get(), section, key, value);
    if (!TextEqualNoCase(key, "Output_file")) return value;
    // A bare name is the file of the Windows directory, where the profile
    // calls put it: the path is made whole here, so that every reader and
    // writer of the output file, whether through the profile calls or not,
    // reaches that one file.
    OwnedHandle name(value);
    HandleLockGuard nameText(name.get());
    if (!nameText) return nullptr;
    if (!nameText.get()[0]) return name.release();
    return ProfileFilePath(nameText.get());
}

HGLOBAL GetCmiKeyList(const char* section, size_t* length) {
    OwnedHandle path(GetParamFilePath());
    HandleLockGuard paramFile(path.get());
    if (!paramFile) return nullptr;
    HGLOBAL list = GetProfileKeyList(paramFile.get(), section, length);
    if (TraceOn(&Vnint32Trace)) TraceSectionRead(paramFile.get(), section, list ? "key lines" : nullptr);
    return list;
}

void TraceSectionRead(const char* path, const char* section, const char* found) {
    unsigned long long size = 0;
    if (found) TraceLine("VNINT32: section [%s]: %s read from %s", section, found, path);
    else if (!FileStatus(path, &size)) TraceLine("VNINT32: section [%s]: PARAM.CMI not found: %s", section, path);
    else TraceLine("VNINT32: section [%s]: could not be read from %s", section, path);
}

LONG GetCmiInteger(const char* section, const char* key) {
    OwnedHandle value(GetCmiValue(section, key));
    HandleLockGuard text(value.get());
    if (!text) return 0;
    return ParseDecimalLong(text.get());
}

void PutOutputValue(const char* section, const char* key, const char* value, const TargetLock* held) {
    if (!section || !key || HasLineBreak(section) || HasLineBreak(key) || HasChar(key, '=')) return;
    // A key line that starts with "[" is read as a section header, and a
    // "]" ends a section name early for Windows: neither reads back.
    const char* keyStart = key;
    while (*keyStart == ' ' || *keyStart == '\t') ++keyStart;
    if (*keyStart == '[' || HasChar(section, ']')) return;
    // The Windows profile calls carry a value as a counted UTF-16 string of
    // at most 32767 characters, so a longer value would not read back there;
    // it is not written, on both builds alike, and the key keeps the value
    // it had.
    if (TextLength(value) > kLongestValue) return;
    OwnedHandle outputPath(GetCmiValue("Core", "Output_file"));
    HandleLockGuard path(outputPath.get());
    if (!path || !path.get()[0]) {
        if (TraceOn(&Vnint32Trace)) TraceLine("VNINT32: [%s] %s not written: no output file named", section, key);
        return;
    }
    OwnedHandle oneLine(OneLineValue(value));
    HandleLockGuard text(oneLine.get());
    if (!text) return;
    BOOL written = PutProfileText(path.get(), section, key, text.get(), held);
    DWORD error = GetLastError();
    if (TraceOn(&Vnint32Trace)) {
        char quoted[kTraceQuotedSize];
        if (written)
            TraceLine("VNINT32: [%s] %s = %s written to %s", section, key, TraceQuoted(text.get(), quoted), path.get());
        else
            TraceLine("VNINT32: [%s] %s = %s not written to %s: %s", section, key, TraceQuoted(text.get(), quoted),
                      path.get(), WriteFailureCause(error));
    }
}

void PutOutputSection(const char* section, const char* text) {
    OwnedHandle outputPath(GetCmiValue("Core", "Output_file"));
    HandleLockGuard path(outputPath.get());
    if (!path) return;
    bool written = ReplaceSectionText(path.get(), section, text);
    DWORD error = GetLastError();
    if (TraceOn(&Vnint32Trace)) {
        if (!path.get()[0]) TraceLine("VNINT32: section [%s] not written: no output file named", section);
        else if (written)
            TraceLine("VNINT32: section [%s] of %lu characters written to %s", section,
                      static_cast<unsigned long>(TextLength(text)), path.get());
        else TraceLine("VNINT32: section [%s] not written to %s: %s", section, path.get(), WriteFailureCause(error));
    }
}

void ForgetHandshake() {
    OutputFilePath[0] = 0;
    InteractionsFilePath[0] = 0;
    CourseIdentifier[0] = 0;
    StudentIdentifier[0] = 0;
    HandshakeComplete = false;
}

LIBRARY_EXPORT void WINAPI VNReadComplete(void) {
    ExportedCall call("VNReadComplete");
    // Everything is taken before the file that holds it is deleted. The
    // identifiers are taken only by the first handshake: a second one finds
    // PARAM.CMI gone and would forget them.
    CopyCachedPath(OutputFilePath, "Core", "Output_file");
    CopyCachedPath(InteractionsFilePath, "Evaluation", "Interactions_file");
    if (!HandshakeComplete) {
        CopyCachedPath(CourseIdentifier, "Evaluation", "Course_ID");
        CopyCachedPath(StudentIdentifier, "Core", "Student_ID");
        HandshakeComplete = true;
    }
    OwnedHandle path(GetParamFilePath());
    HandleLockGuard paramFile(path.get());
    if (!paramFile) return;
    bool removed = FileRemove(paramFile.get());
    if (TraceOn(&Vnint32Trace))
        TraceLine("VNINT32: handshake: output file \"%s\", interactions file \"%s\"; %s %s", OutputFilePath,
                  InteractionsFilePath, removed ? "deleted" : "could not delete", paramFile.get());
}

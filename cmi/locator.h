// Where the CMI files are: PARAM.CMI in the Windows directory, which Vorena
// writes before the lesson starts, and the output and interactions files it
// names. Also the handshake VNReadComplete, after which the two output paths
// come from the caches and PARAM.CMI is gone.
#pragma once

#include "windows_api.h"

// The output paths as VNReadComplete found them; empty until then (the entry
// point empties them at load). Large enough for any value a key can hold, so
// a path is never cut.
const unsigned kCachedPathSize = 65536;
extern char OutputFilePath[kCachedPathSize];
extern char InteractionsFilePath[kCachedPathSize];
// [Evaluation] Course_ID and [Core] Student_ID as the first VNReadComplete
// found them, for the interaction records written after PARAM.CMI is gone.
extern char CourseIdentifier[kCachedPathSize];
extern char StudentIdentifier[kCachedPathSize];
// True once VNReadComplete has run in this process.
extern bool HandshakeComplete;

// Back to the state of a fresh load: every cache empty, no handshake yet.
void ForgetHandshake();

// The full path of PARAM.CMI: the Windows directory, a backslash unless it
// ends with one, and "PARAM.CMI". Null when memory fails.
HGLOBAL GetParamFilePath();

// A value of PARAM.CMI, or the cached path for the keys "Output_file" and
// "Interactions_File" (any case, any section) once the cache is set. A bare
// file name of "Output_file" (no folder, no drive) comes back as the file of
// that name in the Windows directory, where the profile calls put it. The
// empty string when there is none; null when memory fails.
HGLOBAL GetCmiValue(const char* section, const char* key);

// The kept interactions path once VNReadComplete has set it, without a copy;
// null before (then GetCmiValue reads PARAM.CMI).
const char* KeptInteractionsPath();

// The value read as atol reads it; 0 when there is none.
LONG GetCmiInteger(const char* section, const char* key);

// The key lines of one section of PARAM.CMI in one read (GetProfileKeyList):
// the empty list when the section is missing, null when PARAM.CMI is.
HGLOBAL GetCmiKeyList(const char* section, size_t* length = nullptr);

// The trace line of a section read from PARAM.CMI at path: what was read
// (`found`), or, for null, why nothing was.
void TraceSectionRead(const char* path, const char* section, const char* found);

class TargetLock;  // target_lock.h

// Writes one key into the output file. The value goes onto exactly one line:
// each line break in it becomes one blank. Names that could not be read back
// as themselves (a line break in either, "=" in the key or "[" at its start,
// "]" in the section), a value longer than 32766 characters (more than the
// Windows profile calls carry) and an unknown output path write nothing.
// With `held`, the write works under the caller's hold of the output file's
// lock.
void PutOutputValue(const char* section, const char* key, const char* value, const TargetLock* held = nullptr);

// Replaces the body of one section of the output file (host line breaks).
void PutOutputSection(const char* section, const char* text);

LIBRARY_EXPORT void WINAPI VNReadComplete(void);

// Status texts: the lesson status and, through the same two text routines,
// the status of objectives and attempts. A status text is a comma-separated
// list of tokens, each keyed by its first letter: a status (N, I, C, P, F,
// B: not attempted, incomplete, completed, passed, failed, browsed) first,
// an exit flag (L, T, S: logout, time-out, suspend) last, as the AICC
// guideline shapes it. "ab-initio" and "resume" are entry flags of the
// launch, not part of a status the lesson reports.
#pragma once

#include "windows_api.h"

// The letters that key a status token, and those that key an exit flag.
extern const char StatusLetters[];
extern const char ExitLetters[];

// The group of tokens that an edit replaces: the status (StatusLetters) or
// the exit flag (ExitLetters).
enum StatusGroup { kStatusGroup, kExitGroup };

// 1 when some word of the text (a run of ASCII letters at the start of the
// text or after a non-letter) starts with the upper-case letter in either
// case, else 0; tokens that are entry flags are passed over. The text stays
// the caller's; a null text gives 0.
LONG HasStatusLetter(const char* text, char letter);

// Edits the text into the status shape: with group kStatusGroup every status
// token gives way to the letter, placed first; with group kExitGroup every
// exit token gives way to the letter, placed last. Other tokens stay between
// the two as they stood; entry flags and empty tokens go. The letter is
// stored exactly as passed. Takes the handle and gives back the edited
// block, resized to 100 bytes (or more when a longer text needs it), which
// the caller then owns. Null when the handle is null or cannot be resized; a
// block that cannot be locked comes back unedited.
HGLOBAL ReplaceStatusLetter(HGLOBAL text, char letter, StatusGroup group);

// The status that PARAM.CMI holds (section "Core", key "Lesson_Status").
HGLOBAL GetLessonStatus();
// Whether the status of PARAM.CMI holds a word starting with the letter.
LONG IsLessonStatus(char letter);
// Records the status letter in the status of the output file.
void SetLessonStatusLetter(char letter);

// The tests answer for PARAM.CMI; the setters write the output file.
LIBRARY_EXPORT LONG WINAPI VNIsCompleted(void);
LIBRARY_EXPORT LONG WINAPI VNIsStarted(void);
LIBRARY_EXPORT LONG WINAPI VNIsPassed(void);
LIBRARY_EXPORT LONG WINAPI VNIsFailed(void);
LIBRARY_EXPORT void WINAPI VNSetCompleted(void);
LIBRARY_EXPORT void WINAPI VNSetStarted(void);
LIBRARY_EXPORT void WINAPI VNSetPassed(void);
LIBRARY_EXPORT void WINAPI VNSetFailed(void);
// The exit flags, added to the status the output file holds (or, when it
// holds none, to that of PARAM.CMI).
LIBRARY_EXPORT void WINAPI VNSetTimedOut(void);
LIBRARY_EXPORT void WINAPI VNSetLoggedOut(void);

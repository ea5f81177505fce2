// The everyday lesson data that the lesson reads from PARAM.CMI and writes
// into the output file. String results are new string handles the caller
// frees; every write goes through the locator's PutOutputValue or
// PutOutputSection.
#pragma once

#include "windows_api.h"

LIBRARY_EXPORT HGLOBAL WINAPI VNGetUserID(void);
LIBRARY_EXPORT HGLOBAL WINAPI VNGetUserName(void);
LIBRARY_EXPORT HGLOBAL WINAPI VNGetLocation(void);
LIBRARY_EXPORT HGLOBAL WINAPI VNGetStatus(void);
LIBRARY_EXPORT LONG WINAPI VNGetScore(void);
LIBRARY_EXPORT LONG WINAPI VNGetAttempt(void);
LIBRARY_EXPORT LONG WINAPI VNGetMasteryScore(void);
LIBRARY_EXPORT HGLOBAL WINAPI VNGetCourseID(void);
LIBRARY_EXPORT HGLOBAL WINAPI VNGetDemographics(const char* field);
LIBRARY_EXPORT HGLOBAL WINAPI VNGetCustomField(const char* table, const char* field);
// The private path of "Private_Area", or that of "Core" when it is empty.
LIBRARY_EXPORT HGLOBAL WINAPI VNGetPath(void);
// The time "hours:minutes:seconds" as seconds, modulo 2^32.
LIBRARY_EXPORT LONG WINAPI VNGetTime(void);
// Whole section bodies, lines separated by CR; null without PARAM.CMI.
LIBRARY_EXPORT HGLOBAL WINAPI VNGetData(void);
LIBRARY_EXPORT HGLOBAL WINAPI VNGetConfig(void);

LIBRARY_EXPORT void WINAPI VNSetLocation(const char* location);
LIBRARY_EXPORT void WINAPI VNSetStatus(const char* status);
LIBRARY_EXPORT void WINAPI VNSetScore(LONG score);
// Stores the seconds as "%02ld:%02ld:%02ld", each part truncated toward zero.
LIBRARY_EXPORT void WINAPI VNSetTime(LONG seconds);
// Replaces the body of section "Core_Lesson" of the output file.
LIBRARY_EXPORT void WINAPI VNSetData(const char* data);
LIBRARY_EXPORT void WINAPI VNSetCustomField(const char* table, const char* field, const char* data);

// The time arithmetic of VNGetTime and VNSetTime, apart from the files.
// SecondsOfTime: (hours * 60 + minutes) * 60 + seconds modulo 2^32 of a text
// "hours:minutes:seconds", each part read as atol reads it after its colon.
// FormatTime: "%02ld:%02ld:%02ld" of the seconds, each part truncated
// toward zero, into text (kTimeTextSize bytes hold every result); gives the
// length. Every result of FormatTime reads back as the same seconds.
const size_t kTimeTextSize = 40;
LONG SecondsOfTime(const char* text);
size_t FormatTime(LONG seconds, char* text, size_t size);

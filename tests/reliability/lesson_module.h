// VNINT32.U32 loaded as the host loads it, with the exported functions that
// the reliability tests call, and the example lesson's files: PARAM.CMI in
// the Windows directory naming an output and an interactions file.
#pragma once

#include <string>

#include "windows_api.h"

namespace reliability {

struct Lesson {
    HMODULE module = nullptr;
    HGLOBAL(WINAPI* GetUserID)();
    HGLOBAL(WINAPI* GetStatus)();
    HGLOBAL(WINAPI* GetData)();
    HGLOBAL(WINAPI* GetConfig)();
    HGLOBAL(WINAPI* GetObjID)(LONG);
    HGLOBAL(WINAPI* GetDemographics)(const char*);
    HGLOBAL(WINAPI* GetCustomField)(const char*, const char*);
    LONG(WINAPI* GetScore)();
    LONG(WINAPI* GetTime)();
    LONG(WINAPI* GetObjCount)();
    LONG(WINAPI* IsStarted)();
    LONG(WINAPI* IsObjPassed)(LONG);
    void(WINAPI* ReadComplete)();
    void(WINAPI* SetLocation)(const char*);
    void(WINAPI* SetStatus)(const char*);
    void(WINAPI* SetScore)(LONG);
    void(WINAPI* SetTime)(LONG);
    void(WINAPI* SetData)(const char*);
    void(WINAPI* SetCustomField)(const char*, const char*, const char*);
    void(WINAPI* SetObj)(LONG, const char*, LONG, const char*, LONG, LONG, LONG, LONG);
    void(WINAPI* SetPassed)();
    void(WINAPI* SetLoggedOut)();
    void(WINAPI* AddComment)(LONG, const char*);
    void(WINAPI* AddInteraction)(const char*, const char*, const char*, const char*, const char*, const char*,
                                 const char*, const char*, const char*, const char*);
    void(WINAPI* AddInteractionEx)(const char*, const char*, const char*, const char*, const char*, const char*,
                                   const char*, const char*, const char*, const char*, const char*);
};

// Loads the module and resolves every function; false when any is missing.
bool LoadLesson(const std::string& path, Lesson* lesson);
void UnloadLesson(Lesson* lesson);

// The text of a string result, which is then freed; false for a handle that
// came back locked or cannot be freed. A null handle is the empty text.
bool TakeResult(HGLOBAL handle, std::string* text);
// Where the layer's own lock fails, an unlock can fail with it and leave a
// result locked; tests of lock faults accept such a result (and unlock it).
extern bool lockedResultsAllowed;

// The example PARAM.CMI with its output files in `folder`, written into the
// Windows directory. Gives the paths of the output and interactions files
// (POSIX paths: these tests run on the native build only).
struct LessonFiles {
    std::string param, output, interactions;
};
LessonFiles WriteExampleParamFile(const std::string& folder);

// True when the text is whole lines of RFC 4180 records, each line ending
// with CR LF, and every record has at least `fields` fields.
bool IsWholeCsv(const std::string& text, size_t fields);

}  // namespace reliability

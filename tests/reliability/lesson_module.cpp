/*
 * Gives the tests their hold on the library and on its files. LoadLesson fills a Lesson with the
 * module and its entry points, and UnloadLesson gives the module back. TakeResult turns a returned
 * global memory handle into a string and frees it, so a handle goes through it once.
 * WriteExampleParamFile prepares the parameter file, and IsWholeCsv judges record text by a scan
 * of its own.
 */
#include "reliability/lesson_module.h"

#include <stdio.h>

#include <fstream>
#include <sstream>

#include "support/test_files.h"

namespace reliability {

namespace {

// The function type is deduced from the Lesson field, so the signature declared there is the one
// called; nothing checks it against the export.
template <typename Function>
bool Resolve(HMODULE module, const char* name, Function* function) {
    *function = reinterpret_cast<Function>(reinterpret_cast<void*>(GetProcAddress(module, name)));
    return *function != nullptr;
}

}  // namespace

bool LoadLesson(const std::string& path, Lesson* lesson) {
    HMODULE module = LoadLibraryA(path.c_str());
    if (!module) return false;
    // Stored before the lookups, so that UnloadLesson can still release the module when an export
    // is missing. The chain below stops at the first missing name and leaves the later pointers
    // unset.
    lesson->module = module;
    return Resolve(module, "VNGetUserID", &lesson->GetUserID) && Resolve(module, "VNGetStatus", &lesson->GetStatus) &&
           Resolve(module, "VNGetData", &lesson->GetData) && Resolve(module, "VNGetConfig", &lesson->GetConfig) &&
           Resolve(module, "VNGetObjID", &lesson->GetObjID) &&
           Resolve(module, "VNGetDemographics", &lesson->GetDemographics) &&
           Resolve(module, "VNGetCustomField", &lesson->GetCustomField) &&
           Resolve(module, "VNGetScore", &lesson->GetScore) && Resolve(module, "VNGetTime", &lesson->GetTime) &&
           Resolve(module, "VNGetObjCount", &lesson->GetObjCount) &&
           Resolve(module, "VNIsStarted", &lesson->IsStarted) &&
           Resolve(module, "VNIsObjPassed", &lesson->IsObjPassed) &&
           Resolve(module, "VNReadComplete", &lesson->ReadComplete) &&
           Resolve(module, "VNSetLocation", &lesson->SetLocation) &&
           Resolve(module, "VNSetStatus", &lesson->SetStatus) && Resolve(module, "VNSetScore", &lesson->SetScore) &&
           Resolve(module, "VNSetTime", &lesson->SetTime) && Resolve(module, "VNSetData", &lesson->SetData) &&
           Resolve(module, "VNSetCustomField", &lesson->SetCustomField) &&
           Resolve(module, "VNSetObj", &lesson->SetObj) && Resolve(module, "VNSetPassed", &lesson->SetPassed) &&
           Resolve(module, "VNSetLoggedOut", &lesson->SetLoggedOut) &&
           Resolve(module, "VNAddComment", &lesson->AddComment) &&
           Resolve(module, "VNAddInteraction", &lesson->AddInteraction) &&
           Resolve(module, "VNAddInteractionEx", &lesson->AddInteractionEx);
}

void UnloadLesson(Lesson* lesson) {
    if (lesson->module) FreeLibrary(lesson->module);
    // Makes a second unload do nothing. The function pointers keep their old values and must not
    // be called any more.
    lesson->module = nullptr;
}

bool lockedResultsAllowed = false;

bool TakeResult(HGLOBAL handle, std::string* text) {
    text->clear();
    if (!handle) return true;
    // Read before the GlobalLock below, which would itself raise the count.
    bool locked = (GlobalFlags(handle) & GMEM_LOCKCOUNT) != 0;
    if (locked && !lockedResultsAllowed) return false;
    SIZE_T size = GlobalSize(handle);
    const char* chars = static_cast<const char*>(GlobalLock(handle));
    if (!chars) return false;
    // Bounded by the block size, so a block without a NUL gives length == size: its text is still
    // handed over and the block freed, but the result is false.
    size_t length = 0;
    while (length < size && chars[length]) ++length;
    text->assign(chars, length);
    GlobalUnlock(handle);
    // Drops the lock that the result came with, besides the one taken here.
    if (locked) GlobalUnlock(handle);
    if (length >= size) fprintf(stderr, "a string result of %zu bytes holds no NUL\n", static_cast<size_t>(size));
    if (GlobalFree(handle) != nullptr) {
        fprintf(stderr, "a string result cannot be freed\n");
        return false;
    }
    return length < size;
}

LessonFiles WriteExampleParamFile(const std::string& folder) {
    std::ifstream example(test::SourceFile("examples/PARAM.CMI"), std::ios::binary);
    std::stringstream content;
    content << example.rdbuf();
    std::string text = content.str();
    const std::string marker = "%LESSON_DIR%";
    // Each search starts again at the front, so the folder must not contain the marker itself, or
    // the loop would not end.
    for (size_t at; (at = text.find(marker)) != std::string::npos;) text.replace(at, marker.size(), folder);
    // The example file has LF line ends; CMI files have CR LF.
    std::string crlf;
    for (size_t i = 0; i < text.size(); ++i) {
        // Only a bare LF gains a CR: "a\nb\r\n" becomes "a\r\nb\r\n".
        if (text[i] == '\n' && (i == 0 || text[i - 1] != '\r')) crlf += '\r';
        crlf += text[i];
    }
    LessonFiles files;
    files.param = test::ParamFilePath();
    files.output = folder + "/LESSON.OUT";
    files.interactions = folder + "/INTERACT.CSV";
    test::WriteFileBytes(files.param, crlf);
    return files;
}

// Empty text passes. An empty field counts, so "a,\r\n" has two fields and a bare "\r\n" has one.
bool IsWholeCsv(const std::string& text, size_t fields) {
    size_t at = 0;
    while (at < text.size()) {
        size_t count = 0;
        for (;;) {
            if (at < text.size() && text[at] == '"') {
                for (++at;; ++at) {
                    if (at >= text.size()) return false;
                    if (text[at] != '"') continue;
                    // A doubled quote is content and the field goes on; a single one closes it. In
                    // "b ""c""" the last quote is the closing one.
                    if (at + 1 < text.size() && text[at + 1] == '"') {
                        ++at;
                        continue;
                    }
                    ++at;
                    break;
                }
            } else {
                while (at < text.size() && text[at] != ',' && text[at] != '\r' && text[at] != '\n' && text[at] != '"')
                    ++at;
            }
            ++count;
            if (at < text.size() && text[at] == ',') {
                ++at;
                continue;
            }
            if (at + 1 < text.size() && text[at] == '\r' && text[at + 1] == '\n') {
                at += 2;
                break;
            }
            // Reached by a last line without CR LF, a lone CR or LF, text after a closing quote,
            // or a quote inside an unquoted field, as in ab"c.
            return false;
        }
        if (count < fields) return false;
    }
    return true;
}

}  // namespace reliability

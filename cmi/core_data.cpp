// The everyday lesson data: reads from PARAM.CMI through the locator, writes
// into the output file. Only the time, the score and the private path need
// work of their own.
#include "cmi/core_data.h"

#include "cmi/boundary.h"
#include "cmi/ini.h"
#include "cmi/locator.h"
#include "runtime.h"

namespace {

// Position just after the first colon at or after text, or null.
const char* AfterColon(const char* text) {
    // The test of text itself lets a null pointer pass straight to the null result, so the caller
    // needs no check of its own.
    for (; text && *text; ++text)
        if (*text == ':') return text + 1;
    return nullptr;
}

}  // namespace

// The parts wrap modulo 2^32, so the sum is taken in unsigned arithmetic and
// read back as a signed number.
LONG SecondsOfTime(const char* text) {
    // The number before the first colon counts as hours even when it stands alone: "2" gives 7200,
    // "01:30" gives 5400 and "01:02:03" gives 3723.
    ULONG hours = static_cast<ULONG>(ParseDecimalLong(text));
    ULONG minutes = 0, seconds = 0;
    if (const char* afterFirst = AfterColon(text)) {
        minutes = static_cast<ULONG>(ParseDecimalLong(afterFirst));
        // The search resumes behind the first colon, so a third colon and what follows it add
        // nothing to the sum.
        if (const char* afterSecond = AfterColon(afterFirst))
            seconds = static_cast<ULONG>(ParseDecimalLong(afterSecond));
    }
    ULONG total = (hours * 60u + minutes) * 60u + seconds;
    // Conversion without implementation-defined behaviour for values past
    // the signed range.
    if (total <= 0x7FFFFFFFu) return static_cast<LONG>(total);
    // Here total is at least 0x80000000, so ~total fits a signed LONG. 0xFFFFFFFF gives -0 - 1 =
    // -1, and 0x80000000 gives -2147483647 - 1, the lowest value, without overflow on the way.
    return -static_cast<LONG>(~total) - 1;
}

size_t FormatTime(LONG seconds, char* text, size_t size) {
    // Divisions truncate toward zero, so every part of a negative time is
    // negative or zero; none of them can overflow.
    long hours = seconds / 3600;
    // The whole minutes less those already counted as hours: 3725 seconds give 62 - 60 = 2, and
    // the text "01:02:05". For -3661 the parts are -1, -1 and -1, which SecondsOfTime adds up to
    // -3661 again.
    long minutes = seconds / 60 - hours * 60;
    long rest = seconds % 60;
    return FormatText(text, size, "%02ld:%02ld:%02ld", hours, minutes, rest);
}

namespace {

HGLOBAL ReadParamSection(const char* section) {
    // The handle is declared before the guard that locks it, because locals are destroyed in
    // reverse order and the lock must end first.
    OwnedHandle path(GetParamFilePath());
    HandleLockGuard paramFile(path.get());
    if (!paramFile) return nullptr;
    HGLOBAL text = ReadSectionText(paramFile.get(), section);
    // The trace gets the fixed word "body" in place of the lesson's text. A section the file lacks
    // is traced the same way, since ReadSectionText gives an empty string for it and null only on
    // failure.
    if (TraceOn(&Vnint32Trace)) TraceSectionRead(paramFile.get(), section, text ? "body" : nullptr);
    return text;
}

// [Private_Area] Path, else [Core] Path.
HGLOBAL PrivatePath() {
    OwnedHandle privatePath(GetCmiValue("Private_Area", "Path"));
    {
        // The inner block ends the guard before reset gives up the handle; without it the text
        // would still be locked at that point.
        HandleLockGuard text(privatePath.get());
        // A null handle and an empty text both fall through to "Core". On success, release hands
        // ownership to the caller, so that the local owner does not free the result.
        if (text && text.get()[0]) return privatePath.release();
    }
    privatePath.reset();
    return GetCmiValue("Core", "Path");
}

}  // namespace

LIBRARY_EXPORT HGLOBAL WINAPI VNGetUserID(void) {
    ExportedCall call("VNGetUserID");
    return call.Returns(GetCmiValue("Core", "Student_ID"));
}

LIBRARY_EXPORT HGLOBAL WINAPI VNGetUserName(void) {
    ExportedCall call("VNGetUserName");
    return call.Returns(GetCmiValue("Core", "Student_Name"));
}

LIBRARY_EXPORT HGLOBAL WINAPI VNGetLocation(void) {
    ExportedCall call("VNGetLocation");
    return call.Returns(GetCmiValue("Core", "Lesson_Location"));
}

LIBRARY_EXPORT HGLOBAL WINAPI VNGetStatus(void) {
    ExportedCall call("VNGetStatus");
    return call.Returns(GetCmiValue("Core", "Lesson_Status"));
}

LIBRARY_EXPORT LONG WINAPI VNGetScore(void) {
    ExportedCall call("VNGetScore");
    return call.Returns(GetCmiInteger("Core", "Score"));
}

LIBRARY_EXPORT LONG WINAPI VNGetAttempt(void) {
    ExportedCall call("VNGetAttempt");
    return call.Returns(GetCmiInteger("Student_Data", "Attempt_Number"));
}

LIBRARY_EXPORT LONG WINAPI VNGetMasteryScore(void) {
    ExportedCall call("VNGetMasteryScore");
    return call.Returns(GetCmiInteger("Student_Data", "Mastery_Score"));
}

LIBRARY_EXPORT HGLOBAL WINAPI VNGetCourseID(void) {
    ExportedCall call("VNGetCourseID");
    return call.Returns(GetCmiValue("Evaluation", "Course_ID"));
}

LIBRARY_EXPORT HGLOBAL WINAPI VNGetDemographics(const char* field) {
    ExportedCall call("VNGetDemographics", field);
    return call.Returns(GetCmiValue("student_demographics", field));
}

// Both names come from the caller, so "Core" and "Score" give as text what VNGetScore gives as a
// number.
LIBRARY_EXPORT HGLOBAL WINAPI VNGetCustomField(const char* table, const char* field) {
    ExportedCall call("VNGetCustomField", table, field);
    return call.Returns(GetCmiValue(table, field));
}

LIBRARY_EXPORT HGLOBAL WINAPI VNGetPath(void) {
    ExportedCall call("VNGetPath");
    return call.Returns(PrivatePath());
}

LIBRARY_EXPORT LONG WINAPI VNGetTime(void) {
    ExportedCall call("VNGetTime");
    OwnedHandle value(GetCmiValue("Core", "Time"));
    HandleLockGuard text(value.get());
    // The conversion runs while the text is still locked. A value that cannot be locked gives 0,
    // which the caller cannot tell from a stored "00:00:00".
    return call.Returns(text ? SecondsOfTime(text.get()) : 0);
}

LIBRARY_EXPORT HGLOBAL WINAPI VNGetData(void) {
    ExportedCall call("VNGetData");
    return call.Returns(ReadParamSection("Core_Lesson"));
}

LIBRARY_EXPORT HGLOBAL WINAPI VNGetConfig(void) {
    ExportedCall call("VNGetConfig");
    return call.Returns(ReadParamSection("Core_Vendor"));
}

LIBRARY_EXPORT void WINAPI VNSetLocation(const char* location) {
    ExportedCall call("VNSetLocation", location);
    PutOutputValue("Core", "Lesson_Location", location);
}

LIBRARY_EXPORT void WINAPI VNSetStatus(const char* status) {
    ExportedCall call("VNSetStatus", status);
    PutOutputValue("Core", "Lesson_Status", status);
}

LIBRARY_EXPORT void WINAPI VNSetScore(LONG score) {
    ExportedCall call("VNSetScore", score);
    // The longest 32-bit value, "-2147483648", takes 11 characters and a NUL, so 16 bytes hold
    // every score.
    char text[16];
    FormatText(text, sizeof text, "%ld", static_cast<long>(score));
    PutOutputValue("Core", "Score", text);
}

LIBRARY_EXPORT void WINAPI VNSetTime(LONG seconds) {
    ExportedCall call("VNSetTime", seconds);
    char text[kTimeTextSize];
    FormatTime(seconds, text, sizeof text);
    PutOutputValue("Core", "Time", text);
}

LIBRARY_EXPORT void WINAPI VNSetData(const char* data) {
    ExportedCall call("VNSetData", data);
    PutOutputSection("Core_Lesson", data);
}

// The data is passed on as it is given: a score or time written this way skips the formatting that
// VNSetScore and VNSetTime apply.
LIBRARY_EXPORT void WINAPI VNSetCustomField(const char* table, const char* field, const char* data) {
    ExportedCall call("VNSetCustomField", table, field, data);
    PutOutputValue(table, field, data);
}

#include "cmi/objectives.h"

#include "cmi/boundary.h"
#include "cmi/locator.h"
#include "cmi/status.h"
#include "runtime.h"

LONG ObjectiveKeyNumbers[kObjectiveCount];

namespace {

const char kObjectivesSection[] = "Objectives_Status";
const char kAttemptsSection[] = "Student_Data";

// Room for the longest key name and any 16-bit number with its sign.
const size_t kKeySize = 32;

// A key name of the form "NAME.%02hd": the number is taken as a signed 16-bit
// value and padded to two characters, so 1 gives 01, -1 gives -1 and 65537
// gives 01.
struct KeyName {
    char text[kKeySize];
    KeyName(const char* name, LONG number) {
        FormatText(text, sizeof text, "%s.%02hd", name, static_cast<int>(number));
    }
};

bool IsValidOrdinal(LONG index) { return index >= 1 && index <= kObjectiveCount; }

LONG ObjectiveKeyNumber(LONG index) { return ObjectiveKeyNumbers[index - 1]; }

HGLOBAL ObjectiveValue(const char* name, LONG index) {
    return GetCmiValue(kObjectivesSection, KeyName(name, ObjectiveKeyNumber(index)).text);
}

LONG ObjectiveHasLetter(LONG index, char letter) {
    if (!IsValidOrdinal(index)) return 0;
    return HasStatusLetter(ObjectiveValue("J_STATUS", index), letter);
}

HGLOBAL AttemptStatus(LONG attempt) { return GetCmiValue(kAttemptsSection, KeyName("LESSON_STATUS", attempt).text); }

// The letter that VNSetObj gives the status when the lesson passes none: the
// first flag set among started, completed and passed, else failed.
char FlagLetter(LONG started, LONG completed, LONG passed) {
    if (started) return 'i';
    if (completed) return 'c';
    if (passed) return 'p';
    return 'f';
}

}  // namespace

LIBRARY_EXPORT LONG WINAPI VNGetObjCount(void) {
    LONG count = 0;
    // Every key number is tried: a missing or empty identifier does not end
    // the list, it only leaves a gap in the key numbers.
    for (LONG key = 0; key < kObjectiveCount; ++key) {
        OwnedHandle value(GetCmiValue(kObjectivesSection, KeyName("J_ID", key).text));
        HandleLockGuard text(value.get());
        if (text && text.get()[0]) ObjectiveKeyNumbers[count++] = key;
    }
    return count;
}

LIBRARY_EXPORT HGLOBAL WINAPI VNGetObjID(LONG index) {
    if (!IsValidOrdinal(index)) return nullptr;
    return ObjectiveValue("J_ID", index);
}

LIBRARY_EXPORT LONG WINAPI VNGetObjScore(LONG index) {
    if (!IsValidOrdinal(index)) return 0;
    return GetCmiInteger(kObjectivesSection, KeyName("J_SCORE", ObjectiveKeyNumber(index)).text);
}

LIBRARY_EXPORT HGLOBAL WINAPI VNGetObjStatus(LONG index) {
    if (!IsValidOrdinal(index)) return nullptr;
    return ObjectiveValue("J_STATUS", index);
}

LIBRARY_EXPORT LONG WINAPI VNIsObjCompleted(LONG index) { return ObjectiveHasLetter(index, 'C'); }
LIBRARY_EXPORT LONG WINAPI VNIsObjStarted(LONG index) { return ObjectiveHasLetter(index, 'I'); }
LIBRARY_EXPORT LONG WINAPI VNIsObjPassed(LONG index) { return ObjectiveHasLetter(index, 'P'); }
LIBRARY_EXPORT LONG WINAPI VNIsObjFailed(LONG index) { return ObjectiveHasLetter(index, 'F'); }

LIBRARY_EXPORT LONG WINAPI VNGetAttemptScore(LONG attempt) {
    return GetCmiInteger(kAttemptsSection, KeyName("SCORE", attempt).text);
}

LIBRARY_EXPORT HGLOBAL WINAPI VNGetAttemptStatus(LONG attempt) { return AttemptStatus(attempt); }

LIBRARY_EXPORT LONG WINAPI VNIsAttemptCompleted(LONG attempt) { return HasStatusLetter(AttemptStatus(attempt), 'C'); }
LIBRARY_EXPORT LONG WINAPI VNIsAttemptStarted(LONG attempt) { return HasStatusLetter(AttemptStatus(attempt), 'I'); }
LIBRARY_EXPORT LONG WINAPI VNIsAttemptPassed(LONG attempt) { return HasStatusLetter(AttemptStatus(attempt), 'P'); }
LIBRARY_EXPORT LONG WINAPI VNIsAttemptFailed(LONG attempt) { return HasStatusLetter(AttemptStatus(attempt), 'F'); }

LIBRARY_EXPORT void WINAPI VNSetObj(LONG index, const char* id, LONG score, const char* status, LONG started,
                                    LONG completed, LONG passed, LONG /*failed*/) {
    if (!IsValidOrdinal(index)) return;
    LONG key = ObjectiveKeyNumber(index);

    PutOutputValue(kObjectivesSection, KeyName("J_ID", key).text, id ? id : "");

    KeyName statusKey("J_STATUS", key);
    if (status && status[0]) {
        PutOutputValue(kObjectivesSection, statusKey.text, status);
    } else {
        // The edit starts from the status that PARAM.CMI gives, not from one
        // written by an earlier call; without it no status is written.
        OwnedHandle edited(ReplaceStatusLetter(GetCmiValue(kObjectivesSection, statusKey.text),
                                               FlagLetter(started, completed, passed), StatusLetters));
        HandleLockGuard text(edited.get());
        if (text) PutOutputValue(kObjectivesSection, statusKey.text, text.get());
    }

    char scoreText[16];
    FormatText(scoreText, sizeof scoreText, "%ld", static_cast<long>(score));
    PutOutputValue(kObjectivesSection, KeyName("J_SCORE", key).text, scoreText);
}

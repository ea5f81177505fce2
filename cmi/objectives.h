// Objectives and attempt history. Objectives are addressed by ordinal (1 for
// the first listed); VNGetObjCount records which key number each ordinal
// stands for. Attempts are addressed by their number, which is the key number.
// Keys are read as "J_ID.01" or, where that is missing or empty, "J_ID.1";
// they are always written with two digits.
#pragma once

#include "windows_api.h"

// Entry n-1 holds the key number that ordinal n stands for: n - 1 at load;
// after a VNGetObjCount that read PARAM.CMI, the key numbers it found in
// order, then all others in increasing order. Always each of 0 to 99 once,
// so no two ordinals share a key number. Only VNGetObjCount writes it.
const int kObjectiveCount = 100;
extern LONG ObjectiveKeyNumbers[kObjectiveCount];

LIBRARY_EXPORT LONG WINAPI VNGetObjCount(void);
LIBRARY_EXPORT HGLOBAL WINAPI VNGetObjID(LONG index);
LIBRARY_EXPORT LONG WINAPI VNGetObjScore(LONG index);
LIBRARY_EXPORT HGLOBAL WINAPI VNGetObjStatus(LONG index);
LIBRARY_EXPORT LONG WINAPI VNIsObjCompleted(LONG index);
LIBRARY_EXPORT LONG WINAPI VNIsObjStarted(LONG index);
LIBRARY_EXPORT LONG WINAPI VNIsObjPassed(LONG index);
LIBRARY_EXPORT LONG WINAPI VNIsObjFailed(LONG index);

LIBRARY_EXPORT LONG WINAPI VNGetAttemptScore(LONG attempt);
LIBRARY_EXPORT HGLOBAL WINAPI VNGetAttemptStatus(LONG attempt);
LIBRARY_EXPORT LONG WINAPI VNIsAttemptCompleted(LONG attempt);
LIBRARY_EXPORT LONG WINAPI VNIsAttemptStarted(LONG attempt);
LIBRARY_EXPORT LONG WINAPI VNIsAttemptPassed(LONG attempt);
LIBRARY_EXPORT LONG WINAPI VNIsAttemptFailed(LONG attempt);

LIBRARY_EXPORT void WINAPI VNSetObj(LONG index, const char* id, LONG score, const char* status, LONG started,
                                    LONG completed, LONG passed, LONG failed);

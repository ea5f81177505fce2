// Objectives and attempt history. Objectives are addressed by ordinal (1 for
// the first listed); VNGetObjCount records which key number each ordinal
// stands for. Attempts are addressed by their number, which is the key number.
#pragma once

#include "windows_api.h"

// Entry n-1 holds the key number of the n-th objective that the latest
// VNGetObjCount found. Zero at load; only VNGetObjCount writes it.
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

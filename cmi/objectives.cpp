#include "cmi/objectives.h"

#include "cmi/boundary.h"
#include "cmi/ini.h"
#include "cmi/locator.h"
#include "cmi/status.h"
#include "runtime.h"

// Until a scan, ordinal n stands for key number n - 1.
LONG ObjectiveKeyNumbers[kObjectiveCount] = {
    0,  1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24,
    25, 26, 27, 28, 29, 30, 31, 32, 33, 34, 35, 36, 37, 38, 39, 40, 41, 42, 43, 44, 45, 46, 47, 48, 49,
    50, 51, 52, 53, 54, 55, 56, 57, 58, 59, 60, 61, 62, 63, 64, 65, 66, 67, 68, 69, 70, 71, 72, 73, 74,
    75, 76, 77, 78, 79, 80, 81, 82, 83, 84, 85, 86, 87, 88, 89, 90, 91, 92, 93, 94, 95, 96, 97, 98, 99,
};

namespace {

const char kObjectivesSection[] = "Objectives_Status";
const char kAttemptsSection[] = "Student_Data";

// Room for the longest key name and any 16-bit number with its sign.
const size_t kKeySize = 32;

// A key name of the form "NAME.%02hd": the number is taken as a signed 16-bit
// value and padded to two characters, so 1 gives 01, -1 gives -1 and 65537
// gives 01. The unpadded spelling ("NAME.%hd") differs only for 0 to 9.
struct KeyName {
    char text[kKeySize];
    KeyName(const char* name, LONG number, bool padded = true) {
        FormatText(text, sizeof text, padded ? "%s.%02hd" : "%s.%hd", name, static_cast<int>(number));
    }
};

bool HasUnpaddedSpelling(LONG number) {
    short cut = static_cast<short>(number & 0xFFFF);
    return cut >= 0 && cut <= 9;
}

bool IsEmptyValue(HGLOBAL value) {
    HandleLockGuard text(value);
    return text && !text.get()[0];
}

// A numbered key of PARAM.CMI. The library writes two-digit numbers, other
// course systems often write them unpadded (J_ID.1): where the two-digit
// key is missing or empty, the unpadded one is read.
HGLOBAL NumberedValue(const char* section, const char* name, LONG number) {
    OwnedHandle value(GetCmiValue(section, KeyName(name, number).text));
    if (!IsEmptyValue(value.get()) || !HasUnpaddedSpelling(number)) return value.release();
    value.reset();
    return GetCmiValue(section, KeyName(name, number, false).text);
}

LONG NumberedInteger(const char* section, const char* name, LONG number) {
    OwnedHandle value(NumberedValue(section, name, number));
    HandleLockGuard text(value.get());
    if (!text) return 0;
    return ParseDecimalLong(text.get());
}

bool IsValidOrdinal(LONG index) { return index >= 1 && index <= kObjectiveCount; }

LONG ObjectiveKeyNumber(LONG index) { return ObjectiveKeyNumbers[index - 1]; }

HGLOBAL ObjectiveValue(const char* name, LONG index) {
    return NumberedValue(kObjectivesSection, name, ObjectiveKeyNumber(index));
}

LONG ObjectiveHasLetter(LONG index, char letter) {
    if (!IsValidOrdinal(index)) return 0;
    OwnedHandle status(ObjectiveValue("J_STATUS", index));
    HandleLockGuard text(status.get());
    return HasStatusLetter(text.get(), letter);
}

HGLOBAL AttemptStatus(LONG attempt) { return NumberedValue(kAttemptsSection, "LESSON_STATUS", attempt); }

LONG AttemptHasLetter(LONG attempt, char letter) {
    OwnedHandle status(AttemptStatus(attempt));
    HandleLockGuard text(status.get());
    return HasStatusLetter(text.get(), letter);
}

// What the key read of one spelling of an identifier key gives: not yet
// seen, nothing, or a value.
enum IdentifierState : unsigned char { kUnseen, kNoIdentifier, kIdentifier };

// Whether a key-list entry may name an identifier: most entries of the
// section are statuses and scores, which this test passes over cheaply.
bool MayBeIdentifier(const char* entry) {
    return (entry[0] == 'J' || entry[0] == 'j') && entry[1] == '_' && (entry[2] == 'I' || entry[2] == 'i');
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// The key number of an entry whose name is "J_ID." (in any case) and one
// digit (unpadded) or two (padded), -1 for any other; *nameEnd is then
// the first byte after the name: "=" or the entry's closing NUL.
// Inlined into the list walk, which calls it for about every third entry.
inline __attribute__((always_inline)) int IdentifierKeyNumber(const char* entry, bool* padded, const char** nameEnd) {
    if ((entry[3] != 'D' && entry[3] != 'd') || entry[4] != '.' || !IsDigit(entry[5])) return -1;
    int number = entry[5] - '0';
    *padded = IsDigit(entry[6]);
    if (*padded) number = number * 10 + (entry[6] - '0');
    const char* end = entry + (*padded ? 7 : 6);
    if (*end != '=' && *end != '\0') return -1;
    *nameEnd = end;
    return number;
}

// Whether the value of the entry at valueStart (the byte after its "=",
// which ends at the entry's NUL) is empty as the key read gives it: nothing,
// or one pair of matching quotes around nothing.
bool IsEmptyListedValue(const char* valueStart) {
    if (!valueStart[0]) return true;
    if (!valueStart[1] || valueStart[2]) return false;
    return (valueStart[0] == '"' || valueStart[0] == '\'') && valueStart[1] == valueStart[0];
}

// The letter that VNSetObj gives the status when the lesson passes none: the
// most telling flag set wins (passed, then failed, then completed, then
// started), so that a lesson that sets started, completed and passed
// records a pass. With no flag set the letter is "f", as it always was.
char FlagLetter(LONG started, LONG completed, LONG passed, LONG failed) {
    if (passed) return 'p';
    if (failed) return 'f';
    if (completed) return 'c';
    if (started) return 'i';
    return 'f';
}

// The number of objectives, and the key number of each ordinal into
// ObjectiveKeyNumbers.
LONG CountObjectives() {
    // One read of the section gives what the key reads of all hundred key
    // numbers, in both spellings, would give: the first key line of a name
    // decides, as it does for the key read.
    size_t listLength = 0;
    OwnedHandle list(GetCmiKeyList(kObjectivesSection, &listLength));
    HandleLockGuard entries(list.get());
    if (!entries) return 0;
    IdentifierState padded[kObjectiveCount] = {};
    IdentifierState unpadded[10] = {};
    // One walk over the list: the entries start behind the NULs that end
    // the ones before, and only an entry whose third letter is "I" may
    // name an identifier. The NULs of 64 bytes at a time are matched with
    // the "I"s three bytes behind them, so that the walk stops only at the
    // entries that begin "J_I" (in any case) and at few others, never at
    // the statuses and scores that make up most of the section. The value
    // is what the key read gives: an entry without "=" has none, one pair
    // of matching quotes comes off.
    const char* bytes = entries.get();
    auto look = [&](const char* entry) {
        if (!MayBeIdentifier(entry)) return;
        bool isPadded = false;
        const char* nameEnd = nullptr;
        int number = IdentifierKeyNumber(entry, &isPadded, &nameEnd);
        if (number < 0) return;
        IdentifierState& state = isPadded ? padded[number] : unpadded[number];
        if (state == kUnseen) state = *nameEnd == '=' && !IsEmptyListedValue(nameEnd + 1) ? kIdentifier : kNoIdentifier;
    };
    if (listLength > 0) look(bytes);
    // The matches of kBatchSteps steps are gathered first and looked at
    // after: taking the first two of a step without a branch, where most
    // steps hold none, one or two, spares the processor a mispredicted
    // branch at almost every step. The list is readable up to its last
    // NUL, at listLength.
    const size_t kBatchSteps = 8;
    size_t at = 0;
    while (at + 67 <= listLength) {
        unsigned starts[kBatchSteps * 64];  // a step holds at most 64
        size_t count = 0;
        for (size_t step = 0; step < kBatchSteps && at + 67 <= listLength; ++step, at += 64) {
            const unsigned long long top = 1ULL << 63;
            unsigned long long first = ByteBeforeLetterMask64(bytes + at, 0, 3, 'i');
            unsigned long long second = first & (first - 1), rest = second & (second - 1);
            starts[count] = static_cast<unsigned>(at + __builtin_ctzll(first | top));
            starts[count + 1] = static_cast<unsigned>(at + __builtin_ctzll(second | top));
            count += (first != 0) + (second != 0);
            for (; rest; rest &= rest - 1) starts[count++] = static_cast<unsigned>(at + __builtin_ctzll(rest));
        }
        for (size_t i = 0; i < count; ++i) look(bytes + starts[i] + 1);
    }
    for (; at < listLength; ++at)
        if (!bytes[at] && at + 1 < listLength) look(bytes + at + 1);

    // Every key number is tried: a missing or empty identifier does not end
    // the list, it only leaves a gap in the key numbers. The key numbers
    // found come first, the others follow in increasing order, so that no
    // two ordinals ever stand for the same key number.
    bool found[kObjectiveCount];
    LONG count = 0;
    for (LONG number = 0; number < kObjectiveCount; ++number) {
        found[number] = padded[number] == kIdentifier || (number < 10 && unpadded[number] == kIdentifier);
        if (found[number]) ObjectiveKeyNumbers[count++] = number;
    }
    LONG next = count;
    for (LONG number = 0; number < kObjectiveCount; ++number)
        if (!found[number]) ObjectiveKeyNumbers[next++] = number;
    return count;
}

}  // namespace

LIBRARY_EXPORT LONG WINAPI VNGetObjCount(void) {
    ExportedCall call("VNGetObjCount");
    return call.Returns(CountObjectives());
}

LIBRARY_EXPORT HGLOBAL WINAPI VNGetObjID(LONG index) {
    ExportedCall call("VNGetObjID", index);
    return call.Returns(IsValidOrdinal(index) ? ObjectiveValue("J_ID", index) : HGLOBAL());
}

LIBRARY_EXPORT LONG WINAPI VNGetObjScore(LONG index) {
    ExportedCall call("VNGetObjScore", index);
    if (!IsValidOrdinal(index)) return call.Returns(LONG(0));
    return call.Returns(NumberedInteger(kObjectivesSection, "J_SCORE", ObjectiveKeyNumber(index)));
}

LIBRARY_EXPORT HGLOBAL WINAPI VNGetObjStatus(LONG index) {
    ExportedCall call("VNGetObjStatus", index);
    return call.Returns(IsValidOrdinal(index) ? ObjectiveValue("J_STATUS", index) : HGLOBAL());
}

LIBRARY_EXPORT LONG WINAPI VNIsObjCompleted(LONG index) {
    ExportedCall call("VNIsObjCompleted", index);
    return call.Returns(ObjectiveHasLetter(index, 'C'));
}
LIBRARY_EXPORT LONG WINAPI VNIsObjStarted(LONG index) {
    ExportedCall call("VNIsObjStarted", index);
    return call.Returns(ObjectiveHasLetter(index, 'I'));
}
LIBRARY_EXPORT LONG WINAPI VNIsObjPassed(LONG index) {
    ExportedCall call("VNIsObjPassed", index);
    return call.Returns(ObjectiveHasLetter(index, 'P'));
}
LIBRARY_EXPORT LONG WINAPI VNIsObjFailed(LONG index) {
    ExportedCall call("VNIsObjFailed", index);
    return call.Returns(ObjectiveHasLetter(index, 'F'));
}

LIBRARY_EXPORT LONG WINAPI VNGetAttemptScore(LONG attempt) {
    ExportedCall call("VNGetAttemptScore", attempt);
    return call.Returns(NumberedInteger(kAttemptsSection, "SCORE", attempt));
}

LIBRARY_EXPORT HGLOBAL WINAPI VNGetAttemptStatus(LONG attempt) {
    ExportedCall call("VNGetAttemptStatus", attempt);
    return call.Returns(AttemptStatus(attempt));
}

LIBRARY_EXPORT LONG WINAPI VNIsAttemptCompleted(LONG attempt) {
    ExportedCall call("VNIsAttemptCompleted", attempt);
    return call.Returns(AttemptHasLetter(attempt, 'C'));
}
LIBRARY_EXPORT LONG WINAPI VNIsAttemptStarted(LONG attempt) {
    ExportedCall call("VNIsAttemptStarted", attempt);
    return call.Returns(AttemptHasLetter(attempt, 'I'));
}
LIBRARY_EXPORT LONG WINAPI VNIsAttemptPassed(LONG attempt) {
    ExportedCall call("VNIsAttemptPassed", attempt);
    return call.Returns(AttemptHasLetter(attempt, 'P'));
}
LIBRARY_EXPORT LONG WINAPI VNIsAttemptFailed(LONG attempt) {
    ExportedCall call("VNIsAttemptFailed", attempt);
    return call.Returns(AttemptHasLetter(attempt, 'F'));
}

LIBRARY_EXPORT void WINAPI VNSetObj(LONG index, const char* id, LONG score, const char* status, LONG started,
                                    LONG completed, LONG passed, LONG failed) {
    ExportedCall call("VNSetObj", index, id, score, status, started, completed, passed, failed);
    if (!IsValidOrdinal(index)) return;
    LONG key = ObjectiveKeyNumber(index);

    PutOutputValue(kObjectivesSection, KeyName("J_ID", key).text, id ? id : "");

    KeyName statusKey("J_STATUS", key);
    if (status && status[0]) {
        PutOutputValue(kObjectivesSection, statusKey.text, status);
    } else {
        // The edit starts from the status that PARAM.CMI gives, not from one
        // written by an earlier call; without it no status is written.
        OwnedHandle edited(ReplaceStatusLetter(NumberedValue(kObjectivesSection, "J_STATUS", key),
                                               FlagLetter(started, completed, passed, failed), kStatusGroup));
        HandleLockGuard text(edited.get());
        if (text) PutOutputValue(kObjectivesSection, statusKey.text, text.get());
    }

    char scoreText[16];
    FormatText(scoreText, sizeof scoreText, "%ld", static_cast<long>(score));
    PutOutputValue(kObjectivesSection, KeyName("J_SCORE", key).text, scoreText);
}

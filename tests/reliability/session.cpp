/*
 * Builds a fixed script of calls on a Lesson, each paired with a name, for a caller to run one by
 * one against a lesson it has loaded. Nothing runs while the list is built: each entry holds a
 * function that takes the Lesson when it is invoked. The entries stand in session order, reads
 * first, then ReadComplete, then the writes, with the status that carries "logout" last.
 */
#include "reliability/session.h"

namespace reliability {

// Each call builds a new list, and its functions capture nothing, so one list can serve several
// lessons in turn. Names are not unique: VNSetObj and VNAddComment each appear twice with
// different arguments, so a name alone does not identify an entry.
std::vector<SessionCall> ExampleSession() {
    // Where a call gives no string, the comma operator makes the call, drops its result and
    // returns null, so a score of 0 and one of 88 look alike to the caller.
    return {
        {"VNGetUserID", [](const Lesson& l) { return (l.GetUserID()); }},
        {"VNGetStatus", [](const Lesson& l) { return (l.GetStatus()); }},
        {"VNIsStarted", [](const Lesson& l) { return l.IsStarted(), HGLOBAL(nullptr); }},
        {"VNGetScore", [](const Lesson& l) { return l.GetScore(), HGLOBAL(nullptr); }},
        {"VNGetTime", [](const Lesson& l) { return l.GetTime(), HGLOBAL(nullptr); }},
        {"VNGetData", [](const Lesson& l) { return (l.GetData()); }},
        {"VNGetConfig", [](const Lesson& l) { return (l.GetConfig()); }},
        {"VNGetObjCount", [](const Lesson& l) { return l.GetObjCount(), HGLOBAL(nullptr); }},
        {"VNGetObjID", [](const Lesson& l) { return (l.GetObjID(3)); }},
        {"VNIsObjPassed", [](const Lesson& l) { return l.IsObjPassed(1), HGLOBAL(nullptr); }},
        {"VNGetDemographics", [](const Lesson& l) { return (l.GetDemographics("Native_Language")); }},
        {"VNGetCustomField", [](const Lesson& l) { return (l.GetCustomField("Lab_Results", "Station")); }},
        {"VNReadComplete", [](const Lesson& l) { return l.ReadComplete(), HGLOBAL(nullptr); }},
        {"VNSetLocation", [](const Lesson& l) { return l.SetLocation("page 7"), HGLOBAL(nullptr); }},
        {"VNSetScore", [](const Lesson& l) { return l.SetScore(88), HGLOBAL(nullptr); }},
        {"VNSetTime", [](const Lesson& l) { return l.SetTime(2730), HGLOBAL(nullptr); }},
        {"VNSetLoggedOut", [](const Lesson& l) { return l.SetLoggedOut(), HGLOBAL(nullptr); }},
        {"VNSetPassed", [](const Lesson& l) { return l.SetPassed(), HGLOBAL(nullptr); }},
        // The JSON line is stored escaped, so faults meet the escape too.
        {"VNSetData",
         [](const Lesson& l) { return l.SetData("bookmark=page 7\ranswers=A,C,B,D\r[1,2,3,7]"), HGLOBAL(nullptr); }},
        {"VNSetObj",
         [](const Lesson& l) { return l.SetObj(1, "OBJ-INTRO", 95, "passed", 0, 0, 0, 0), HGLOBAL(nullptr); }},
        {"VNSetObj", [](const Lesson& l) { return l.SetObj(3, "OBJ-QUIZ", 80, "", 0, 1, 0, 0), HGLOBAL(nullptr); }},
        {"VNSetCustomField",
         [](const Lesson& l) { return l.SetCustomField("Lab_Results", "Station", "8"), HGLOBAL(nullptr); }},
        {"VNAddComment",
         [](const Lesson& l) { return l.AddComment(1, "Clear explanations.\rThe quiz was hard."), HGLOBAL(nullptr); }},
        {"VNAddComment",
         [](const Lesson& l) { return l.AddComment(2, "Finished on the second day."), HGLOBAL(nullptr); }},
        {"VNAddInteractionEx",
         [](const Lesson& l) {
             // The eleventh argument holds two lines parted by a bare CR, and "OBJ-QUIZ" is the ID
             // set for objective 3 above.
             return l.AddInteractionEx("22/12/26", "10:15:00", "Q1", "OBJ-QUIZ", "C", "B", "B", "C", "1", "00:00:12",
                                       "hints=0\rtries=1"),
                    HGLOBAL(nullptr);
         }},
        {"VNAddInteraction",
         [](const Lesson& l) {
             // The same argument order without the eleventh; "Paris" and "paris" differ only in
             // case.
             return l.AddInteraction("22/12/26", "10:16:30", "Q2", "OBJ-QUIZ", "F", "Paris", "paris", "W", "2",
                                     "00:00:40"),
                    HGLOBAL(nullptr);
         }},
        {"VNSetStatus", [](const Lesson& l) { return l.SetStatus("passed,logout"), HGLOBAL(nullptr); }},
    };
}

}  // namespace reliability

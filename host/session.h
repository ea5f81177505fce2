// lessonhost session: plays the course system for one or more launches of a
// lesson script. It writes PARAM.CMI into a Windows directory of its own (the
// prefix's under Wine), runs the script against freshly loaded libraries,
// reads the output and interactions files with the host's own reader, and
// records what a course system would record, with a warning wherever such a
// system would lose or misread something. Each further launch gets a
// PARAM.CMI built from the previous output, as a course system builds it for
// a resumed lesson.
#pragma once

#include <map>
#include <ostream>
#include <string>
#include <vector>

#include "host/cmi_reader.h"

namespace host {

struct SessionOptions {
    std::string script;
    std::vector<std::string> libraries;
    std::string studentId = "S0001";
    std::string studentName = "Student, Test";
    std::string course = "COURSE-1";
    std::string status = "not attempted";
    std::string mastery = "80";
    std::string vendorFile;  // body of [Core_Vendor]
    std::string paramFile;   // a whole PARAM.CMI to start from
    std::string keepDir;     // keep the work folder here
    int launches = 1;
    // What the course system takes the output's Time for: "total", the
    // total time in the lesson (the catalogue's rule for VNSetTime), or
    // "session", this session's time, which it adds to the total (AICC).
    std::string timeRule = "total";
};

struct ObjectiveRecord {
    std::string number;  // the key number as the output file spells it
    std::string id, status, score;
};

struct InteractionRecord {
    std::vector<std::string> fields;
};

// What the course system recorded of one launch.
struct LaunchRecord {
    int number = 0;
    std::string paramStatus;  // Lesson_Status as PARAM.CMI gave it
    std::string paramTime;
    bool outputWritten = false;
    bool outputExisted = false;        // left from before the launch, moved away
    bool interactionsExisted = false;  // the same for the interactions file
    std::string lessonStatus;          // as the output file holds it
    std::string status, exitFlag;      // as the course system reads it, words
    bool hasScore = false, hasTime = false, hasLocation = false, hasSuspend = false;
    std::string score, time, totalTime, location;  // totalTime: what the course system keeps
    std::string suspendData;                       // unescaped, lines joined by CR
    std::vector<ObjectiveRecord> objectives;
    std::vector<CommentRecord> comments;
    bool interactionsWritten = false;
    std::vector<std::string> interactionHeader;
    std::vector<InteractionRecord> interactions;
    std::vector<std::string> otherSections;
    bool readComplete = false;
    // Resume: what the lesson got back of what the previous launch stored.
    std::vector<std::string> resume;
    std::vector<std::string> warnings;
};

struct SessionResult {
    std::string script;
    std::string timeRule;
    std::vector<LaunchRecord> launches;
    std::string error;    // a script error, a contract breach or a missing file
    std::string workDir;  // when kept
    int WarningCount() const;
};

// Runs the session; what the script prints goes to scriptOut as it comes
// when that is not null, and to script.txt in each launch's folder. Returns
// false with result->error set on an error; warnings are in the launches.
// However it ends, the Windows directory's PARAM.CMI, the files moved away
// before a launch and the temporary work folder are put back or removed; a
// session that is killed is put back by the next one (host/workspace.h).
// While another session uses the Windows directory it fails at once.
bool RunSession(const SessionOptions& options, std::ostream* scriptOut, SessionResult* result);

}  // namespace host

// The course system's checks: how it reads Lesson_Status, scores, times and
// interaction records, and what of a lesson's calls did not reach it. Each
// warning names the key or call and the value it is about.
#pragma once

#include <string>
#include <vector>

#include "host/session.h"
#include "host/value.h"

namespace host {

// One call that the script made, with its arguments and its result.
struct CallRecord {
    std::string name;
    std::vector<Value> arguments;
    Value result;
};

const CallRecord* LastCall(const std::vector<CallRecord>& calls, const std::string& name);
const CallRecord* FirstCall(const std::vector<CallRecord>& calls, const std::string& name);

// The text as a literal of the host's notation, for warnings; a long text
// is cut.
std::string Quoted(const std::string& text);

// The comma-separated tokens of a status text, trimmed, empty ones dropped.
std::vector<std::string> StatusTokens(const std::string& value);
// True when the text is one AICC status word or letter.
bool IsStatusText(const std::string& value);
// The word that a status word or letter stands for ("c" is completed), or
// the value itself.
std::string StatusWord(const std::string& value);

// HH:MM:SS with two to four digits of hours and optional hundredths.
bool ParseClock(const std::string& value, long long* seconds);
std::string FormatClock(long long seconds);

// The course system's reading of a Lesson_Status value, AICC style: the
// first token is the status, the second the exit flag. Sets the words it
// recognises and warns for each part that it cannot use.
void ReadLessonStatus(const std::string& value, std::string* status, std::string* exitFlag,
                      std::vector<std::string>* warnings);
void CheckScore(const std::string& value, std::vector<std::string>* warnings);
void CheckTime(const std::string& value, std::vector<std::string>* warnings);
// Field counts against the header, dates in DD/MM/YY, results of the AICC
// vocabulary, records without student or course.
void CheckInteractions(const LaunchRecord& launch, std::vector<std::string>* warnings);
// The suspend data, objectives, comments and interactions that the calls
// handed over and that did not reach the files.
void CheckDelivered(const std::vector<CallRecord>& calls, LaunchRecord* launch);
// What a resumed launch got back of what the previous one stored.
void CheckResume(const std::vector<CallRecord>& before, const std::vector<CallRecord>& now, LaunchRecord* launch);

}  // namespace host

/*
 * Compares what a lesson launch left in its files with the calls the lesson made and with the
 * forms an AICC course system reads. Findings are sentences added to a list of warnings, and for
 * values read back also to the launch's resume list. CheckDelivered and CheckInteractions work on
 * the launch record, so its suspend data, objectives, comments and interactions must be filled in
 * first. CheckResume needs the calls of two launches, each in the order they were made.
 * StatusTokens and Classify carry the status checks; IsDigits carries those of numbers, clocks and
 * dates.
 */
#include "host/course_checks.h"

#include <cstdio>
#include <cstdlib>
#include <map>

#include "host/expression.h"

namespace host {

namespace {

// Looks at the characters from "from" up to but not including "to", which must not lie beyond the
// text. An empty range is false, and the number checks rely on that to refuse "5." and ".5".
bool IsDigits(const std::string& text, std::size_t from, std::size_t to) {
    if (from >= to) return false;
    for (std::size_t at = from; at < to; ++at) {
        if (text[at] < '0' || text[at] > '9') return false;
    }
    return true;
}

// ----- What the words of Lesson_Status mean to a course system -----------

enum TokenKind { kStatusToken, kExitToken, kEntryToken, kUnknownToken };

// Blanks around the token and its case do not matter, and a status or exit flag may be given by
// its single letter: " C " yields kStatusToken and the word "completed". Entry flags have no short
// form. An unknown token comes back trimmed but with its case kept.
TokenKind Classify(const std::string& token, std::string* word) {
    static const char* const statuses[][2] = {{"passed", "p"},     {"completed", "c"}, {"failed", "f"},
                                              {"incomplete", "i"}, {"browsed", "b"},   {"not attempted", "n"}};
    static const char* const exits[][2] = {{"logout", "l"}, {"time-out", "t"}, {"suspend", "s"}};
    std::string lower = LowerCase(Trim(token));
    for (const auto& status : statuses) {
        if (lower == status[0] || lower == status[1]) {
            *word = status[0];
            return kStatusToken;
        }
    }
    for (const auto& exit : exits) {
        if (lower == exit[0] || lower == exit[1]) {
            *word = exit[0];
            return kExitToken;
        }
    }
    if (lower == "ab-initio" || lower == "resume") {
        *word = lower;
        return kEntryToken;
    }
    *word = Trim(token);
    return kUnknownToken;
}

// A value for a warning: integers as they are, texts by their size, so that
// a warning stays one short line.
std::string Described(const Value& value) {
    if (value.kind == Value::kInteger) return std::to_string(value.integer);
    if (value.kind == Value::kNull) return "null";
    return std::to_string(value.text.size()) + (value.text.size() == 1 ? " character" : " characters");
}

}  // namespace

// A text of 75 characters gives the literal of its first 60, followed by "... (75 characters)".
// The cut comes before FormatLiteral, so the literal itself is always complete.
std::string Quoted(const std::string& text) {
    // Long values are cut, so that a warning stays readable.
    const std::size_t longest = 60;
    if (text.size() <= longest) return FormatLiteral(text);
    return FormatLiteral(text.substr(0, longest)) + "... (" + std::to_string(text.size()) + " characters)";
}

// Takes the value as one token and does not split at commas: "passed" and "P" are status texts,
// "passed, logout" is not.
bool IsStatusText(const std::string& value) {
    std::string word;
    return Classify(value, &word) == kStatusToken;
}

// Empty pieces are dropped, so positions count only tokens with text: "c, ,l" gives "c" and "l".
// ReadLessonStatus depends on this when it takes the second token for the exit flag.
std::vector<std::string> StatusTokens(const std::string& value) {
    std::vector<std::string> tokens;
    std::size_t start = 0;
    while (start <= value.size()) {
        std::size_t comma = value.find(',', start);
        if (comma == std::string::npos) comma = value.size();
        std::string token = Trim(value.substr(start, comma - start));
        if (!token.empty()) tokens.push_back(token);
        start = comma + 1;
    }
    return tokens;
}

// The word that a status value stands for, or the value itself.
std::string StatusWord(const std::string& value) {
    std::string word;
    std::vector<std::string> tokens = StatusTokens(value);
    // Only a lone status is translated: "C" becomes "completed", while "C, L" is returned
    // unchanged.
    if (tokens.size() == 1 && Classify(tokens[0], &word) == kStatusToken) return word;
    return value;
}

// Accepts two to four digits of hours, two each of minutes and seconds, and a fraction of one or
// two digits that is checked but not counted. "0012:30:05.5" gives 12 * 3600 + 30 * 60 + 5 =
// 45005. Blanks are refused, so callers trim first; *seconds is set only on success.
bool ParseClock(const std::string& value, long long* seconds) {
    std::size_t first = value.find(':');
    // Without a first colon the second search must not run, because npos + 1 wraps to 0 and would
    // start again at the front.
    std::size_t second = first == std::string::npos ? std::string::npos : value.find(':', first + 1);
    if (second == std::string::npos) return false;
    std::size_t end = value.find('.', second + 1);
    if (end == std::string::npos) end = value.size();
    if (!IsDigits(value, 0, first) || first > 4 || first < 2 || !IsDigits(value, first + 1, second) ||
        second - first - 1 != 2 || !IsDigits(value, second + 1, end) || end - second - 1 != 2) {
        return false;
    }
    // Here end is the place of the dot. A dot with nothing behind it fails through the empty
    // range.
    if (end < value.size() && (!IsDigits(value, end + 1, value.size()) || value.size() - end - 1 > 2)) return false;
    long long hours = std::atoll(value.substr(0, first).c_str());
    long long minutes = std::atoll(value.substr(first + 1, 2).c_str());
    long long secs = std::atoll(value.substr(second + 1, 2).c_str());
    if (minutes > 59 || secs > 59) return false;
    *seconds = hours * 3600 + minutes * 60 + secs;
    return true;
}

// Hours are not wrapped at a day and may grow past two digits: 45005 gives "12:30:05", 360000
// gives "100:00:00". ParseClock reads the result back up to 9999:59:59.
std::string FormatClock(long long seconds) {
    char text[32];
    std::snprintf(text, sizeof text, "%02lld:%02lld:%02lld", seconds / 3600, seconds / 60 % 60, seconds % 60);
    return text;
}

// The pointer leads into the given vector and holds only while that vector is unchanged; null
// means that no call has the name.
const CallRecord* LastCall(const std::vector<CallRecord>& calls, const std::string& name) {
    const CallRecord* found = nullptr;
    for (const CallRecord& call : calls) {
        if (call.name == name) found = &call;
    }
    return found;
}

const CallRecord* FirstCall(const std::vector<CallRecord>& calls, const std::string& name) {
    for (const CallRecord& call : calls) {
        if (call.name == name) return &call;
    }
    return nullptr;
}

// What the lesson got back on this launch of what it stored on the previous
// one.
void CheckResume(const std::vector<CallRecord>& before, const std::vector<CallRecord>& now, LaunchRecord* launch) {
    // One value that a lesson stores in one launch and fetches in the next; "what" is its name in
    // the report.
    struct Pair {
        const char* setter;
        const char* getter;
        const char* what;
    };
    const Pair pairs[] = {{"VNSetLocation", "VNGetLocation", "Lesson_Location"},
                          {"VNSetData", "VNGetData", "Suspend data"},
                          {"VNSetScore", "VNGetScore", "Score"}};
    for (const Pair& pair : pairs) {
        // The last store counts because it replaces the earlier ones. The first read counts
        // because a later one could already return what this launch stored itself.
        const CallRecord* stored = LastCall(before, pair.setter);
        const CallRecord* read = FirstCall(now, pair.getter);
        // A value that was not stored on the previous launch gets no line at all.
        if (!stored || stored->arguments.empty()) continue;
        // Not asking for a stored value is noted in the resume list but is no warning.
        if (!read) {
            launch->resume.push_back(std::string(pair.what) + ": not read back (" + pair.getter + " was not called)");
            continue;
        }
        const Value& value = stored->arguments[0];
        const Value& got = read->result;
        bool same;
        // The kinds must agree as well as the contents: a stored integer 85 that returns as the
        // text "85" counts as changed.
        if (value.kind == Value::kInteger) {
            same = got.kind == Value::kInteger && got.integer == value.integer;
        } else {
            // Byte for byte: what the lesson stored is what it must get back.
            same = got.kind == Value::kString && got.text == value.text;
        }
        if (same) {
            std::string size = value.kind == Value::kString ? " (" + Described(value) + ")" : "";
            launch->resume.push_back(std::string(pair.what) + ": came back as stored" + size);
        } else {
            launch->resume.push_back(std::string(pair.what) + ": came back changed");
            launch->warnings.push_back(std::string(pair.getter) + " returned " + Described(got) + ", not the " +
                                       Described(value) + " that " + pair.setter + " stored");
        }
    }
}
// What the lesson handed the library in this launch that did not reach the
// files the course system reads.
void CheckDelivered(const std::vector<CallRecord>& calls, LaunchRecord* launch) {
    std::vector<std::string>& warnings = launch->warnings;
    // Only the last VNSetData is compared, byte for byte, with the suspend data read from the
    // output file.
    const CallRecord* data = LastCall(calls, "VNSetData");
    if (data && !data->arguments.empty() && data->arguments[0].kind == Value::kString &&
        data->arguments[0].text != launch->suspendData) {
        warnings.push_back("Core_Lesson holds " + Described(Value::String(launch->suspendData)) + ", not the " +
                           Described(data->arguments[0]) + " that VNSetData stored");
    }
    // Keyed by the objective's number, so a later call for the same number replaces the id. If
    // objective 1 is set as "A" and then as "B", only "B" has to be in the file.
    std::map<std::int64_t, std::string> objectiveIds;
    for (const CallRecord& call : calls) {
        if (call.name == "VNSetObj" && call.arguments.size() >= 2 && call.arguments[1].kind == Value::kString) {
            objectiveIds[call.arguments[0].integer] = call.arguments[1].text;
        }
    }
    for (const auto& entry : objectiveIds) {
        bool found = false;
        for (const ObjectiveRecord& objective : launch->objectives) found = found || objective.id == entry.second;
        if (!found) {
            warnings.push_back("VNSetObj(" + std::to_string(entry.first) + ", " + Quoted(entry.second) +
                               ", ...) did not reach the output file");
        }
    }
    // Only the numbers are compared, not the contents. Each comparison adds 1 when it is true, and
    // both interaction calls feed one count because their records are counted together. Three
    // calls and two records give a warning, and so do two calls and three records.
    std::size_t comments = 0, interactions = 0;
    for (const CallRecord& call : calls) {
        comments += call.name == "VNAddComment";
        interactions += call.name == "VNAddInteraction" || call.name == "VNAddInteractionEx";
    }
    if (comments != launch->comments.size()) {
        warnings.push_back("VNAddComment was called " + std::to_string(comments) + " times, the output file holds " +
                           std::to_string(launch->comments.size()) + " comments");
    }
    if (interactions != launch->interactions.size()) {
        warnings.push_back("VNAddInteraction was called " + std::to_string(interactions) +
                           " times, the interactions file holds " + std::to_string(launch->interactions.size()) +
                           " records");
    }
}

// Expects the status first and an exit flag second: "C, S" sets *status to "completed" and
// *exitFlag to "suspend" without a warning. Each output is written only when its word is found in
// its place, so the caller must give both a starting value.
void ReadLessonStatus(const std::string& value, std::string* status, std::string* exitFlag,
                      std::vector<std::string>* warnings) {
    std::vector<std::string> tokens = StatusTokens(value);
    std::string where = "Lesson_Status " + Quoted(value);
    if (tokens.empty()) {
        warnings->push_back(where + " is empty");
        return;
    }
    std::string word;
    TokenKind first = Classify(tokens[0], &word);
    if (first == kStatusToken) {
        *status = word;
    } else if (first == kExitToken) {
        // An exit flag in front is not taken over as the exit flag. The search for a later status
        // only decides which warning fits: "logout, passed" reports the wrong order, "logout"
        // alone the missing status.
        std::string later;
        bool statusLater = false;
        for (std::size_t i = 1; i < tokens.size(); ++i) {
            if (Classify(tokens[i], &later) == kStatusToken) {
                warnings->push_back(where + ": the status " + Quoted(tokens[i]) + " stands after the exit flag " +
                                    Quoted(tokens[0]));
                statusLater = true;
                break;
            }
        }
        if (!statusLater) warnings->push_back(where + " holds no status, only the exit flag " + Quoted(tokens[0]));
    } else if (tokens.size() == 1) {
        // The value is this one token, so quoting the token again would repeat it.
        warnings->push_back(where + " is not an AICC status");
    } else {
        warnings->push_back(where + ": " + Quoted(tokens[0]) + " is not an AICC status");
    }
    for (std::size_t i = 1; i < tokens.size(); ++i) {
        TokenKind kind = Classify(tokens[i], &word);
        // The order of these branches matters: the exit flag counts only as the second token, and
        // entry flags and unknown words get their own message before the general one for surplus
        // tokens.
        if (i == 1 && kind == kExitToken) {
            *exitFlag = word;
        } else if (kind == kEntryToken) {
            warnings->push_back(where + ": " + Quoted(tokens[i]) +
                                " is an entry flag, which the lesson does not write back");
        } else if (i == 1 && kind == kStatusToken && first == kStatusToken) {
            warnings->push_back(where + ": a second status " + Quoted(tokens[i]) + " is ignored");
        } else if (kind == kUnknownToken) {
            warnings->push_back(where + ": " + Quoted(tokens[i]) + " is not an exit flag");
        } else if (i > 1 && !(kind == kStatusToken && first == kExitToken)) {
            // In "passed, logout, suspend" the third token ends here. A status behind a leading
            // exit flag is left out because the search above has already reported the wrong order.
            warnings->push_back(where + ": " + Quoted(tokens[i]) + " is ignored after the status and the exit flag");
        }
    }
}

void CheckScore(const std::string& value, std::vector<std::string>* warnings) {
    std::string text = Trim(value);
    // One leading minus is stepped over, so that "-5" is reported as outside the range and not as
    // no number.
    std::size_t at = text.size() > 0 && text[0] == '-' ? 1 : 0;
    std::size_t dot = text.find('.');
    bool number = dot == std::string::npos ? IsDigits(text, at, text.size())
                                           : IsDigits(text, at, dot) && IsDigits(text, dot + 1, text.size());
    // An empty score, "+5" and "1e2" all end here, since only digits with one inner dot pass.
    if (!number) {
        warnings->push_back("Score " + Quoted(value) + " is not a number");
        return;
    }
    // The shape is checked before the conversion because atof would turn a text without a number
    // into 0, which lies inside the range. Both limits are allowed: "100.0" passes, "100.5" does
    // not.
    double score = std::atof(text.c_str());
    if (score < 0 || score > 100) warnings->push_back("Score " + text + " is outside 0-100");
}

void CheckTime(const std::string& value, std::vector<std::string>* warnings) {
    long long seconds;
    // Only the form matters here; the parsed seconds are not used.
    if (!ParseClock(Trim(value), &seconds)) warnings->push_back("Time " + Quoted(value) + " is not in HH:MM:SS");
}

void CheckInteractions(const LaunchRecord& launch, std::vector<std::string>* warnings) {
    const std::vector<std::string>& header = launch.interactionHeader;
    // Finds a column by its heading, so the order of columns in the file is free. Only the heading
    // is lower-cased, so the name passed in must be lower case already. The first match wins, and
    // -1 marks a missing column.
    auto column = [&header](const char* name) {
        for (std::size_t i = 0; i < header.size(); ++i) {
            if (LowerCase(header[i]) == name) return static_cast<long>(i);
        }
        return -1L;
    };
    long date = column("date"), result = column("result"), id = column("interaction_id");
    long student = column("student_id"), course = column("course_id");
    std::size_t anonymous = 0;
    for (std::size_t i = 0; i < launch.interactions.size(); ++i) {
        const std::vector<std::string>& fields = launch.interactions[i].fields;
        // A record without a usable id is named by its position counted from 1: the one at index 2
        // becomes "Interaction record 3".
        std::string name = id >= 0 && static_cast<std::size_t>(id) < fields.size() && !fields[id].empty()
                               ? "Interaction " + Quoted(fields[id])
                               : "Interaction record " + std::to_string(i + 1);
        bool hasStudent = student >= 0 && static_cast<std::size_t>(student) < fields.size() && !fields[student].empty();
        bool hasCourse = course >= 0 && static_cast<std::size_t>(course) < fields.size() && !fields[course].empty();
        // A record that lacks both ids still counts once. When the header has no such column,
        // every record counts.
        anonymous += !hasStudent || !hasCourse;
        // A record may be shorter than the header, which is why each column is compared with
        // fields.size() before it is used.
        if (fields.size() != header.size()) {
            warnings->push_back(name + " has " + std::to_string(fields.size()) + " fields, the header " +
                                std::to_string(header.size()));
        }
        if (date >= 0 && static_cast<std::size_t>(date) < fields.size()) {
            const std::string& text = fields[date];
            // The length is tested first, so the fixed positions behind it exist. The field is not
            // trimmed, and a blank at its end makes it fail.
            bool shaped = text.size() == 8 && IsDigits(text, 0, 2) && text[2] == '/' && IsDigits(text, 3, 5) &&
                          text[5] == '/' && IsDigits(text, 6, 8);
            int day = shaped ? std::atoi(text.substr(0, 2).c_str()) : 0;
            int month = shaped ? std::atoi(text.substr(3, 2).c_str()) : 0;
            // The day comes first: "31/12/99" passes, "12/31/99" fails because 31 is no month.
            if (!shaped || day < 1 || day > 31 || month < 1 || month > 12) {
                warnings->push_back(name + ": date " + Quoted(text) + " is not in DD/MM/YY");
            }
        }
        if (result >= 0 && static_cast<std::size_t>(result) < fields.size()) {
            std::string text = LowerCase(Trim(fields[result]));
            std::size_t dot = text.find('.');
            // A numeric result has no sign: "2.5" passes, "-1" does not. An empty field is neither
            // a number nor one of the words and gives a warning.
            bool numeric = dot == std::string::npos ? IsDigits(text, 0, text.size())
                                                    : IsDigits(text, 0, dot) && IsDigits(text, dot + 1, text.size());
            static const char* const words[] = {"c", "w", "u", "n", "correct", "wrong", "unanticipated", "neutral"};
            bool known = numeric;
            for (const char* word : words) known = known || text == word;
            if (!known) warnings->push_back(name + ": result " + Quoted(fields[result]) + " is not an AICC result");
        }
    }
    // Summed up in one warning, so that a file whose records all lack the ids does not repeat it
    // for each.
    if (anonymous > 0) {
        warnings->push_back(std::to_string(anonymous) + " of " + std::to_string(launch.interactions.size()) +
                            " interaction records name no student_id or no course_id");
    }
}
}  // namespace host

/*
 * Builds the text of one launch's PARAM.CMI after another. FirstParam makes the first IniFile from
 * the session options; NextParam copies the previous one and overwrites what the launch changed,
 * and Serialize turns either into bytes. Objectives take a longer way: ObjectivesOf reads the
 * previous section into a map ordered by KeyOf, MergeObjectives lays the launch's reported
 * objectives over it, and NextParam writes the section anew from that map. Problems found on the
 * way don't stop the work; they are added to the launch's warnings, so NextParam changes its
 * launch argument.
 */
#include "host/course_param.h"

#include <cstdio>
#include <cstdlib>
#include <limits>

#include "host/course_checks.h"

namespace host {

namespace {

// Puts a section heading before the text so that ParseIni does the line splitting, then takes the
// lines of the first section alone. Blank lines at the end are dropped because Serialize sets its
// own blank line between sections.
std::vector<std::string> TextLines(const std::string& bytes) {
    std::vector<std::string> lines;
    IniFile wrapped = ParseIni("[x]\n" + bytes);
    lines = wrapped.sections.empty() ? lines : wrapped.sections[0].lines;
    while (!lines.empty() && Trim(lines.back()).empty()) lines.pop_back();
    return lines;
}

// The returned pointer goes into file->sections, so adding another section can invalidate it. Use
// it before the next call that may add one.
IniSection* FindOrAddSection(IniFile* file, const std::string& name) {
    for (IniSection& section : file->sections) {
        if (LowerCase(section.name) == LowerCase(name)) return &section;
    }
    file->sections.push_back(IniSection{name, {}});
    return &file->sections.back();
}

void SetKey(IniFile* file, const std::string& sectionName, const std::string& key, const std::string& value) {
    IniSection* section = FindOrAddSection(file, sectionName);
    for (std::string& line : section->lines) {
        std::string name, old;
        if (SplitKeyLine(line, &name, &old) && LowerCase(name) == LowerCase(key)) {
            // Only the first line with this key is replaced, and it takes the caller's spelling of
            // the key, whatever case the old line used.
            line = key + "=" + value;
            return;
        }
    }
    // A new key goes before the blank lines that end the section.
    std::size_t at = section->lines.size();
    while (at > 0 && Trim(section->lines[at - 1]).empty()) --at;
    section->lines.insert(section->lines.begin() + static_cast<long>(at), key + "=" + value);
}

}  // namespace

std::string GetKey(const IniFile& file, const std::string& section, const std::string& key) {
    std::string value;
    file.Get(section, key, &value);
    return value;
}

std::string Serialize(const IniFile& file) {
    std::string bytes;
    for (std::size_t i = 0; i < file.sections.size(); ++i) {
        const IniSection& section = file.sections[i];
        // A section whose last line is blank already ends in two line ends and gets no second
        // blank line. The size test comes first because size() - 4 would wrap on shorter text.
        if (i > 0 && (bytes.size() < 4 || bytes.compare(bytes.size() - 4, 4, "\r\n\r\n") != 0)) bytes += "\r\n";
        bytes += "[" + section.name + "]\r\n";
        for (const std::string& line : section.lines) bytes += line + "\r\n";
    }
    return bytes;
}

IniFile FirstParam(const SessionOptions& options, const std::string& vendor, const std::string& outputPath,
                   const std::string& interactionsPath) {
    IniFile file;
    // The order here is the order in the file. Sections without content are still listed, so their
    // headings are written, and later launches find them in place instead of adding them at the
    // end.
    file.sections = {
        {"Core",
         {"Student_ID=" + options.studentId, "Student_Name=" + options.studentName, "Lesson_Location=", "Credit=credit",
          "Lesson_Status=" + options.status + ", ab-initio", "Score=", "Time=00:00:00", "Lesson_Mode=normal",
          "Output_file=" + outputPath}},
        {"Core_Lesson", {}},
        {"Core_Vendor", TextLines(vendor)},
        {"Evaluation", {"Course_ID=" + options.course, "Interactions_file=" + interactionsPath}},
        {"Objectives_Status", {}},
        {"Student_Data", {"Mastery_Score=" + options.mastery}},
        {"Student_Demographics", {}},
    };
    return file;
}

std::string ReplaceAll(std::string text, const std::string& from, const std::string& to) {
    // The search goes on behind the inserted text, so a replacement that itself contains from is
    // not replaced again.
    for (std::size_t at = 0; (at = text.find(from, at)) != std::string::npos; at += to.size()) {
        text.replace(at, from.size(), to);
    }
    return text;
}

ObjectiveKey KeyOf(const std::string& number) {
    // At most nine digits count as a number, so the conversion cannot overflow. "1" and "01" both
    // give {1, ""}, while "a" or a ten-digit suffix gives the largest long long with its spelling,
    // which sorts it behind the numbers and keeps different spellings apart.
    bool digits = !number.empty() && number.size() <= 9;
    for (char c : number) digits = digits && c >= '0' && c <= '9';
    if (digits) return {std::atoll(number.c_str()), ""};
    return {std::numeric_limits<long long>::max(), number};
}

// The objectives of an [Objectives_Status] body by key number, each with the
// spelling of its first key. Two spellings of one number in the section are
// warned about, naming `where`.
std::map<ObjectiveKey, ObjectiveRecord> ObjectivesOf(const IniSection* section, const std::string& where,
                                                     std::vector<std::string>* warnings) {
    std::map<ObjectiveKey, ObjectiveRecord> objectives;
    if (!section) return objectives;
    for (const std::string& line : section->lines) {
        std::string key, value;
        if (!SplitKeyLine(line, &key, &value)) continue;
        std::string lower = LowerCase(key);
        std::size_t dot = lower.find('.');
        if (dot == std::string::npos) continue;
        // The field is compared in lower case, but the number is cut from the key as written so
        // that its spelling can be kept: "J_ID.01" gives "j_id" and "01".
        std::string field = lower.substr(0, dot), number = key.substr(dot + 1);
        if (field != "j_id" && field != "j_status" && field != "j_score") continue;
        // The three kinds of line may come in any order, since whichever comes first creates the
        // record. An empty number marks a record just created.
        ObjectiveRecord& objective = objectives[KeyOf(number)];
        if (objective.number.empty()) {
            objective.number = number;
        } else if (objective.number != number && warnings) {
            warnings->push_back(key + " and J_ID." + objective.number + " of " + where + " are one key number, " +
                                number + " and " + objective.number + " being the same number");
        }
        // For each field the first value that isn't empty wins; a later duplicate, also one under
        // another spelling of the number, is ignored.
        if (field == "j_id" && objective.id.empty()) objective.id = value;
        if (field == "j_status" && objective.status.empty()) objective.status = value;
        if (field == "j_score" && objective.score.empty()) objective.score = value;
    }
    return objectives;
}

namespace {

// The objectives of the next PARAM.CMI: those of the previous one, each
// reported objective matched by its J_ID (the key numbers are only
// positions), one spelling kept per key number. Warns where the lesson put
// an objective under another number than PARAM.CMI, or spelled a number of
// PARAM.CMI otherwise.
std::map<ObjectiveKey, ObjectiveRecord> MergeObjectives(const IniSection* previous, LaunchRecord* launch) {
    // No warnings are asked for here, so double spellings in the previous PARAM.CMI are merged
    // silently.
    std::map<ObjectiveKey, ObjectiveRecord> merged = ObjectivesOf(previous, "PARAM.CMI", nullptr);
    std::vector<std::string>& warnings = launch->warnings;
    for (const ObjectiveRecord& reported : launch->objectives) {
        ObjectiveKey key = KeyOf(reported.number);
        ObjectiveRecord* target = nullptr;
        if (!reported.id.empty()) {
            // The J_ID is tried before the number, so an objective that the lesson moved from 2 to
            // 1 still updates its old record at 2. The map also holds what earlier turns of the
            // outer loop added.
            for (auto& entry : merged) {
                if (entry.second.id != reported.id) continue;
                target = &entry.second;
                if (entry.first != key) {
                    warnings.push_back("Objective " + Quoted(reported.id) + " stands under J_ID." + reported.number +
                                       " of the output file and J_ID." + entry.second.number +
                                       " of PARAM.CMI; matched by its J_ID, it keeps J_ID." + entry.second.number +
                                       " (VNGetObjCount before VNSetObj keeps the numbers)");
                }
                break;
            }
        }
        if (!target) {
            auto found = merged.find(key);
            if (found != merged.end()) {
                if (found->second.number != reported.number) {
                    warnings.push_back("J_ID." + reported.number + " of the output file and J_ID." +
                                       found->second.number +
                                       " of PARAM.CMI are one key number; the next "
                                       "PARAM.CMI keeps J_ID." +
                                       found->second.number);
                }
                // With an ID missing on either side nothing contradicts the number, so the two
                // count as the same objective. Two different IDs mean two objectives.
                if (found->second.id.empty() || reported.id.empty()) {
                    target = &found->second;
                } else {
                    // Another objective at a number that PARAM.CMI uses: it
                    // follows the last one, as a course system appends a new
                    // objective, spelled as PARAM.CMI spells its numbers.
                    long long free = 0;
                    // Finds the number after the highest one in use; suffixes kept as text are
                    // passed over. With 1, 2 and 3 taken, free becomes 4.
                    for (const auto& entry : merged) {
                        if (entry.first.second.empty() && entry.first.first >= free) free = entry.first.first + 1;
                    }
                    char spelled[32];
                    // The spelling of the occupied number sets the style: if it is "02", 4 is
                    // written "04"; if it is "2", plain "4".
                    std::snprintf(spelled, sizeof spelled, found->second.number.size() >= 2 ? "%02lld" : "%lld", free);
                    warnings.push_back("Objective " + Quoted(reported.id) + " of J_ID." + reported.number +
                                       " takes the place of " + Quoted(found->second.id) +
                                       " in PARAM.CMI; the next PARAM.CMI puts it under J_ID." + spelled);
                    target = &merged[{free, ""}];
                    target->number = spelled;
                }
            } else {
                target = &merged[key];
                target->number = reported.number;
            }
        }
        // An empty field means that nothing was reported, so the value from the previous PARAM.CMI
        // stays. Status letters are stored as words.
        if (!reported.id.empty()) target->id = reported.id;
        if (!reported.status.empty()) target->status = StatusWord(reported.status);
        if (!reported.score.empty()) target->score = reported.score;
    }
    return merged;
}

}  // namespace

// The next launch's PARAM.CMI: the previous one with what the course system
// recorded of the launch.
IniFile NextParam(const IniFile& previous, const IniFile& output, LaunchRecord* launch) {
    // Starting from a full copy carries over each section and key that the steps below don't
    // touch, such as the student's data and the vendor text.
    IniFile next = previous;
    if (launch->hasLocation) SetKey(&next, "Core", "Lesson_Location", launch->location);
    std::string status = launch->status.empty()
                             ? StatusWord(StatusTokens(GetKey(previous, "Core", "Lesson_Status")).empty()
                                              ? std::string("not attempted")
                                              : StatusTokens(GetKey(previous, "Core", "Lesson_Status"))[0])
                             : launch->status;
    // Without a recorded status the first token of the previous one is kept, or "not attempted" if
    // there is none. The old second token is always replaced: "incomplete, ab-initio" becomes
    // "incomplete, resume".
    SetKey(&next, "Core", "Lesson_Status", status + ", resume");
    if (launch->hasScore) SetKey(&next, "Core", "Score", launch->score);
    if (!launch->totalTime.empty()) SetKey(&next, "Core", "Time", launch->totalTime);
    // The suspend data passes through as the output file holds it.
    if (const IniSection* data = output.Find("Core_Lesson")) {
        std::vector<std::string> lines = data->lines;
        while (!lines.empty() && Trim(lines.back()).empty()) lines.pop_back();
        // An output file without this section leaves the previous suspend data standing, while an
        // empty section clears it.
        FindOrAddSection(&next, "Core_Lesson")->lines = lines;
    }
    std::vector<std::string> lines;
    for (const auto& entry : MergeObjectives(previous.Find("Objectives_Status"), launch)) {
        const ObjectiveRecord& objective = entry.second;
        // The J_ID line is written even when the ID is empty, so the number keeps its place; score
        // and status lines appear only with a value.
        lines.push_back("J_ID." + objective.number + "=" + objective.id);
        if (!objective.score.empty()) lines.push_back("J_SCORE." + objective.number + "=" + objective.score);
        if (!objective.status.empty()) lines.push_back("J_STATUS." + objective.number + "=" + objective.status);
    }
    // The whole body is replaced, so lines of the old section that ObjectivesOf did not take up
    // are gone.
    FindOrAddSection(&next, "Objectives_Status")->lines = lines;
    return next;
}

}  // namespace host

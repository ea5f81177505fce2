/*
 * Turns a finished SessionResult into a report, as aligned text (SummaryReport) or as JSON
 * (JsonReport). Both go through the launches in order and leave the result unchanged. Both tell a
 * file that was not written from one that is empty, and show an absent score, time, location or
 * suspend data as "(none)" in the text and as null in JSON. Strings that may hold control
 * characters go through FormatLiteral for the text, and those that may hold bytes above 127
 * through Utf8 for JSON.
 */
#include "host/report.h"

#include <nlohmann/json.hpp>

#include "host/cmi_reader.h"
#include "host/expression.h"

namespace host {

namespace {

using Json = nlohmann::ordered_json;

// Zero takes the plural: "0 warnings", "1 warning", "2 warnings".
std::string Plural(std::size_t count, const char* one, const char* many) {
    return std::to_string(count) + " " + (count == 1 ? one : many);
}

// Values start at offset 18: "Score" becomes two blanks, the five letters and 11 blanks. resize
// would also cut, so a label may have at most 15 characters to stay whole and apart from its
// value. With an empty value the trailing blanks are dropped, and with an empty label too only the
// line break is left.
void Row(std::string* text, const std::string& label, const std::string& value) {
    std::string padded = "  " + label;
    padded.resize(18, ' ');
    *text += value.empty() ? Trim(padded) == "" ? "\n" : padded.substr(0, padded.find_last_not_of(' ') + 1) + "\n"
                           : padded + value + "\n";
}

// Lines are separated by CR, and an LF does not count. "a\rb" has two lines, and so has "a\r",
// whose last line is empty; empty text has none.
std::size_t LineCount(const std::string& text) {
    if (text.empty()) return 0;
    std::size_t lines = 1;
    for (char c : text) lines += c == '\r';
    return lines;
}

std::string ObjectiveText(const ObjectiveRecord& objective) {
    std::string text = objective.number + " " + (objective.id.empty() ? "(no id)" : objective.id);
    if (!objective.status.empty()) text += ", status " + objective.status;
    if (!objective.score.empty()) text += ", score " + objective.score;
    return text;
}

// Finds the field by its column's name, so the order of the columns does not matter; the first
// match counts. A missing column and a record too short to reach it both give "", the same as an
// empty field.
std::string Field(const LaunchRecord& launch, const InteractionRecord& record, const char* name) {
    for (std::size_t i = 0; i < launch.interactionHeader.size() && i < record.fields.size(); ++i) {
        if (launch.interactionHeader[i] == name) return record.fields[i];
    }
    return "";
}

// The fields of the columns after the thirteen of the AICC interactions
// file, the custom data of VNAddInteractionEx, as ", name "value"".
std::string CustomFields(const LaunchRecord& launch, const InteractionRecord& record) {
    const std::size_t standard = 13;
    std::string text;
    // Index 13 is the fourteenth column. The shorter of header and record ends the loop: with 15
    // columns and 14 fields, one custom field is shown.
    for (std::size_t i = standard; i < launch.interactionHeader.size() && i < record.fields.size(); ++i) {
        text += ", " + launch.interactionHeader[i] + " " + FormatLiteral(record.fields[i]);
    }
    return text;
}

// Text that JSON can carry: bytes above 127 that are not UTF-8 would make
// the serializer refuse the whole report, so they are kept as Latin-1.
std::string Utf8(const std::string& text) {
    // A byte from 0x80 up becomes two: 0xE9 gives 0xC3 0xA9. The function must be applied just
    // once to a text, since a second pass would encode those two bytes again.
    std::string out;
    for (unsigned char c : text) {
        if (c < 0x80) {
            out += static_cast<char>(c);
        } else {
            out += static_cast<char>(0xC0 | (c >> 6));
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return out;
}

}  // namespace

std::string SummaryReport(const SessionResult& result) {
    std::string text =
        "Session of " + result.script + ": " + Plural(result.launches.size(), "launch", "launches") + "\n";
    // Any rule other than "session" is reported as the total rule.
    text += result.timeRule == "session"
                ? "Time rule: session (the output's Time is this session's time, added to the total)\n"
                : "Time rule: total (the output's Time is the total time in the lesson)\n";
    if (!result.workDir.empty()) text += "Work folder kept: " + result.workDir + "\n";
    for (const LaunchRecord& launch : result.launches) {
        text += "\nLaunch " + std::to_string(launch.number) + "\n";
        Row(&text, "PARAM.CMI", "Lesson_Status " + FormatLiteral(launch.paramStatus) + ", Time " + launch.paramTime);
        // Without an output file the rows from Lesson_Status to the sections are left out, so the
        // fields behind them are not read.
        if (!launch.outputWritten) {
            Row(&text, "Output file", "none");
        } else {
            Row(&text, "Lesson_Status", FormatLiteral(launch.lessonStatus));
            Row(&text, "Status", launch.status.empty() ? "(none)" : launch.status);
            Row(&text, "Exit flag", launch.exitFlag.empty() ? "(none)" : launch.exitFlag);
            Row(&text, "Score", launch.hasScore ? launch.score : "(none)");
            // The total follows the time only when there is one. If the output had no time, the
            // row says "(none)" even with a total set, while the JSON report gives the total on
            // its own.
            Row(&text, "Time",
                launch.hasTime ? launch.time + (launch.totalTime.empty() ? "" : ", total " + launch.totalTime)
                               : "(none)");
            Row(&text, "Location", launch.hasLocation ? FormatLiteral(launch.location) : "(none)");
            Row(&text, "Suspend data",
                launch.hasSuspend ? Plural(launch.suspendData.size(), "character", "characters") + " in " +
                                        Plural(LineCount(launch.suspendData), "line", "lines")
                                  : "(none)");
            // Suspend data that is present but empty gets the row "0 characters in 0 lines" and no
            // line with its text.
            if (launch.hasSuspend && !launch.suspendData.empty())
                text += "    " + FormatLiteral(launch.suspendData) + "\n";
            Row(&text, "Objectives", std::to_string(launch.objectives.size()));
            for (const ObjectiveRecord& objective : launch.objectives) text += "    " + ObjectiveText(objective) + "\n";
            Row(&text, "Comments", std::to_string(launch.comments.size()));
            for (const CommentRecord& comment : launch.comments) {
                text += "    <" + comment.index + "> " + FormatLiteral(comment.text) + "\n";
            }
            if (!launch.otherSections.empty()) {
                std::string names;
                for (const std::string& name : launch.otherSections) names += (names.empty() ? "" : ", ") + name;
                Row(&text, "Other sections", names);
            }
        }
        if (!launch.interactionsWritten) {
            Row(&text, "Interactions", "none");
        } else {
            Row(&text, "Interactions",
                Plural(launch.interactions.size(), "record", "records") + " of " +
                    Plural(launch.interactionHeader.size(), "column", "columns"));
            for (const InteractionRecord& record : launch.interactions) {
                // A column that the header lacks does not stop the line: its place stays empty, or
                // shows an empty literal where FormatLiteral is used.
                text += "    " + Field(launch, record, "interaction_id") + " (" +
                        Field(launch, record, "objective_id") + "): response " +
                        FormatLiteral(Field(launch, record, "student_response")) + ", result " +
                        Field(launch, record, "result") + ", student " +
                        FormatLiteral(Field(launch, record, "student_id")) + CustomFields(launch, record) + "\n";
            }
        }
        if (!launch.resume.empty()) {
            Row(&text, "Resume", "");
            for (const std::string& line : launch.resume) text += "    " + line + "\n";
        }
        Row(&text, "Warnings", std::to_string(launch.warnings.size()));
        for (const std::string& warning : launch.warnings) text += "    " + warning + "\n";
    }
    if (!result.error.empty()) text += "\nError: " + result.error + "\n";
    // The result holds one error text at most, so the count is fixed: two warnings and an error
    // end the report with "2 warnings, 1 error".
    text +=
        "\n" + Plural(result.WarningCount(), "warning", "warnings") + (result.error.empty() ? "" : ", 1 error") + "\n";
    return text;
}

// Json is the ordered variant, so the keys appear in the order of the assignments below; moving
// one changes the output.
std::string JsonReport(const SessionResult& result) {
    Json report;
    report["script"] = Utf8(result.script);
    report["time_rule"] = result.timeRule;
    if (!result.workDir.empty()) report["work_folder"] = Utf8(result.workDir);
    // Json::array() makes an empty list appear as []; a default Json would appear as null.
    Json launches = Json::array();
    for (const LaunchRecord& launch : result.launches) {
        Json item;
        item["launch"] = launch.number;
        // nlohmann/json reads a braced list of pairs that each start with a string as an object,
        // here with the keys lesson_status and time.
        item["param"] = {{"lesson_status", Utf8(launch.paramStatus)}, {"time", Utf8(launch.paramTime)}};
        item["read_complete"] = launch.readComplete;
        item["output_file"] = launch.outputWritten;
        // Without an output file these keys are missing altogether, not null, so a reader of the
        // report has to look at output_file first.
        if (launch.outputWritten) {
            item["lesson_status"] = Utf8(launch.lessonStatus);
            // Status, exit flag and total time are stored without Utf8, as is the time rule above,
            // so they have to be valid UTF-8 already: dump throws on other bytes.
            item["status"] = launch.status.empty() ? Json() : Json(launch.status);
            item["exit_flag"] = launch.exitFlag.empty() ? Json() : Json(launch.exitFlag);
            item["score"] = launch.hasScore ? Json(Utf8(launch.score)) : Json();
            item["time"] = launch.hasTime ? Json(Utf8(launch.time)) : Json();
            item["total_time"] = launch.totalTime.empty() ? Json() : Json(launch.totalTime);
            item["location"] = launch.hasLocation ? Json(Utf8(launch.location)) : Json();
            item["suspend_data"] = launch.hasSuspend ? Json(Utf8(launch.suspendData)) : Json();
            Json objectives = Json::array();
            for (const ObjectiveRecord& objective : launch.objectives) {
                objectives.push_back({{"number", Utf8(objective.number)},
                                      {"id", Utf8(objective.id)},
                                      {"status", Utf8(objective.status)},
                                      {"score", Utf8(objective.score)}});
            }
            item["objectives"] = objectives;
            Json comments = Json::array();
            for (const CommentRecord& comment : launch.comments) {
                comments.push_back({{"index", Utf8(comment.index)}, {"text", Utf8(comment.text)}});
            }
            item["comments"] = comments;
            Json others = Json::array();
            for (const std::string& name : launch.otherSections) others.push_back(Utf8(name));
            item["other_sections"] = others;
        }
        if (launch.interactionsWritten) {
            Json records = Json::array();
            for (const InteractionRecord& record : launch.interactions) {
                // Made an object at once, so that a record without fields appears as {} and not as
                // null.
                Json fields = Json::object();
                for (std::size_t i = 0; i < record.fields.size(); ++i) {
                    // A field beyond the header gets a name made from its position, counted from
                    // 1: with 13 columns the next field is "field_14". A record shorter than the
                    // header just has fewer keys.
                    std::string name = i < launch.interactionHeader.size() ? launch.interactionHeader[i]
                                                                           : "field_" + std::to_string(i + 1);
                    // If two columns share a name, the later field replaces the earlier one,
                    // whereas Field in the text report shows the first.
                    fields[Utf8(name)] = Utf8(record.fields[i]);
                }
                records.push_back(fields);
            }
            Json header = Json::array();
            for (const std::string& name : launch.interactionHeader) header.push_back(Utf8(name));
            item["interactions"] = {{"header", header}, {"records", records}};
        } else {
            item["interactions"] = Json();
        }
        Json resume = Json::array();
        for (const std::string& line : launch.resume) resume.push_back(Utf8(line));
        // The key is present from the second launch on, even with an empty list; the text report
        // goes by whether there are any lines.
        if (launch.number > 1) item["resume"] = resume;
        Json warnings = Json::array();
        for (const std::string& warning : launch.warnings) warnings.push_back(Utf8(warning));
        item["warnings"] = warnings;
        launches.push_back(item);
    }
    report["launches"] = launches;
    report["warnings"] = result.WarningCount();
    report["error"] = result.error.empty() ? Json() : Json(Utf8(result.error));
    return report.dump(2) + "\n";
}

}  // namespace host

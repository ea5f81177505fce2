#include "host/report.h"

#include <nlohmann/json.hpp>

#include "host/cmi_reader.h"
#include "host/expression.h"

namespace host {

namespace {

using Json = nlohmann::ordered_json;

std::string Plural(std::size_t count, const char* one, const char* many) {
    return std::to_string(count) + " " + (count == 1 ? one : many);
}

void Row(std::string* text, const std::string& label, const std::string& value) {
    std::string padded = "  " + label;
    padded.resize(18, ' ');
    *text += value.empty() ? Trim(padded) == "" ? "\n" : padded.substr(0, padded.find_last_not_of(' ') + 1) + "\n"
                           : padded + value + "\n";
}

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

std::string Field(const LaunchRecord& launch, const InteractionRecord& record, const char* name) {
    for (std::size_t i = 0; i < launch.interaction_header.size() && i < record.fields.size(); ++i) {
        if (launch.interaction_header[i] == name) return record.fields[i];
    }
    return "";
}

// The fields of the columns after the thirteen of the AICC interactions
// file, the custom data of VNAddInteractionEx, as ", name "value"".
std::string CustomFields(const LaunchRecord& launch, const InteractionRecord& record) {
    const std::size_t standard = 13;
    std::string text;
    for (std::size_t i = standard; i < launch.interaction_header.size() && i < record.fields.size(); ++i) {
        text += ", " + launch.interaction_header[i] + " " + FormatLiteral(record.fields[i]);
    }
    return text;
}

// Text that JSON can carry: bytes above 127 that are not UTF-8 would make
// the serializer refuse the whole report, so they are kept as Latin-1.
std::string Utf8(const std::string& text) {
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
    std::string text = "Session of " + result.script + ": " + Plural(result.launches.size(), "launch", "launches") + "\n";
    text += result.time_rule == "session"
                ? "Time rule: session (the output's Time is this session's time, added to the total)\n"
                : "Time rule: total (the output's Time is the total time in the lesson)\n";
    if (!result.work_dir.empty()) text += "Work folder kept: " + result.work_dir + "\n";
    for (const LaunchRecord& launch : result.launches) {
        text += "\nLaunch " + std::to_string(launch.number) + "\n";
        Row(&text, "PARAM.CMI", "Lesson_Status " + FormatLiteral(launch.param_status) + ", Time " + launch.param_time);
        if (!launch.output_written) {
            Row(&text, "Output file", "none");
        } else {
            Row(&text, "Lesson_Status", FormatLiteral(launch.lesson_status));
            Row(&text, "Status", launch.status.empty() ? "(none)" : launch.status);
            Row(&text, "Exit flag", launch.exit_flag.empty() ? "(none)" : launch.exit_flag);
            Row(&text, "Score", launch.has_score ? launch.score : "(none)");
            Row(&text, "Time", launch.has_time ? launch.time + (launch.total_time.empty() ? "" : ", total " + launch.total_time)
                                               : "(none)");
            Row(&text, "Location", launch.has_location ? FormatLiteral(launch.location) : "(none)");
            Row(&text, "Suspend data",
                launch.has_suspend ? Plural(launch.suspend_data.size(), "character", "characters") + " in " +
                                         Plural(LineCount(launch.suspend_data), "line", "lines")
                                   : "(none)");
            if (launch.has_suspend && !launch.suspend_data.empty()) text += "    " + FormatLiteral(launch.suspend_data) + "\n";
            Row(&text, "Objectives", std::to_string(launch.objectives.size()));
            for (const ObjectiveRecord& objective : launch.objectives) text += "    " + ObjectiveText(objective) + "\n";
            Row(&text, "Comments", std::to_string(launch.comments.size()));
            for (const CommentRecord& comment : launch.comments) {
                text += "    <" + comment.index + "> " + FormatLiteral(comment.text) + "\n";
            }
            if (!launch.other_sections.empty()) {
                std::string names;
                for (const std::string& name : launch.other_sections) names += (names.empty() ? "" : ", ") + name;
                Row(&text, "Other sections", names);
            }
        }
        if (!launch.interactions_written) {
            Row(&text, "Interactions", "none");
        } else {
            Row(&text, "Interactions", Plural(launch.interactions.size(), "record", "records") + " of " +
                                           Plural(launch.interaction_header.size(), "column", "columns"));
            for (const InteractionRecord& record : launch.interactions) {
                text += "    " + Field(launch, record, "interaction_id") + " (" + Field(launch, record, "objective_id") +
                        "): response " + FormatLiteral(Field(launch, record, "student_response")) + ", result " +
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
    text += "\n" + Plural(result.warning_count(), "warning", "warnings") + (result.error.empty() ? "" : ", 1 error") + "\n";
    return text;
}

std::string JsonReport(const SessionResult& result) {
    Json report;
    report["script"] = Utf8(result.script);
    report["time_rule"] = result.time_rule;
    if (!result.work_dir.empty()) report["work_folder"] = Utf8(result.work_dir);
    Json launches = Json::array();
    for (const LaunchRecord& launch : result.launches) {
        Json item;
        item["launch"] = launch.number;
        item["param"] = {{"lesson_status", Utf8(launch.param_status)}, {"time", Utf8(launch.param_time)}};
        item["read_complete"] = launch.read_complete;
        item["output_file"] = launch.output_written;
        if (launch.output_written) {
            item["lesson_status"] = Utf8(launch.lesson_status);
            item["status"] = launch.status.empty() ? Json() : Json(launch.status);
            item["exit_flag"] = launch.exit_flag.empty() ? Json() : Json(launch.exit_flag);
            item["score"] = launch.has_score ? Json(Utf8(launch.score)) : Json();
            item["time"] = launch.has_time ? Json(Utf8(launch.time)) : Json();
            item["total_time"] = launch.total_time.empty() ? Json() : Json(launch.total_time);
            item["location"] = launch.has_location ? Json(Utf8(launch.location)) : Json();
            item["suspend_data"] = launch.has_suspend ? Json(Utf8(launch.suspend_data)) : Json();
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
            for (const std::string& name : launch.other_sections) others.push_back(Utf8(name));
            item["other_sections"] = others;
        }
        if (launch.interactions_written) {
            Json records = Json::array();
            for (const InteractionRecord& record : launch.interactions) {
                Json fields = Json::object();
                for (std::size_t i = 0; i < record.fields.size(); ++i) {
                    std::string name = i < launch.interaction_header.size() ? launch.interaction_header[i]
                                                                            : "field_" + std::to_string(i + 1);
                    fields[Utf8(name)] = Utf8(record.fields[i]);
                }
                records.push_back(fields);
            }
            Json header = Json::array();
            for (const std::string& name : launch.interaction_header) header.push_back(Utf8(name));
            item["interactions"] = {{"header", header}, {"records", records}};
        } else {
            item["interactions"] = Json();
        }
        Json resume = Json::array();
        for (const std::string& line : launch.resume) resume.push_back(Utf8(line));
        if (launch.number > 1) item["resume"] = resume;
        Json warnings = Json::array();
        for (const std::string& warning : launch.warnings) warnings.push_back(Utf8(warning));
        item["warnings"] = warnings;
        launches.push_back(item);
    }
    report["launches"] = launches;
    report["warnings"] = result.warning_count();
    report["error"] = result.error.empty() ? Json() : Json(Utf8(result.error));
    return report.dump(2) + "\n";
}

}  // namespace host

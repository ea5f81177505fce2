#include "host/session.h"

#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <system_error>

#include "host/course_checks.h"
#include "host/course_param.h"
#include "host/expression.h"
#include "host/script.h"
#include "host/value.h"
#include "windows_api.h"

#if !defined(_WIN32)
#include <unistd.h>
#endif

namespace host {

namespace fs = std::filesystem;

namespace {

const char kOutputName[] = "LESSON.OUT";
const char kInteractionsName[] = "INTERACT.CSV";
// The AICC guideline's size of the suspend data that a course system keeps.
const std::size_t kSuspendDataLimit = 4096;

// ----- The work folder and the Windows directory -------------------------

struct Workspace {
    fs::path work;
    fs::path windows;
    bool temporary = false;
    bool had_param = false;
    std::string saved_param;
};

// A path as the lesson reads it from PARAM.CMI; natively a backslash is a
// separator as well, so the host reads the same file through either form.
fs::path HostPath(const std::string& lesson_path) {
#if defined(_WIN32)
    return fs::path(lesson_path);
#else
    return fs::path(Replace(lesson_path, "\\", "/"));
#endif
}

bool MakeWorkspace(const SessionOptions& options, Workspace* space, std::string* error) {
    std::error_code code;
    if (!options.keep_dir.empty()) {
        space->work = fs::absolute(options.keep_dir, code);
        fs::create_directories(space->work, code);
        if (!fs::is_directory(space->work)) {
            *error = "cannot make the folder " + options.keep_dir;
            return false;
        }
    } else {
        fs::path base = fs::temp_directory_path(code);
        if (code) {
            *error = "no folder for temporary files";
            return false;
        }
#if defined(_WIN32)
        unsigned long process = GetCurrentProcessId();
#else
        unsigned long process = static_cast<unsigned long>(getpid());
#endif
        for (int attempt = 0;; ++attempt) {
            fs::path candidate = base / ("lessonhost-" + std::to_string(process) + "-" + std::to_string(attempt));
            if (fs::create_directory(candidate, code)) {
                space->work = candidate;
                break;
            }
            if (attempt > 1000) {
                *error = "cannot make a work folder in " + base.string();
                return false;
            }
        }
        space->temporary = true;
    }
#if defined(_WIN32)
    // The Windows directory is the system's; a PARAM.CMI found there is put
    // back when the session ends.
    char directory[MAX_PATH];
    UINT length = GetWindowsDirectoryA(directory, sizeof directory);
    if (length == 0 || length >= sizeof directory) {
        *error = "cannot find the Windows directory";
        return false;
    }
    space->windows = fs::path(std::string(directory, length));
    space->had_param = ReadWholeFile((space->windows / "PARAM.CMI").string(), &space->saved_param);
#else
    // Natively the platform layer takes the Windows directory from WINDIR.
    space->windows = space->work / "windows";
    fs::create_directories(space->windows, code);
    if (setenv("WINDIR", space->windows.string().c_str(), 1) != 0) {
        *error = "cannot set WINDIR";
        return false;
    }
#endif
    return true;
}

void CloseWorkspace(const Workspace& space) {
    std::error_code code;
    fs::path param = space.windows / "PARAM.CMI";
    if (space.had_param) {
        WriteWholeFile(param.string(), space.saved_param);
    } else {
        fs::remove(param, code);
    }
    if (space.temporary) fs::remove_all(space.work, code);
}

// ----- One launch ---------------------------------------------------------


// Reads what the launch left behind and checks it.
void RecordLaunch(const SessionOptions& options, const IniFile& param, const fs::path& output_path,
                  const fs::path& interactions_path, const std::vector<CallRecord>& calls, IniFile* output,
                  LaunchRecord* launch) {
    launch->param_status = GetKey(param, "Core", "Lesson_Status");
    launch->param_time = GetKey(param, "Core", "Time");
    launch->read_complete = FirstCall(calls, "VNReadComplete") != nullptr;
    std::vector<std::string>& warnings = launch->warnings;
    if (!launch->read_complete) warnings.push_back("VNReadComplete was never called");

    if (launch->output_existed) {
        warnings.push_back("The output file " + output_path.filename().string() + " existed before launch " +
                           std::to_string(launch->number) +
                           "; it was moved away, as a course system must, or the lesson would have merged its "
                           "results into it");
    }
    if (launch->interactions_existed) {
        warnings.push_back("The interactions file " + interactions_path.filename().string() + " existed before launch " +
                           std::to_string(launch->number) +
                           "; it was moved away, as a course system must, or the lesson would have added its "
                           "records to it");
    }
    std::string bytes;
    launch->output_written = !output_path.empty() && ReadWholeFile(output_path.string(), &bytes);
    if (!launch->output_written) {
        warnings.push_back("The lesson wrote no output file");
    } else {
        *output = ParseIni(bytes);
        if (output->Get("Core", "Lesson_Status", &launch->lesson_status)) {
            ReadLessonStatus(launch->lesson_status, &launch->status, &launch->exit_flag, &warnings);
        } else {
            warnings.push_back("Lesson_Status was never written");
        }
        launch->has_score = output->Get("Core", "Score", &launch->score);
        if (launch->has_score) CheckScore(launch->score, &warnings);
        launch->has_time = output->Get("Core", "Time", &launch->time);
        long long session_seconds = 0, total_seconds = 0;
        if (launch->has_time) {
            CheckTime(launch->time, &warnings);
            if (ParseClock(Trim(launch->time), &session_seconds)) {
                ParseClock(Trim(launch->param_time), &total_seconds);
                if (options.time_rule == "session") {
                    launch->total_time = FormatClock(total_seconds + session_seconds);
                } else {
                    // The output's Time is the total itself; one smaller than
                    // the total that PARAM.CMI gave is a session's time.
                    launch->total_time = FormatClock(session_seconds);
                    if (session_seconds < total_seconds) {
                        warnings.push_back("Time " + Trim(launch->time) + " is less than the total time " +
                                           Trim(launch->param_time) +
                                           " of PARAM.CMI: under the total rule VNSetTime passes the total time in "
                                           "the lesson, VNGetTime() and this session's");
                    }
                }
            }
        }
        launch->has_location = output->Get("Core", "Lesson_Location", &launch->location);
        if (const IniSection* data = output->Find("Core_Lesson")) {
            launch->has_suspend = true;
            launch->suspend_data = FreeText(*data);
            if (launch->suspend_data.size() > kSuspendDataLimit) {
                warnings.push_back("Suspend data of " + std::to_string(launch->suspend_data.size()) +
                                   " characters is longer than the 4096 of the AICC guideline");
            }
        }
        std::map<std::string, std::string> numbers_of_ids;
        for (const auto& entry : ObjectivesOf(output->Find("Objectives_Status"), "the output file", &warnings)) {
            const ObjectiveRecord& objective = entry.second;
            launch->objectives.push_back(objective);
            if (!objective.id.empty()) {
                std::string& first = numbers_of_ids[objective.id];
                if (first.empty()) {
                    first = objective.number;
                } else {
                    warnings.push_back("Objective " + Quoted(objective.id) + " stands under J_ID." + first + " and J_ID." +
                                       objective.number + " of the output file");
                }
            }
            if (objective.id.empty()) {
                warnings.push_back("Objective " + objective.number + " has no J_ID." + objective.number);
            }
            if (!objective.status.empty()) {
                if (!IsStatusText(objective.status)) {
                    warnings.push_back("J_STATUS." + objective.number + " " + Quoted(objective.status) +
                                       " is not an AICC status");
                }
            }
            if (!objective.score.empty()) {
                std::vector<std::string> score_warnings;
                CheckScore(objective.score, &score_warnings);
                for (const std::string& text : score_warnings) warnings.push_back("J_SCORE." + objective.number + ": " + text);
            }
        }
        if (const IniSection* comments = output->Find("comments")) launch->comments = ParseComments(*comments);
        for (const IniSection& section : output->sections) {
            std::string lower = LowerCase(section.name);
            if (lower != "core" && lower != "core_lesson" && lower != "objectives_status" && lower != "comments") {
                launch->other_sections.push_back(section.name);
            }
        }
    }

    std::string csv;
    launch->interactions_written = !interactions_path.empty() && ReadWholeFile(interactions_path.string(), &csv);
    if (launch->interactions_written) {
        std::vector<std::vector<std::string>> records = ParseCsv(csv);
        if (!records.empty()) {
            launch->interaction_header = records[0];
            for (std::size_t i = 1; i < records.size(); ++i) launch->interactions.push_back({records[i]});
        }
        CheckInteractions(*launch, &warnings);
    }
}

// Writes what the script prints to the launch's record and, when asked, to
// a stream as it comes.
class TeeBuffer : public std::streambuf {
public:
    TeeBuffer(std::ostream* copy) : copy_(copy) {}
    std::string text() const { return text_; }

protected:
    int overflow(int c) override {
        if (c == EOF) return 0;
        text_ += static_cast<char>(c);
        if (copy_) copy_->put(static_cast<char>(c));
        return c;
    }
    int sync() override {
        if (copy_) copy_->flush();
        return 0;
    }

private:
    std::ostream* copy_;
    std::string text_;
};

bool CopyIfPresent(const fs::path& from, const fs::path& to) {
    std::error_code code;
    if (from.empty() || !fs::exists(from, code)) return false;
    fs::copy_file(from, to, fs::copy_options::overwrite_existing, code);
    return !code;
}

}  // namespace

int SessionResult::warning_count() const {
    int count = 0;
    for (const LaunchRecord& launch : launches) count += static_cast<int>(launch.warnings.size());
    return count;
}

bool RunSession(const SessionOptions& options, std::ostream* script_out, SessionResult* result) {
    result->script = options.script;
    result->time_rule = options.time_rule;
    std::string script;
    if (!ReadWholeFile(options.script, &script)) {
        result->error = "cannot read the script " + options.script;
        return false;
    }
    std::string vendor, param_text;
    if (!options.vendor_file.empty() && !ReadWholeFile(options.vendor_file, &vendor)) {
        result->error = "cannot read the vendor file " + options.vendor_file;
        return false;
    }
    if (!options.param_file.empty() && !ReadWholeFile(options.param_file, &param_text)) {
        result->error = "cannot read the PARAM.CMI " + options.param_file;
        return false;
    }
    Workspace space;
    if (!MakeWorkspace(options, &space, &result->error)) return false;
    if (!space.temporary) result->work_dir = space.work.string();

    std::string output_default = (space.work / kOutputName).string();
    std::string interactions_default = (space.work / kInteractionsName).string();
    IniFile param;
    std::string param_bytes;
    if (!options.param_file.empty()) {
        // %LESSON_DIR% stands for the work folder, as in examples/PARAM.CMI.
        param_bytes = Replace(param_text, "%LESSON_DIR%", space.work.string());
        param = ParseIni(param_bytes);
    } else {
        param = FirstParam(options, vendor, output_default, interactions_default);
        param_bytes = Serialize(param);
    }

    bool ok = true;
    std::vector<CallRecord> previous_calls;
    // Output and interactions files found before a launch, moved away and
    // put back when the session ends.
    std::vector<std::pair<fs::path, std::string>> moved_away;
    // Gives whether the file was there; a file that cannot be read is left
    // where it is and ends the session with an error.
    auto move_away = [&moved_away, &result, &ok](const fs::path& path, const fs::path& kept_copy) {
        std::error_code code;
        if (path.empty() || !fs::exists(path, code)) return false;
        std::string bytes;
        if (!ReadWholeFile(path.string(), &bytes)) {
            result->error = "cannot move away " + path.string();
            ok = false;
            return true;
        }
        moved_away.emplace_back(path, bytes);
        WriteWholeFile(kept_copy.string(), bytes);
        fs::remove(path, code);
        return true;
    };
    for (int number = 1; number <= options.launches && ok; ++number) {
        LaunchRecord launch;
        launch.number = number;
        fs::path output_path, interactions_path;
        std::string value;
        if (param.Get("Core", "Output_file", &value) && !value.empty()) output_path = HostPath(value);
        if (param.Get("Evaluation", "Interactions_file", &value) && !value.empty()) interactions_path = HostPath(value);
        // The course system's steps before a launch: PARAM.CMI written, the
        // previous output and interactions files moved away, since every
        // writer merges into what it finds.
        std::error_code code;
        fs::path kept = space.work / ("launch-" + std::to_string(number));
        fs::create_directories(kept, code);
        launch.output_existed = move_away(output_path, kept / (std::string(kOutputName) + ".before"));
        launch.interactions_existed = move_away(interactions_path, kept / (std::string(kInteractionsName) + ".before"));
        if (!ok) break;
        fs::path param_path = space.windows / "PARAM.CMI";
        if (!WriteWholeFile(param_path.string(), param_bytes)) {
            result->error = "cannot write " + param_path.string();
            ok = false;
            break;
        }

        std::vector<LoadedLibrary> libraries;
        std::vector<CallRecord> calls;
        TeeBuffer tee(script_out);
        std::ostream printed(&tee);
        {
            ScriptRunner runner(printed);
            for (const std::string& path : options.libraries) {
                LoadedLibrary library;
                if (!LoadUserLibrary(path, &library, &result->error)) {
                    ok = false;
                    break;
                }
                libraries.push_back(library);
                runner.AddLibrary(library);
            }
            runner.SetCallObserver([&calls](const CatalogueEntry& entry, const std::vector<Value>& arguments,
                                            const Value& returned) {
                calls.push_back(CallRecord{entry.name, arguments, returned});
            });
            std::string error;
            if (ok && !runner.Start(&error)) {
                result->error = error;
                ok = false;
            }
            if (ok && !runner.Run(options.script, script, &error)) {
                result->error = "launch " + std::to_string(number) + ": " + error;
                ok = false;
            }
        }
        for (LoadedLibrary& library : libraries) UnloadUserLibrary(&library);

        IniFile output;
        RecordLaunch(options, param, output_path, interactions_path, calls, &output, &launch);
        CheckDelivered(calls, &launch);
        if (number > 1) CheckResume(previous_calls, calls, &launch);

        // The course system collects the launch's files; kept ones stay in
        // a folder per launch.
        WriteWholeFile((kept / "PARAM.CMI").string(), param_bytes);
        WriteWholeFile((kept / "script.txt").string(), tee.text());
        CopyIfPresent(output_path, kept / kOutputName);
        CopyIfPresent(interactions_path, kept / kInteractionsName);
        if (!output_path.empty()) fs::remove(output_path, code);
        if (!interactions_path.empty()) fs::remove(interactions_path, code);
        fs::remove(param_path, code);

        param = NextParam(param, output, &launch);
        param_bytes = Serialize(param);
        previous_calls = calls;
        result->launches.push_back(launch);
    }
    for (auto at = moved_away.rbegin(); at != moved_away.rend(); ++at) WriteWholeFile(at->first.string(), at->second);
    CloseWorkspace(space);
    return ok;
}

}  // namespace host

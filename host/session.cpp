#include "host/session.h"

#include <deque>
#include <exception>
#include <filesystem>
#include <sstream>
#include <system_error>
#include <utility>

#include "host/course_checks.h"
#include "host/course_param.h"
#include "host/expression.h"
#include "host/script.h"
#include "host/session_journal.h"
#include "host/value.h"
#include "host/workspace.h"
#include "handle_guards.h"

namespace host {

namespace fs = std::filesystem;

namespace {

const char kOutputName[] = "LESSON.OUT";
const char kInteractionsName[] = "INTERACT.CSV";
// The AICC guideline's size of the suspend data that a course system keeps.
const std::size_t kSuspendDataLimit = 4096;

// ----- What a session starts from -----------------------------------------

// The files that the options name, read before anything is touched.
struct SessionInputs {
    std::string script;
    std::string vendor;
    std::string param;
};

bool ReadInputs(const SessionOptions& options, SessionInputs* inputs, std::string* error) {
    if (!ReadWholeFile(options.script, &inputs->script)) {
        *error = "cannot read the script " + options.script;
        return false;
    }
    if (!options.vendorFile.empty() && !ReadWholeFile(options.vendorFile, &inputs->vendor)) {
        *error = "cannot read the vendor file " + options.vendorFile;
        return false;
    }
    if (!options.paramFile.empty() && !ReadWholeFile(options.paramFile, &inputs->param)) {
        *error = "cannot read the PARAM.CMI " + options.paramFile;
        return false;
    }
    return true;
}

// A launch's PARAM.CMI, read and as the bytes that the launch gets.
struct LaunchParam {
    IniFile file;
    std::string bytes;
};

// The first launch's PARAM.CMI: the --param file as it stands, or one built
// from the options.
LaunchParam FirstLaunchParam(const SessionOptions& options, const SessionInputs& inputs, const fs::path& workFolder) {
    LaunchParam param;
    if (!options.paramFile.empty()) {
        // %LESSON_DIR% stands for the work folder, as in examples/PARAM.CMI.
        param.bytes = ReplaceAll(inputs.param, "%LESSON_DIR%", workFolder.string());
        param.file = ParseIni(param.bytes);
    } else {
        param.file = FirstParam(options, inputs.vendor, (workFolder / kOutputName).string(),
                                (workFolder / kInteractionsName).string());
        param.bytes = Serialize(param.file);
    }
    return param;
}

// A path as the lesson reads it from PARAM.CMI; natively a backslash is a
// separator as well, so the host reads the same file through either form.
fs::path HostPath(const std::string& lessonPath) {
#if defined(_WIN32)
    return fs::path(lessonPath);
#else
    return fs::path(ReplaceAll(lessonPath, "\\", "/"));
#endif
}

// The output and interactions files that a PARAM.CMI names; empty paths
// where it names none.
struct LaunchFiles {
    fs::path output;
    fs::path interactions;
};

LaunchFiles FilesNamedBy(const IniFile& param) {
    LaunchFiles files;
    std::string value;
    if (param.Get("Core", "Output_file", &value) && !value.empty()) files.output = HostPath(value);
    if (param.Get("Evaluation", "Interactions_file", &value) && !value.empty()) files.interactions = HostPath(value);
    return files;
}

// ----- One launch, step by step --------------------------------------------

// The course system's steps before a launch: the previous output and
// interactions files moved away, since every writer merges into what it
// finds, and PARAM.CMI written.
bool PrepareLaunch(Workspace* workspace, const LaunchFiles& files, const fs::path& kept, const std::string& paramBytes,
                   LaunchRecord* launch, std::string* error) {
    std::string problem;
    // Both files are moved away before a failure counts, so that neither is
    // left half handled.
    launch->outputExisted = workspace->MoveAway(files.output, kept / (std::string(kOutputName) + ".before"), &problem);
    launch->interactionsExisted =
        workspace->MoveAway(files.interactions, kept / (std::string(kInteractionsName) + ".before"), &problem);
    if (!problem.empty()) {
        *error = problem;
        return false;
    }
    // Replaced whole, and a link at its name replaced, not followed.
    if (!ReplaceFile(workspace->ParamPath(), paramBytes)) {
        *error = "cannot write " + workspace->ParamPath().string();
        return false;
    }
    SessionStep();
    return true;
}

// Writes what the script prints to the launch's record and, when asked, to
// a stream as it comes.
class TeeBuffer : public std::streambuf {
  public:
    explicit TeeBuffer(std::ostream* copy) : copy_(copy) {}
    const std::string& Text() const { return text_; }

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

// Loads the libraries afresh, as a new lesson process would, and runs the
// script against them, noting every call. The libraries are unloaded when
// it returns, after the runner and its window are gone. False with a
// message on a library that cannot be loaded or a script error.
bool RunLesson(const SessionOptions& options, const std::string& script, int number, std::ostream* printed,
               std::vector<CallRecord>* calls, std::string* error) {
    std::deque<UserLibrary> libraries;
    ScriptRunner runner(*printed);
    for (const std::string& path : options.libraries) {
        libraries.emplace_back();
        if (!LoadUserLibrary(path, &libraries.back(), error)) return false;
        runner.AddLibrary(libraries.back());
    }
    runner.SetCallObserver(
        [calls](const CatalogueEntry& entry, const std::vector<Value>& arguments, const Value& returned) {
            calls->push_back(CallRecord{entry.name, arguments, returned});
        });
    if (!runner.Start(error)) return false;
    std::string problem;
    if (!runner.Run(options.script, script, &problem)) {
        *error = "launch " + std::to_string(number) + ": " + problem;
        return false;
    }
    return true;
}

// The warnings for files that were there before the launch.
void RecordMovedAway(const LaunchFiles& files, LaunchRecord* launch) {
    std::vector<std::string>& warnings = launch->warnings;
    if (launch->outputExisted) {
        warnings.push_back("The output file " + files.output.filename().string() + " existed before launch " +
                           std::to_string(launch->number) +
                           "; it was moved away, as a course system must, or the lesson would have merged its "
                           "results into it");
    }
    if (launch->interactionsExisted) {
        warnings.push_back("The interactions file " + files.interactions.filename().string() +
                           " existed before launch " + std::to_string(launch->number) +
                           "; it was moved away, as a course system must, or the lesson would have added its "
                           "records to it");
    }
}

// Time and total time, by the session's time rule.
void RecordTime(const SessionOptions& options, const IniFile& output, LaunchRecord* launch) {
    std::vector<std::string>& warnings = launch->warnings;
    launch->hasTime = output.Get("Core", "Time", &launch->time);
    if (!launch->hasTime) return;
    CheckTime(launch->time, &warnings);
    long long sessionSeconds = 0, totalSeconds = 0;
    if (!ParseClock(Trim(launch->time), &sessionSeconds)) return;
    ParseClock(Trim(launch->paramTime), &totalSeconds);
    if (options.timeRule == "session") {
        launch->totalTime = FormatClock(totalSeconds + sessionSeconds);
        return;
    }
    // The output's Time is the total itself; one smaller than the total that
    // PARAM.CMI gave is a session's time.
    launch->totalTime = FormatClock(sessionSeconds);
    if (sessionSeconds < totalSeconds) {
        warnings.push_back("Time " + Trim(launch->time) + " is less than the total time " + Trim(launch->paramTime) +
                           " of PARAM.CMI: under the total rule VNSetTime passes the total time in "
                           "the lesson, VNGetTime() and this session's");
    }
}

// The [Core] keys and the suspend data of [Core_Lesson].
void RecordCore(const SessionOptions& options, const IniFile& output, LaunchRecord* launch) {
    std::vector<std::string>& warnings = launch->warnings;
    if (output.Get("Core", "Lesson_Status", &launch->lessonStatus)) {
        ReadLessonStatus(launch->lessonStatus, &launch->status, &launch->exitFlag, &warnings);
    } else {
        warnings.push_back("Lesson_Status was never written");
    }
    launch->hasScore = output.Get("Core", "Score", &launch->score);
    if (launch->hasScore) CheckScore(launch->score, &warnings);
    RecordTime(options, output, launch);
    launch->hasLocation = output.Get("Core", "Lesson_Location", &launch->location);
    if (const IniSection* data = output.Find("Core_Lesson")) {
        launch->hasSuspend = true;
        launch->suspendData = FreeText(*data);
        if (launch->suspendData.size() > kSuspendDataLimit) {
            warnings.push_back("Suspend data of " + std::to_string(launch->suspendData.size()) +
                               " characters is longer than the 4096 of the AICC guideline");
        }
    }
}

// [Objectives_Status] of the output file, each objective checked.
void RecordObjectives(const IniFile& output, LaunchRecord* launch) {
    std::vector<std::string>& warnings = launch->warnings;
    std::map<std::string, std::string> numbersOfIds;
    for (const auto& entry : ObjectivesOf(output.Find("Objectives_Status"), "the output file", &warnings)) {
        const ObjectiveRecord& objective = entry.second;
        launch->objectives.push_back(objective);
        if (!objective.id.empty()) {
            std::string& first = numbersOfIds[objective.id];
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
        if (!objective.status.empty() && !IsStatusText(objective.status)) {
            warnings.push_back("J_STATUS." + objective.number + " " + Quoted(objective.status) +
                               " is not an AICC status");
        }
        if (!objective.score.empty()) {
            std::vector<std::string> scoreWarnings;
            CheckScore(objective.score, &scoreWarnings);
            for (const std::string& text : scoreWarnings)
                warnings.push_back("J_SCORE." + objective.number + ": " + text);
        }
    }
}

// The comments and the names of the sections that no other step reads.
void RecordOtherSections(const IniFile& output, LaunchRecord* launch) {
    if (const IniSection* comments = output.Find("comments")) launch->comments = ParseComments(*comments);
    for (const IniSection& section : output.sections) {
        std::string lower = LowerCase(section.name);
        if (lower != "core" && lower != "core_lesson" && lower != "objectives_status" && lower != "comments") {
            launch->otherSections.push_back(section.name);
        }
    }
}

void RecordInteractions(const fs::path& path, LaunchRecord* launch) {
    std::string csv;
    launch->interactionsWritten = !path.empty() && ReadWholeFile(path.string(), &csv);
    if (!launch->interactionsWritten) return;
    std::vector<std::vector<std::string>> records = ParseCsv(csv);
    if (!records.empty()) {
        launch->interactionHeader = records[0];
        for (std::size_t i = 1; i < records.size(); ++i) launch->interactions.push_back({records[i]});
    }
    CheckInteractions(*launch, &launch->warnings);
}

// Reads what the launch left behind and checks it, as the course system
// records it; *output gets the output file as read.
void RecordLaunch(const SessionOptions& options, const IniFile& param, const LaunchFiles& files,
                  const std::vector<CallRecord>& calls, IniFile* output, LaunchRecord* launch) {
    launch->paramStatus = GetKey(param, "Core", "Lesson_Status");
    launch->paramTime = GetKey(param, "Core", "Time");
    launch->readComplete = FirstCall(calls, "VNReadComplete") != nullptr;
    if (!launch->readComplete) launch->warnings.push_back("VNReadComplete was never called");
    RecordMovedAway(files, launch);
    std::string bytes;
    launch->outputWritten = !files.output.empty() && ReadWholeFile(files.output.string(), &bytes);
    if (!launch->outputWritten) {
        launch->warnings.push_back("The lesson wrote no output file");
    } else {
        *output = ParseIni(bytes);
        RecordCore(options, *output, launch);
        RecordObjectives(*output, launch);
        RecordOtherSections(*output, launch);
    }
    RecordInteractions(files.interactions, launch);
}

bool CopyIfPresent(const fs::path& from, const fs::path& to) {
    std::error_code code;
    if (from.empty() || !fs::exists(from, code)) return false;
    fs::copy_file(from, to, fs::copy_options::overwrite_existing, code);
    return !code;
}

// The course system collects the launch's files: copies stay in the
// launch's folder, and the files themselves are removed so that the next
// launch starts clean.
void CollectLaunch(const Workspace& workspace, const LaunchFiles& files, const fs::path& kept,
                   const std::string& paramBytes, const std::string& printed) {
    std::error_code code;
    WriteWholeFile((kept / "PARAM.CMI").string(), paramBytes);
    WriteWholeFile((kept / "script.txt").string(), printed);
    CopyIfPresent(files.output, kept / kOutputName);
    CopyIfPresent(files.interactions, kept / kInteractionsName);
    if (!files.output.empty()) fs::remove(files.output, code);
    if (!files.interactions.empty()) fs::remove(files.interactions, code);
    fs::remove(workspace.ParamPath(), code);
}

// One session's launches, and what each hands the next: the workspace they
// run in (put back when the session ends), the next launch's PARAM.CMI and
// the calls of the previous launch, whose stored values the next one must
// get back.
class Session {
  public:
    Session(const SessionOptions& options, const SessionInputs& inputs, std::ostream* scriptOut, SessionResult* result)
        : options_(options), inputs_(inputs), scriptOut_(scriptOut), result_(result) {}

    // Opens the workspace and builds the first launch's PARAM.CMI; false
    // with the result's error set.
    bool Open();
    // One launch from PARAM.CMI to the files collected; the PARAM.CMI
    // becomes the next launch's. The launch is recorded once the lesson ran,
    // also when it stopped with an error. False with the result's error set
    // on an error.
    bool RunLaunch(int number);

  private:
    const SessionOptions& options_;
    const SessionInputs& inputs_;
    std::ostream* scriptOut_;
    SessionResult* result_;
    Workspace workspace_;
    LaunchParam param_;
    std::vector<CallRecord> previousCalls_;
};

bool Session::Open() {
    if (!workspace_.Open(options_.keepDir, &result_->error)) return false;
    if (!workspace_.IsTemporary()) result_->workDir = workspace_.WorkFolder().string();
    param_ = FirstLaunchParam(options_, inputs_, workspace_.WorkFolder());
    return true;
}

bool Session::RunLaunch(int number) {
    LaunchRecord launch;
    launch.number = number;
    LaunchFiles files = FilesNamedBy(param_.file);
    fs::path kept = workspace_.LaunchFolder(number);
    if (!PrepareLaunch(&workspace_, files, kept, param_.bytes, &launch, &result_->error)) return false;

    TeeBuffer tee(scriptOut_);
    std::ostream printed(&tee);
    std::vector<CallRecord> calls;
    bool ran = RunLesson(options_, inputs_.script, number, &printed, &calls, &result_->error);
    SessionStep();

    IniFile output;
    RecordLaunch(options_, param_.file, files, calls, &output, &launch);
    CheckDelivered(calls, &launch);
    if (number > 1) CheckResume(previousCalls_, calls, &launch);
    CollectLaunch(workspace_, files, kept, param_.bytes, tee.Text());
    SessionStep();

    param_.file = NextParam(param_.file, output, &launch);
    param_.bytes = Serialize(param_.file);
    previousCalls_ = calls;
    result_->launches.push_back(launch);
    return ran;
}

// Every launch, in a workspace that is put back when it returns.
bool RunLaunches(const SessionOptions& options, const SessionInputs& inputs, std::ostream* scriptOut,
                 SessionResult* result) {
    Session session(options, inputs, scriptOut, result);
    if (!session.Open()) return false;
    for (int number = 1; number <= options.launches; ++number) {
        if (!session.RunLaunch(number)) return false;
    }
    return true;
}

}  // namespace

int SessionResult::WarningCount() const {
    int count = 0;
    for (const LaunchRecord& launch : launches) count += static_cast<int>(launch.warnings.size());
    return count;
}

bool RunSession(const SessionOptions& options, std::ostream* scriptOut, SessionResult* result) {
    result->script = options.script;
    result->timeRule = options.timeRule;
    SessionInputs inputs;
    if (!ReadInputs(options, &inputs, &result->error)) return false;
    // An exception (memory that runs out) unwinds through the workspace,
    // which puts everything back, and ends the session with an error.
    try {
        return RunLaunches(options, inputs, scriptOut, result);
    } catch (const std::exception& problem) {
        result->error = std::string("the session stopped: ") + problem.what();
        return false;
    }
}

}  // namespace host

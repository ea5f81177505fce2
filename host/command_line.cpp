#include "host/command_line.h"

#include <CLI/CLI.hpp>
#include <iostream>
#include <string>
#include <vector>

#include "host/commands.h"
#include "host/help.h"
#include "host/session.h"
#include "host/trace_relay.h"

namespace host {

namespace {

// The command line's definitions and what a parse fills in. The commands
// and options are defined once, with the help that host/help.cpp lists.
struct CommandLine {
    CLI::App app{"lessonhost", "lessonhost"};
    CLI::App* catalogue = nullptr;
    CLI::App* call = nullptr;
    CLI::App* run = nullptr;
    CLI::App* session = nullptr;
    CLI::App* help = nullptr;

    bool trace = false, wantsHelp = false, wantsVersion = false;
    std::string library, function, script, topic;
    std::vector<std::string> libraries;
    SessionOptions sessionOptions;
    bool json = false, strict = false, recover = false;
};

// lessonhost's own texts stand in host/help.cpp; CLI11 only parses, so its
// help flags are off and every parse error ends in the one usage text.
CLI::App* AddCommand(CLI::App* app, const char* name, const char* summary) {
    CLI::App* command = app->add_subcommand(name, summary);
    command->set_help_flag();
    command->allow_windows_style_options(false);
    return command;
}

// An option that a command's help lists, with the name of its value.
CLI::Option* Listed(CLI::Option* option, const char* valueName, const std::string& help) {
    return option->option_text(valueName)->description(help)->group(kListedOptions);
}

// A command's own --trace, which its help's prose explains.
void AddTraceFlag(CLI::App* command, bool* trace) { command->add_flag("--trace", *trace)->group(kUnlistedOptions); }

void BuildSessionCommand(CommandLine* line) {
    SessionOptions& options = line->sessionOptions;
    CLI::App* session = line->session =
        AddCommand(&line->app, "session", "play the course system for one or more launches of a script");
    // session --recover [--keep DIR] takes no script and no library.
    session->add_option("script", options.script);
    Listed(session->add_option("--library", options.libraries), "LIBRARY",
           "a library to load (repeatable; at least one)")
        ->expected(1)
        ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll);
    Listed(session->add_option("--student-id", options.studentId), "ID",
           "[Core] Student_ID (default " + options.studentId + ")");
    Listed(session->add_option("--student-name", options.studentName), "NAME",
           "[Core] Student_Name (default \"" + options.studentName + "\")");
    Listed(session->add_option("--course", options.course), "ID",
           "[Evaluation] Course_ID (default " + options.course + ")");
    Listed(session->add_option("--status", options.status), "STATUS",
           "the status of the first launch (default \"" + options.status +
               "\";\n"
               "the entry flag ab-initio is added)");
    Listed(session->add_option("--mastery", options.mastery), "SCORE",
           "[Student_Data] Mastery_Score (default " + options.mastery + ")");
    Listed(session->add_option("--vendor", options.vendorFile), "FILE", "the body of [Core_Vendor]");
    Listed(session->add_option("--param", options.paramFile), "FILE",
           "start from this PARAM.CMI instead; %LESSON_DIR% in it\n"
           "stands for the work folder");
    Listed(session->add_option("--keep", options.keepDir), "DIR",
           "keep the work folder in DIR: launch-N/ holds each\n"
           "launch's PARAM.CMI, output files and script output");
    Listed(session->add_option("--launches", options.launches), "N",
           "launch N times; each next PARAM.CMI is built from the\n"
           "previous output (location, status with the entry flag\n"
           "resume, the total time, suspend data passed through,\n"
           "objectives matched by J_ID), and the report says\n"
           "whether the lesson got back what it stored")
        ->check(CLI::Range(1, 100));
    Listed(session->add_option("--time", options.timeRule), "total|session",
           "what the output's Time is: the total time in the lesson\n"
           "(total, the default: VNSetTime's rule in the catalogue)\n"
           "or this session's time, added to the total (session, as\n"
           "AICC course systems take it)")
        ->check(CLI::IsMember({"total", "session"}));
    Listed(session->add_flag("--json", line->json), "", "the report as JSON");
    Listed(session->add_flag("--strict", line->strict), "", "exit 1 when there are warnings");
    AddTraceFlag(session, &line->trace);
    session->add_flag("--recover", line->recover)
        ->description(
            "put back what killed sessions left (in the Windows\n"
            "directory, natively in --keep DIR's and in the\n"
            "temporary folder's work folders) and exit: 0 when done,\n"
            "2 while another session runs or on what cannot be put\n"
            "back")
        ->group(kRecoveryOptions);
}

// Defines every command and option of lessonhost.
void BuildCommandLine(CommandLine* line) {
    CLI::App& app = line->app;
    app.set_help_flag();
    // A POSIX path such as /tmp/lesson.vnl is an argument, not a Windows-style option.
    app.allow_windows_style_options(false);
    // At most one command; once it is parsed, a later word that names another
    // command is an argument of the first.
    app.require_subcommand(0, 1);

    Listed(app.add_flag("--trace", line->trace), "",
           "switch on the libraries' trace (VNINT32_TRACE, SQLGATE_TRACE)\n"
           "and print its lines in order with the output");
    Listed(app.add_flag("-h,--help", line->wantsHelp), "", "this text");
    Listed(app.add_flag("--version", line->wantsVersion), "", "the package version");

    line->catalogue = AddCommand(&app, "catalogue", "list the functions of a library's catalogue");
    line->catalogue->add_option("library", line->library)->required();

    // The function's arguments are taken as they stand, in order, "-1" and
    // "--trace" among them: everything after FUNCTION is left over for it.
    line->call = AddCommand(&app, "call", "call one function and print its result");
    line->call->add_option("library", line->library)->required();
    line->call->add_option("function", line->function)->required();
    line->call->prefix_command();

    line->run = AddCommand(&app, "run", "run a lesson script, or read one line by line with -");
    line->run->add_option("script", line->script)->required();
    line->run->add_option("--library", line->libraries)
        ->expected(1)
        ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll)
        ->group(kUnlistedOptions);
    AddTraceFlag(line->run, &line->trace);

    BuildSessionCommand(line);

    line->help = AddCommand(&app, "help", "the help of a command, or \"help script\" for the script grammar");
    line->help->add_option("topic", line->topic);
}

// Wrong usage: the problem and the usage on the error stream, exit status 2.
int WrongUsage(const std::string& problem) {
    std::cout.flush();
    ErrorStream() << "lessonhost: " << problem << "\n";
    return Usage();
}

// Parses the arguments and checks what CLI11 cannot: the session's
// arguments with and without --recover. True when the command can run;
// else *status is the exit status of wrong usage.
bool ParseCommandLine(CommandLine* line, int argc, char** argv, int* status) {
    try {
        line->app.parse(argc, argv);
    } catch (const CLI::ParseError& problem) {
        *status = WrongUsage(problem.what());
        return false;
    }
    if (!line->session->parsed()) return true;
    const SessionOptions& options = line->sessionOptions;
    const char* wrong = nullptr;
    if (line->recover && (!options.script.empty() || !options.libraries.empty())) {
        wrong = "session --recover takes no script and no --library";
    } else if (!line->recover && options.script.empty()) {
        wrong = "script is required";
    } else if (!line->recover && options.libraries.empty()) {
        wrong = "--library is required";
    }
    if (wrong) *status = WrongUsage(wrong);
    return !wrong;
}

int HelpCommand(const CommandLine& line) {
    if (line.topic.empty()) {
        std::cout << GeneralHelp(line.app);
        return 0;
    }
    std::string text;
    if (!CommandHelp(line.app, line.topic, &text)) {
        std::cout.flush();
        ErrorStream() << "lessonhost: no help for \"" << line.topic << "\"; try lessonhost --help\n";
        return 2;
    }
    std::cout << text;
    return 0;
}

// Runs what the parsed command line asks for.
int DispatchCommandLine(const CommandLine& line) {
    bool chosen = line.app.get_subcommands().size() == 1;
    if (line.wantsHelp || line.wantsVersion) {
        if (chosen || (line.wantsHelp && line.wantsVersion)) return Usage();
        if (line.wantsHelp) std::cout << GeneralHelp(line.app);
        if (line.wantsVersion) std::cout << "lessonhost " LESSONHOST_VERSION "\n";
        return 0;
    }
    if (!chosen) return Usage();
    if (line.help->parsed()) return HelpCommand(line);
    if (line.trace) {
        // A session's report owns standard output; its trace goes with the
        // script's output to standard error.
        std::string error;
        if (!StartTraceRelay(line.session->parsed() ? kTraceToErrors : kTraceToOutput, &error)) return Fail(error);
    }
    if (line.catalogue->parsed()) return CatalogueCommand(line.library);
    if (line.call->parsed()) return CallCommand(line.library, line.function, line.call->remaining());
    if (line.run->parsed()) return RunCommand(line.script, line.libraries);
    if (line.recover) return RecoverCommand(line.sessionOptions.keepDir);
    return SessionCommand(line.sessionOptions, line.json, line.strict, line.trace);
}

}  // namespace

int RunCommandLine(int argc, char** argv) {
    CommandLine line;
    BuildCommandLine(&line);
    int status = 0;
    if (!ParseCommandLine(&line, argc, argv, &status)) return status;
    return DispatchCommandLine(line);
}

}  // namespace host

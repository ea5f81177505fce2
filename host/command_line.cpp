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

// lessonhost's own texts stand in host/help.cpp; CLI11 only parses, so its
// help flags are off and every parse error ends in the one usage text.
void PlainSubcommand(CLI::App* command) {
    command->set_help_flag();
    command->allow_windows_style_options(false);
}

}  // namespace

int RunCommandLine(int argc, char** argv) {
    CLI::App app("lessonhost", "lessonhost");
    app.set_help_flag();
    // A POSIX path such as /tmp/lesson.vnl is an argument, not a Windows-style option.
    app.allow_windows_style_options(false);
    // At most one command; once it is parsed, a later word that names another
    // command is an argument of the first.
    app.require_subcommand(0, 1);

    bool trace = false, help = false, version = false;
    app.add_flag("--trace", trace);
    app.add_flag("-h,--help", help);
    app.add_flag("--version", version);

    std::string library, function, script, topic;
    std::vector<std::string> libraries;

    CLI::App* catalogue = app.add_subcommand("catalogue");
    PlainSubcommand(catalogue);
    catalogue->add_option("library", library)->required();

    // The function's arguments are taken as they stand, in order, "-1" and
    // "--trace" among them: everything after FUNCTION is left over for it.
    CLI::App* call = app.add_subcommand("call");
    PlainSubcommand(call);
    call->add_option("library", library)->required();
    call->add_option("function", function)->required();
    call->prefix_command();

    CLI::App* run = app.add_subcommand("run");
    PlainSubcommand(run);
    run->add_option("script", script)->required();
    run->add_option("--library", libraries)->expected(1)->multi_option_policy(CLI::MultiOptionPolicy::TakeAll);
    run->add_flag("--trace", trace);

    SessionOptions sessionOptions;
    bool json = false, strict = false;
    CLI::App* session = app.add_subcommand("session");
    PlainSubcommand(session);
    // session --recover [--keep DIR] takes no script and no library.
    bool recover = false;
    session->add_option("script", sessionOptions.script);
    session->add_option("--library", sessionOptions.libraries)
        ->expected(1)
        ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll);
    session->add_option("--student-id", sessionOptions.studentId);
    session->add_option("--student-name", sessionOptions.studentName);
    session->add_option("--course", sessionOptions.course);
    session->add_option("--status", sessionOptions.status);
    session->add_option("--mastery", sessionOptions.mastery);
    session->add_option("--vendor", sessionOptions.vendorFile);
    session->add_option("--param", sessionOptions.paramFile);
    session->add_option("--keep", sessionOptions.keepDir);
    session->add_option("--launches", sessionOptions.launches)->check(CLI::Range(1, 100));
    session->add_option("--time", sessionOptions.timeRule)->check(CLI::IsMember({"total", "session"}));
    session->add_flag("--json", json);
    session->add_flag("--strict", strict);
    session->add_flag("--trace", trace);
    session->add_flag("--recover", recover);

    CLI::App* helpCommand = app.add_subcommand("help");
    PlainSubcommand(helpCommand);
    helpCommand->add_option("topic", topic);

    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& problem) {
        std::cout.flush();
        ErrorStream() << "lessonhost: " << problem.what() << "\n";
        return Usage();
    }

    if (session->parsed()) {
        std::string wrong;
        if (recover && (!sessionOptions.script.empty() || !sessionOptions.libraries.empty())) {
            wrong = "session --recover takes no script and no --library";
        } else if (!recover && sessionOptions.script.empty()) {
            wrong = "script is required";
        } else if (!recover && sessionOptions.libraries.empty()) {
            wrong = "--library is required";
        }
        if (!wrong.empty()) {
            std::cout.flush();
            ErrorStream() << "lessonhost: " << wrong << "\n";
            return Usage();
        }
    }

    bool chosen = app.get_subcommands().size() == 1;
    if (help || version) {
        if (chosen || (help && version)) return Usage();
        if (help) std::cout << GeneralHelp();
        if (version) std::cout << "lessonhost " LESSONHOST_VERSION "\n";
        return 0;
    }
    if (!chosen) return Usage();
    if (helpCommand->parsed()) {
        if (topic.empty()) {
            std::cout << GeneralHelp();
            return 0;
        }
        std::string text;
        if (!CommandHelp(topic, &text)) {
            std::cout.flush();
            ErrorStream() << "lessonhost: no help for \"" << topic << "\"; try lessonhost --help\n";
            return 2;
        }
        std::cout << text;
        return 0;
    }
    if (trace) {
        // A session's report owns standard output; its trace goes with the
        // script's output to standard error.
        std::string error;
        if (!StartTraceRelay(session->parsed() ? kTraceToErrors : kTraceToOutput, &error)) return Fail(error);
    }
    if (catalogue->parsed()) return CatalogueCommand(library);
    if (call->parsed()) return CallCommand(library, function, call->remaining());
    if (run->parsed()) return RunCommand(script, libraries);
    if (recover) return RecoverCommand(sessionOptions.keepDir);
    return SessionCommand(sessionOptions, json, strict, trace);
}

}  // namespace host

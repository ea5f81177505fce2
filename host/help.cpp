/*
 * Builds the help output from fixed texts and from the option definitions held by a CLI::App.
 * CommandHelp looks a topic up in kTopics and copies its text, putting the list that OptionList
 * makes in place of each @Group@ marker. GeneralHelp joins the version line, kUsage, the
 * subcommands and the app's own listed options. An option is listed only when its group string
 * equals the one asked for, so the group names tie the option definitions to the help texts.
 */
#include "host/help.h"

#include <CLI/CLI.hpp>
#include <cstddef>

namespace host {

// The same word stands between the @ signs in kTopics. If the value changes here, the marker there
// has to change with it, or it is replaced by an empty list.
const char kListedOptions[] = "Options";
const char kRecoveryOptions[] = "Recovery";
// No marker in kTopics names this group and GeneralHelp does not ask for it, so its options appear
// in no generated list.
const char kUnlistedOptions[] = "Unlisted";

// Written by hand, unlike the lists under "Commands:" and "Options:", so a new command or argument
// has to be added here as well.
const char kUsage[] =
    "usage: lessonhost [--trace] catalogue LIBRARY\n"
    "       lessonhost [--trace] call LIBRARY FUNCTION [ARG...]\n"
    "       lessonhost [--trace] run SCRIPT|- [--library LIBRARY]...\n"
    "       lessonhost [--trace] session SCRIPT --library LIBRARY... [OPTIONS]\n"
    "       lessonhost session --recover [--keep DIR]\n"
    "       lessonhost help [COMMAND|script]\n"
    "       lessonhost --help | --version\n";

namespace {

// Where the help text of a command and of an option starts in a list: a
// name that reaches it is followed by one blank.
const std::size_t kCommandColumn = 12;
// Counted from the start of the name: with the two blanks of indentation, a description in a
// command's help starts at offset 22.
const std::size_t kOptionColumn = 20;

// The sizes are compared first because column - name.size() is unsigned and would wrap to a huge
// count for a long name. With column 12, "catalogue" (9 letters) gets 3 blanks.
std::string Padded(const std::string& name, std::size_t column) {
    return name + std::string(name.size() < column ? column - name.size() : 1, ' ');
}

// The options of one group of a command, in the order they were defined,
// each as its long name, the name of its value (its option text) and its
// description, whose further lines line up under the first.
std::string OptionList(const CLI::App& command, const std::string& group, std::size_t column) {
    std::string list;
    for (const CLI::Option* option : command.get_options()) {
        // An option without a long name, such as a positional argument, is left out: the listed
        // name is built from the first long name, and front() needs a list that is not empty.
        if (option->get_group() != group || option->get_lnames().empty()) continue;
        std::string name = "--" + option->get_lnames().front();
        // The option text counts towards the column: "--keep DIR" would be 10 characters long and
        // get 10 more blanks at column 20.
        if (!option->get_option_text().empty()) name += " " + option->get_option_text();
        std::string line = "  " + Padded(name, column);
        for (char c : option->get_description()) {
            line += c;
            // The two extra blanks match the indentation before the name, so that further lines
            // start under the first line of the description.
            if (c == '\n') line += std::string(column + 2, ' ');
        }
        list += line + "\n";
    }
    return list;
}

// The help texts; @Group@ in one stands for its command's options of that
// group.
struct Topic {
    // Compared exactly, case included. For a command it must also equal the subcommand's name, or
    // the markers in its text cannot be filled.
    const char* name;
    // An @ opens a marker and the next @ closes it, so a text with markers cannot hold an @ for
    // its own sake.
    const char* text;
};

// Only the session text holds markers; an option added to another command does not show in that
// command's help until a marker is added to its text. A marker needs no line break after it, since
// OptionList ends each option with one.
const Topic kTopics[] = {
    {"catalogue",
     "usage: lessonhost catalogue LIBRARY\n"
     "\n"
     "Loads LIBRARY as the lesson host does, reads its catalogue from the module's\n"
     "DLL_HEADER resources and lists every function: its name, its result letter,\n"
     "its argument letters (see \"lessonhost help script\") and its help text.\n"
     "A 16-bit library (an NE module such as SQLGATE.UCD) is not loaded: its\n"
     "catalogue is read from the module file's resource and name tables.\n"
     "Exits 1 when the library cannot be loaded or its catalogue is faulty.\n"},
    {"call",
     "usage: lessonhost call LIBRARY FUNCTION [ARG...]\n"
     "\n"
     "Calls one function of LIBRARY and prints its result (nothing for V). Each ARG\n"
     "is passed as the function's argument letter declares: S as the text itself,\n"
     "L and W as decimal integers. The call is checked as the host checks it: the\n"
     "callee removes four bytes per argument (PE build), a string result comes back\n"
     "unlocked and NUL-terminated, every string handle is freed. Exits 1 on any\n"
     "breach or wrong argument.\n"},
    {"run",
     "usage: lessonhost run SCRIPT [--library LIBRARY]...\n"
     "       lessonhost run - [--library LIBRARY]...\n"
     "\n"
     "Runs a lesson script (see \"lessonhost help script\") against the libraries,\n"
     "printing \"name = value\" for every assignment, also for those that SQLGATE\n"
     "sends to the host window. The first error stops the script: it is printed as\n"
     "\"SCRIPT:LINE: what went wrong\" and lessonhost exits 1.\n"
     "\n"
     "With - the script comes from standard input, one line at a time, and each\n"
     "result is printed as soon as its line is read, so calls can be typed one by\n"
     "one in one process: the handshake, the objective table and ODBC handles\n"
     "carry over from line to line. A wrong line prints its error and the next\n"
     "line is read; at the end of the input lessonhost exits 1 if any line failed.\n"
     "On a terminal a prompt \"> \" is shown.\n"
     "\n"
     "With --trace (before the command) the libraries' trace lines are printed in\n"
     "order with the script's own output.\n"},
    {"session",
     "usage: lessonhost session SCRIPT --library LIBRARY... [OPTIONS]\n"
     "       lessonhost session --recover [--keep DIR]\n"
     "\n"
     "Plays the course system: before each launch writes PARAM.CMI into a fresh\n"
     "Windows directory (natively a folder named by WINDIR; under Wine the prefix's,\n"
     "whose own PARAM.CMI is put back afterwards) and moves away an output or\n"
     "interactions file left from before (put back at the end), runs SCRIPT, reads\n"
     "the output file and the\n"
     "interactions file with the host's own reader and reports what a course\n"
     "system records: status and exit flag, score, time, location, suspend data,\n"
     "objectives, comments, interactions, and a warning for everything a course\n"
     "system would lose or misread.\n"
     "\n"
     "Options:\n"
     "@Options@"
     "\n"
     "The report goes to standard output; with --trace the script's own output and\n"
     "the trace lines go to standard error. Exits 0 when clean, 1 with warnings\n"
     "under --strict, 2 on an error (a script error, a breach of the host's calling\n"
     "contract, a missing script, library or file).\n"
     "\n"
     "One session at a time uses a Windows directory: while another holds its lock\n"
     "(LESSONHOST.LCK there), a session stops at once with exit 2. Before it moves\n"
     "anything a session writes what it must put back into a journal\n"
     "(LESSONHOST.JNL in the Windows directory); a session that was killed is put\n"
     "back by the next session, or by\n"
     "@Recovery@"},
    {"script",
     "Lesson scripts: one statement a line, written as the catalogue's help texts\n"
     "show the calls.\n"
     "\n"
     "  -- a comment runs to the end of the line\n"
     "  UserName := VNGetUserName()       an assignment: name := expression\n"
     "  VNSetScore(85)                    a call whose result, if any, is dropped\n"
     "  db := ODBCOpen(WindowHandle, \"err\", \"demo\", \"\", \"\")\n"
     "  greeting := \"Hello\\r\"             literals and variables can be assigned\n"
     "\n"
     "An expression is a string literal, a decimal integer (an optional minus sign\n"
     "and digits), a variable, or a call of a catalogue function whose arguments\n"
     "are literals, integers or variables. A string literal stands in double\n"
     "quotes; inside it \\\" is a double quote, \\\\ a backslash, \\r a CR (the host's\n"
     "line break), \\t a tab and \\n an LF; any other backslash stands for itself.\n"
     "Variable names are letters, digits and underscores, not starting with a\n"
     "digit, and case-sensitive. WindowHandle holds the host window's handle, to\n"
     "which SQLGATE sends its messages. Every assignment prints \"name = value\".\n"
     "\n"
     "Type letters, as the catalogue declares results and arguments:\n"
     "  S  a string: passed as a pointer to NUL-terminated text; a string result\n"
     "     is a global memory handle that the host frees (null prints as null)\n"
     "  L  a signed 32-bit integer (long)\n"
     "  W  an unsigned 16-bit integer (word), 0 to 65535\n"
     "  V  no value: as the result, the function returns nothing; as the only\n"
     "     argument letter, it takes no arguments\n"},
};

}  // namespace

// Takes the first entry whose name equals the topic. *text is replaced on success and left
// untouched when the topic is unknown, so the caller has to look at the result before using it.
bool CommandHelp(const CLI::App& app, const std::string& topic, std::string* text) {
    for (const Topic& entry : kTopics) {
        if (topic != entry.name) continue;
        // Each @Group@ of the text stands for the list of its command's
        // options of that group.
        const CLI::App* command = nullptr;
        // The braces pass an empty filter, for which CLI11 returns every subcommand that is
        // defined. The overload without an argument would return only those parsed from the
        // command line.
        for (const CLI::App* sub : app.get_subcommands({}))
            if (sub->get_name() == topic) command = sub;
        text->clear();
        const std::string written = entry.text;
        std::size_t at = 0;
        // Each turn copies the text from `at` up to the marker, then the group's list, and moves
        // `at` behind the closing @. For "@Options@" the group name is the end - marker - 1 = 7
        // characters between the signs.
        for (std::size_t marker; (marker = written.find('@', at)) != std::string::npos;) {
            std::size_t end = written.find('@', marker + 1);
            // Without a closing @ or a subcommand of the topic's name, the loop ends and the
            // append below copies the rest as it stands, marker included.
            if (end == std::string::npos || !command) break;
            *text += written.substr(at, marker - at);
            *text += OptionList(*command, written.substr(marker + 1, end - marker - 1), kOptionColumn);
            at = end + 1;
        }
        *text += written.substr(at);
        return true;
    }
    return false;
}

// Both lists use kCommandColumn, so descriptions of commands and options start at the same offset,
// 14 with the indentation, as long as the names are shorter than 12 characters.
std::string GeneralHelp(const CLI::App& app) {
    std::string commands;
    for (const CLI::App* command : app.get_subcommands({})) {
        commands += "  " + Padded(command->get_name(), kCommandColumn) + command->get_description() + "\n";
    }
    // The literals around LESSONHOST_VERSION are joined at compile time, so the macro has to be a
    // string literal itself. The std::string makes the following + append text; two plain
    // character arrays cannot be added.
    return std::string("lessonhost " LESSONHOST_VERSION
                       ": a command-line stand-in for the lesson host and a course system in a box.\n\n") +
           kUsage + "\n" + "Commands:\n" + commands + "\n" + "Options:\n" +
           OptionList(app, kListedOptions, kCommandColumn);
}

}  // namespace host

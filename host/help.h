// lessonhost's usage and help texts. What the help says of each command and
// option is written once, where the command line defines it
// (host/command_line.cpp): the lists of commands and options are made from
// those definitions.
#pragma once

#include <string>

namespace CLI {
class App;
}

namespace host {

// The short usage that wrong usage prints.
extern const char kUsage[];

// The groups of options: those listed under "Options:" in a command's help,
// --recover with the session's recovery, and those that the help's prose
// explains instead (a command's own --trace).
extern const char kListedOptions[];
extern const char kRecoveryOptions[];
extern const char kUnlistedOptions[];

// The help of one command of `app` ("catalogue", "call", "run", "session",
// "script" for the script grammar); false for an unknown topic.
bool CommandHelp(const CLI::App& app, const std::string& topic, std::string* text);

// lessonhost --help: the usage, what each command does, and the options.
std::string GeneralHelp(const CLI::App& app);

}  // namespace host

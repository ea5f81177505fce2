// lessonhost's usage and help texts.
#pragma once

#include <string>

namespace host {

// The short usage that wrong usage prints.
extern const char kUsage[];

// The help of one command ("catalogue", "call", "run", "session", "script"
// for the script grammar); false for an unknown topic.
bool CommandHelp(const std::string& topic, std::string* text);

// lessonhost --help: the usage, what each command does, and the topics.
std::string GeneralHelp();

}  // namespace host

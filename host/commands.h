// The commands of lessonhost's command line. Each returns the exit status.
#pragma once

#include <string>
#include <vector>

namespace host {

int CatalogueCommand(const std::string& path);
int CallCommand(const std::string& path, const std::string& name, const std::vector<std::string>& texts);
// script "-" reads standard input line by line.
int RunCommand(const std::string& script, const std::vector<std::string>& libraries);
// The arguments after "session"; trace tells whether --trace came first.
int SessionCommand(const std::vector<std::string>& args, bool trace);

// Prints a message of lessonhost's own to its error stream; returns 1.
int Fail(const std::string& message);
// Prints the usage to the error stream; returns 2.
int Usage();

}  // namespace host

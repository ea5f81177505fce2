// lessonhost's command line: one parser for every command, one usage text
// and one way of reporting wrong usage (the usage on the error stream, exit
// status 2).
#pragma once

namespace host {

// Parses the arguments of main and runs the command they name; returns the
// process's exit status.
int RunCommandLine(int argc, char** argv);

}  // namespace host

// The commands of lessonhost's command line. Each returns the exit status.
#pragma once

#include <string>
#include <vector>

#include "host/session.h"

namespace host {

int CatalogueCommand(const std::string& path);
int CallCommand(const std::string& path, const std::string& name, const std::vector<std::string>& texts);
// script "-" reads standard input line by line.
int RunCommand(const std::string& script, const std::vector<std::string>& libraries);
// Runs the session and prints its report (JSON with json); strict makes
// warnings exit 1. trace sends the libraries' trace lines to standard error.
int SessionCommand(const SessionOptions& options, bool json, bool strict, bool trace);
// session --recover: puts back what killed sessions left and says what it
// did; exits 2 while another session uses the Windows directory or when
// something cannot be put back.
int RecoverCommand(const std::string& keepDir);

// Prints a message of lessonhost's own to its error stream; returns 1.
int Fail(const std::string& message);
// Prints the usage to the error stream; returns 2.
int Usage();

}  // namespace host

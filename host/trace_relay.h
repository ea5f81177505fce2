// lessonhost --trace: switches on the libraries' trace and brings its lines
// into the host's own output, in the order in which they happen.
#pragma once

#include <ostream>
#include <string>

namespace host {

// The environment variables that switch each library's trace on.
extern const char* const kTraceVariables[2];

// Sets the trace variables (before any library is loaded) and starts the
// relay of the libraries' lines to standard output:
// - on Windows the libraries send their lines with OutputDebugStringA; a
//   vectored exception handler catches each one (DBG_PRINTEXCEPTION_C) and
//   writes it to standard output;
// - natively they write them to standard error, which is made to share
//   standard output's file, so both streams interleave as they are written.
// The host's own messages still reach the original standard error through
// ErrorStream(). False with a message when the relay cannot be set up.
//
// With kTraceToErrors (lessonhost session, whose standard output holds the
// report) the lines go to standard error instead, on both builds.
enum TraceTarget { kTraceToOutput, kTraceToErrors };
bool StartTraceRelay(TraceTarget target, std::string* error);

// Where lessonhost writes its error messages: standard error, or its
// original file once the native relay has taken file descriptor 2.
std::ostream& ErrorStream();

}  // namespace host

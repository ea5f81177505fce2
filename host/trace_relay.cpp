/*
 * Switches the libraries' trace on through the environment and joins their lines to one of the
 * host's own streams. On Windows a vectored exception handler copies each debug string to the
 * stream held in traceSink; elsewhere descriptor 2 is pointed at standard output's file, and a
 * stream on the saved descriptor is kept for ErrorStream(). StartTraceRelay sets the variables
 * first, so a failure there leaves the streams untouched.
 */
#include "host/trace_relay.h"

#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string>

#include "windows_api.h"

#if !defined(_WIN32)
#include <unistd.h>

#include <ext/stdio_filebuf.h>
#endif

namespace host {

const char* const kTraceVariables[2] = {"VNINT32_TRACE", "SQLGATE_TRACE"};

namespace {

#if defined(_WIN32)
// The code that OutputDebugStringA raises; its first two parameters are the
// length of the text (with its NUL) and the text.
const DWORD kDebugPrintException = 0x40010006;

std::ostream* traceSink = &std::cout;

LONG CALLBACK RelayDebugString(EXCEPTION_POINTERS* pointers) {
    const EXCEPTION_RECORD* record = pointers->ExceptionRecord;
    if (record->ExceptionCode != kDebugPrintException || record->NumberParameters < 2) {
        return EXCEPTION_CONTINUE_SEARCH;
    }
    // The exception is raised inside this process, so its parameter is an address that can be read
    // directly.
    const char* text = reinterpret_cast<const char*>(record->ExceptionInformation[1]);
    if (text) {
        std::string line(text);
        if (line.empty() || line.back() != '\n') line += '\n';
        *traceSink << line;
        traceSink->flush();
    }
    // Handled, as a debugger handles it: OutputDebugStringA returns.
    return EXCEPTION_CONTINUE_EXECUTION;
}
#else
std::ostream* originalErrors = nullptr;
#endif

}  // namespace

std::ostream& ErrorStream() {
#if !defined(_WIN32)
    if (originalErrors) return *originalErrors;
#endif
    return std::cerr;
}

bool StartTraceRelay(TraceTarget target, std::string* error) {
    for (const char* name : kTraceVariables) {
#if defined(_WIN32)
        // Both the C runtime's copy and the process environment, so that
        // GetEnvironmentVariableA and getenv agree.
        if (!SetEnvironmentVariableA(name, "1")) {
            *error = std::string("cannot set ") + name;
            return false;
        }
        _putenv_s(name, "1");
#else
        if (setenv(name, "1", 1) != 0) {
            *error = std::string("cannot set ") + name;
            return false;
        }
#endif
    }
#if defined(_WIN32)
    // Set before the handler is registered, because the handler can run from that moment on.
    traceSink = target == kTraceToOutput ? &std::cout : &std::cerr;
    if (!AddVectoredExceptionHandler(1, RelayDebugString)) {
        *error = "cannot install the handler that receives the trace lines";
        return false;
    }
#else
    if (target == kTraceToErrors) return true;
    // Text still buffered here would otherwise come out after trace lines that go straight to the
    // descriptor.
    std::cout.flush();
    // The duplicate must be taken first: dup2 closes descriptor 2 before reusing it.
    int saved = dup(STDERR_FILENO);
    if (saved < 0 || dup2(STDOUT_FILENO, STDERR_FILENO) < 0) {
        *error = "cannot join the trace lines to the output";
        return false;
    }
    // Static, because originalErrors keeps pointing at the stream after this function returns.
    static __gnu_cxx::stdio_filebuf<char> buffer(saved, std::ios::out);
    static std::ostream errors(&buffer);
    originalErrors = &errors;
#endif
    return true;
}

}  // namespace host

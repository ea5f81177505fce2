// The libraries' trace: when the library's environment variable (for
// example VNINT32_TRACE) is set to anything but an empty text or "0", every
// exported call sends one line (its arguments and its result), and the
// lookups below it a line each for what they read or wrote, or why they
// found nothing. The lines go through OutputDebugStringA (KERNEL32 on
// Windows, standard error natively). Off, a call costs one test of a flag
// cached at the first call.
#pragma once

#include <stddef.h>

#include "windows_api.h"

// One library's switch: its variable, the prefix of its lines, and the
// state, -1 until the environment has been read, then 0 or 1. A constant
// initialiser, so that no global constructor is needed.
struct TraceSwitch {
    const char* variable;
    const char* library;
    signed char state;
};

// Reads the variable into the switch; gives the state.
bool ReadTraceSwitch(TraceSwitch* traceSwitch);

// True when the trace is on. The variable is read once per process.
inline bool TraceOn(TraceSwitch* traceSwitch) {
    return traceSwitch->state >= 0 ? traceSwitch->state != 0 : ReadTraceSwitch(traceSwitch);
}

// The text in double quotes, CR, LF, tab and the other control bytes
// written \r, \n, \t and \xNN so that a line stays one line, cut after 60
// characters ("..." then follows), or null for a null pointer, in buffer;
// returns buffer.
const size_t kTraceQuotedSize = 72;
const char* TraceQuoted(const char* text, char* buffer);

// Formats one line (FormatText's notation) and sends it with a line end.
// A line longer than 600 bytes is cut.
void TraceLine(const char* format, ...);

// The prefix of the library ("VNINT32") whose traced exported call is
// under way, or null when none is: code below the libraries traces under
// it.
const char* ActiveTraceLibrary();

// Arguments that a call line never shows as they are: a password appears as
// "***" (or "" when it is empty), and in an ODBC connection text the value
// of every PWD= or Password= key does.
struct TraceSecret {
    const char* text;
};
struct TraceConnectionText {
    const char* text;
};

// A copy of the connection text with every password value as "***", at
// most size - 1 bytes and a NUL. A value in braces ends at its closing brace,
// as ODBC reads it (a "}}" inside stands for one brace), else at the next
// ";". The whole text is masked before it is cut.
void MaskConnectionText(const char* text, char* out, size_t size);

// The line of one exported call: "LIBRARY: Function(arguments)", then
// " = result" and notes as the call gives them, sent when the object goes
// out of scope, so after the lines of the lookups the call made. With the
// trace off every member is a test of on_.
class CallTrace {
  public:
    template <typename... Arguments>
    CallTrace(TraceSwitch* traceSwitch, const char* function, Arguments... arguments) : on_(TraceOn(traceSwitch)) {
        if (!on_) return;
        Start(traceSwitch->library, function);
        (AddArgument(arguments), ...);
        Append(")");
    }
    ~CallTrace() {
        if (on_) Send();
    }
    bool on() const { return on_; }

    // The result: a string handle shows its text (cut), a number itself.
    HGLOBAL Returns(HGLOBAL handle) {
        if (on_) AddHandleResult(handle);
        return handle;
    }
    template <typename Number>
    Number Returns(Number number) {
        if (on_) Append(" = %ld", static_cast<long>(number));
        return number;
    }

    // Adds to the line, FormatText's notation; only when on().
    void Append(const char* format, ...);

    CallTrace(const CallTrace&) = delete;
    CallTrace& operator=(const CallTrace&) = delete;

  private:
    void Start(const char* library, const char* function);
    void AddArgument(const char* text);
    void AddArgument(long number);
    void AddArgument(int number) { AddArgument(static_cast<long>(number)); }
    void AddArgument(unsigned short number) { AddArgument(static_cast<long>(number)); }
    void AddArgument(TraceSecret secret);
    void AddArgument(TraceConnectionText connection);
    void AddSeparator();
    void AddHandleResult(HGLOBAL handle);
    void Send();

    // The buffer of one call's line, its line end and NUL included: a longer
    // line is cut to 1021 characters.
    static const size_t kCallLineBufferSize = 1024;
    bool on_;
    bool firstArgument_;
    size_t length_;
    char line_[kCallLineBufferSize];
};

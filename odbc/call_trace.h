// SQLGATE's trace, switched by SQLGATE_TRACE: one line per exported call,
// with what the call sent to the lesson's error variable.
#pragma once

#include "trace.h"
#include "windows_api.h"

extern TraceSwitch SqlgateTrace;

// Keeps an assignment sent to the host (name:="text", the host's notation)
// for the line of the call that sent it.
void NoteHostAssignment(const char* assignment);

// The trace line of one exported call, made at its start and sent at its
// end with "; " and each assignment the call sent to the host.
class ExportedCall : public CallTrace {
  public:
    template <typename... Arguments>
    explicit ExportedCall(const char* function, Arguments... arguments)
        : CallTrace(&SqlgateTrace, function, arguments...) {
        if (on()) ForgetHostAssignments();
    }
    ~ExportedCall() {
        if (on()) AddHostAssignments();
    }
    // ODBCExecute's result: the rows and bytes of the text, or null.
    HGLOBAL ReturnsRows(HGLOBAL result, DWORD rows);

  private:
    static void ForgetHostAssignments();
    void AddHostAssignments();
};

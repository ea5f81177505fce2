#include "odbc/call_trace.h"

#include "handle_guards.h"
#include "runtime.h"

TraceSwitch SqlgateTrace = {"SQLGATE_TRACE", "SQLGATE", -1};

namespace {

// The assignments of the current call, "; " before each; a call that sends
// more than fits shows the first ones whole and the last cut.
const size_t kAssignmentsSize = 400;
char Assignments[kAssignmentsSize];
size_t AssignmentsLength = 0;

}  // namespace

void NoteHostAssignment(const char* assignment) {
    if (!TraceOn(&SqlgateTrace)) return;
    size_t room = kAssignmentsSize - AssignmentsLength;
    if (room < 8) return;
    size_t length = FormatText(Assignments + AssignmentsLength, room, "; %s", assignment);
    AssignmentsLength += length < room ? length : room - 1;
}

void ExportedCall::ForgetHostAssignments() {
    AssignmentsLength = 0;
    Assignments[0] = 0;
}

void ExportedCall::AddHostAssignments() {
    if (AssignmentsLength > 0) Append("%s", Assignments);
    ForgetHostAssignments();
}

HGLOBAL ExportedCall::ReturnsRows(HGLOBAL result, DWORD rows) {
    if (!on()) return result;
    HandleLockGuard text(result);
    if (text)
        Append(" = %lu rows, %lu bytes", static_cast<unsigned long>(rows),
               static_cast<unsigned long>(TextLength(text.get())));
    else Append(" = null");
    return result;
}

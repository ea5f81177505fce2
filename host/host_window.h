// The host's window: it receives the assignments that a library sends as
// message 0x6009 and hands them to the script as variable assignments.
#pragma once

#include <functional>
#include <string>

#include "windows_api.h"

namespace host {

// The message by which a library asks the host to evaluate an expression;
// lParam addresses a record whose first field points to the expression text.
const UINT HostExpressionMessage = 0x6009;

typedef std::function<void(const std::string& name, const std::string& value)> AssignmentSink;

// One message-only window per process. Each expression it receives must be
// one assignment name:="text"; anything else is kept as an error that the
// caller collects after the call with TakeError.
class HostWindow {
  public:
    HostWindow() = default;
    HostWindow(const HostWindow&) = delete;
    HostWindow& operator=(const HostWindow&) = delete;
    ~HostWindow();

    bool Create(AssignmentSink sink, std::string* error);
    HWND Handle() const { return window_; }
    // The handle as a 16-bit word, the form in which scripts pass it.
    WORD HandleWord() const { return LOWORD(window_); }

    // The first expression since the last call that could not be evaluated.
    bool TakeError(std::string* error);

  private:
    static LRESULT CALLBACK Procedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    LRESULT Evaluate(LPARAM record);

    HWND window_ = nullptr;
    AssignmentSink sink_;
    std::string error_;
};

}  // namespace host

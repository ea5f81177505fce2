/*
 * Receives the expressions that a library sends to a message-only window and passes each one on as
 * an assignment. Create registers the window class and opens the window; Procedure hands the
 * host's message to the object in processWindow; Evaluate parses the text and either calls the
 * sink or keeps an error for TakeError. Since processWindow is shared by the whole process, a
 * second object cannot create its window until the first is destroyed.
 */
#include "host/host_window.h"

#include <cstring>

#include "host/expression.h"

namespace host {

namespace {

const char kClassName[] = "LessonHostWindow";

// The window procedure has no other way to reach its object: there is one
// host window per process.
HostWindow* processWindow = nullptr;

HINSTANCE ProgramInstance() {
#if defined(_WIN32)
    return GetModuleHandleA(nullptr);
#else
    return nullptr;
#endif
}

}  // namespace

HostWindow::~HostWindow() {
    // The window has to go first: Windows does not unregister a class while a window of it still
    // exists.
    if (window_) DestroyWindow(window_);
    if (processWindow == this) {
        UnregisterClassA(kClassName, ProgramInstance());
        processWindow = nullptr;
    }
}

bool HostWindow::Create(AssignmentSink sink, std::string* error) {
    if (processWindow) {
        *error = "the host window exists already";
        return false;
    }
    WNDCLASSA windowClass;
    std::memset(&windowClass, 0, sizeof windowClass);
    windowClass.lpfnWndProc = Procedure;
    windowClass.hInstance = ProgramInstance();
    windowClass.lpszClassName = kClassName;
    if (!RegisterClassA(&windowClass)) {
        *error = "cannot register the host window class (error " + std::to_string(GetLastError()) + ")";
        return false;
    }
    // Set as soon as the class is registered, so that the destructor unregisters it even when the
    // window cannot be created.
    processWindow = this;
    sink_ = sink;
    window_ =
        CreateWindowExA(0, kClassName, "lessonhost", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, ProgramInstance(), nullptr);
    if (!window_) {
        *error = "cannot create the host window (error " + std::to_string(GetLastError()) + ")";
        return false;
    }
    return true;
}

bool HostWindow::TakeError(std::string* error) {
    if (error_.empty()) return false;
    *error = error_;
    error_.clear();
    return true;
}

LRESULT CALLBACK HostWindow::Procedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == HostExpressionMessage && processWindow) return processWindow->Evaluate(lParam);
    return DefWindowProcA(window, message, wParam, lParam);
}

LRESULT HostWindow::Evaluate(LPARAM record) {
    // The record starts with the pointer to the expression text.
    const char* text = nullptr;
    // Copying the bytes reads the pointer without asking for an aligned record. The record's
    // address must be valid in this process.
    if (record) std::memcpy(&text, reinterpret_cast<const void*>(record), sizeof text);
    std::string name, value, problem;
    if (!text) {
        problem = "the host window got message 0x6009 without an expression text";
    } else if (ParseAssignment(text, &name, &value, &problem)) {
        if (sink_) sink_(name, value);
        // The sender sees 1 for a parsed assignment, also when no sink is set, and 0 for anything
        // else.
        return 1;
    } else {
        problem = "the host window cannot evaluate " + FormatLiteral(text) + ": " + problem;
    }
    if (error_.empty()) error_ = problem;
    return 0;
}

}  // namespace host

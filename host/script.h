// Lesson scripts: one statement a line, written as the catalogue's call
// templates show them.
//
//   -- a comment runs to the end of the line
//   UserName := VNGetUserName()
//   VNSetScore(85)
//   h := ODBCOpen(WindowHandle, "err", "demo", "", "")
//   greeting := "Hello\r"
//
// A statement is an expression, or a variable name, := and an expression.
// An expression is a string literal of the host's notation, a decimal
// integer, a variable, or a call of a catalogue function whose arguments are
// literals, integers or variables. Every assignment, also one that a library
// sends to the host window, prints "name = value".
#pragma once

#include <functional>
#include <map>
#include <ostream>
#include <string>
#include <vector>

#include "handle_guards.h"
#include "host/catalogue.h"
#include "host/host_window.h"
#include "host/value.h"

namespace host {

// Told of every call that a script makes, after the call returned: the
// function, its arguments and its result.
typedef std::function<void(const CatalogueEntry& entry, const std::vector<Value>& arguments, const Value& result)>
    CallObserver;

// A library that LoadUserLibrary loaded, with its catalogue. The record owns
// the module and unloads it when its life ends; the entries' functions are
// valid as long as the record lives.
struct UserLibrary {
    std::string path;
    OwnedModule module;
    std::vector<CatalogueEntry> entries;
};

// Loads a library and reads its checked catalogue; false with a message, and
// then nothing stays loaded.
bool LoadUserLibrary(const std::string& path, UserLibrary* library, std::string* error);

class ScriptRunner {
  public:
    explicit ScriptRunner(std::ostream& out) : out_(out) {}

    // Creates the host window and sets WindowHandle.
    bool Start(std::string* error);
    // The library's functions become callable; the runner must not outlive
    // the library.
    void AddLibrary(const UserLibrary& library) { libraries_.push_back(&library); }

    // Runs the script text statement by statement and stops at the first
    // error, whose message then reads "NAME:LINE: what went wrong".
    bool Run(const std::string& scriptName, const std::string& text, std::string* error);

    // Runs one line of a script: a statement, a comment or nothing. False
    // with the message of what went wrong (without name and line number);
    // the runner stays usable for the next line.
    bool RunLine(const std::string& line, std::string* error);

    void SetCallObserver(CallObserver observer) { observer_ = observer; }

    const std::map<std::string, Value>& Variables() const { return variables_; }

  private:
    bool RunScriptStatement(const std::string& line, std::string* error);
    bool ParseExpression(const std::string& line, std::size_t* at, Value* value, bool* hasValue, std::string* error);
    bool ParseOperand(const std::string& line, std::size_t* at, Value* value, std::string* error);
    const CatalogueEntry* FindFunction(const std::string& name) const;
    void Assign(const std::string& name, const Value& value);

    std::ostream& out_;
    HostWindow window_;
    std::vector<const UserLibrary*> libraries_;
    std::map<std::string, Value> variables_;
    CallObserver observer_;
};

}  // namespace host

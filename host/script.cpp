#include "host/script.h"

#include "host/call.h"
#include "host/cmi_reader.h"
#include "host/ne_catalogue.h"
#include "host/expression.h"
#include "handle_guards.h"

namespace host {

namespace {

bool IsNameStart(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_'; }

bool IsNameChar(char c) { return IsNameStart(c) || (c >= '0' && c <= '9'); }

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

void SkipBlanks(const std::string& line, std::size_t* at) {
    while (*at < line.size() && (line[*at] == ' ' || line[*at] == '\t')) ++*at;
}

bool AtLineEnd(const std::string& line, std::size_t at) { return at >= line.size() || line.compare(at, 2, "--") == 0; }

std::string ReadName(const std::string& line, std::size_t* at) {
    std::size_t start = *at;
    while (*at < line.size() && IsNameChar(line[*at])) ++*at;
    return line.substr(start, *at - start);
}

}  // namespace

bool LoadUserLibrary(const std::string& path, UserLibrary* library, std::string* error) {
    OwnedModule module(LoadLibraryA(path.c_str()));
    if (!module) {
        unsigned long code = GetLastError();
        std::string bytes;
        if (ReadWholeFile(path, &bytes) && IsNeModule(bytes)) {
            *error = path + " is a 16-bit library: lessonhost reads its catalogue but cannot call it";
        } else {
            *error = "cannot load the library " + path + " (error " + std::to_string(code) + ")";
        }
        return false;
    }
    std::vector<CatalogueEntry> entries;
    std::string problem;
    if (!ReadCatalogue(module.get(), &entries, &problem)) {
        *error = path + ": " + problem;
        return false;
    }
    library->path = path;
    library->entries = entries;
    library->module = std::move(module);
    return true;
}

bool ScriptRunner::Start(std::string* error) {
    // The sink holds this runner's address and runs inside a library call, when the library sends
    // its message. Such an assignment is thus printed before the result of the call itself is
    // assigned.
    AssignmentSink sink = [this](const std::string& name, const std::string& value) {
        Assign(name, Value::String(value));
    };
    if (!window_.Create(sink, error)) return false;
    // Stored directly rather than through Assign, so that nothing is printed for it.
    variables_["WindowHandle"] = Value::Integer(window_.HandleWord());
    return true;
}

void ScriptRunner::Assign(const std::string& name, const Value& value) {
    variables_[name] = value;
    out_ << name << " = " << FormatValue(value) << "\n";
    // Flushed at once, so the lines printed so far are out even if a later call does not return.
    out_.flush();
}

const CatalogueEntry* ScriptRunner::FindFunction(const std::string& name) const {
    for (const UserLibrary* library : libraries_) {
        for (const CatalogueEntry& entry : library->entries) {
            if (entry.name == name) return &entry;
        }
    }
    return nullptr;
}

bool ScriptRunner::Run(const std::string& scriptName, const std::string& text, std::string* error) {
    std::size_t start = 0;
    for (int number = 1; start < text.size(); ++number) {
        std::size_t end = text.find('\n', start);
        // The last line may lack its newline. If it has one, start then equals the text's size and
        // no extra empty line is run.
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(start, end - start);
        std::string problem;
        if (!RunLine(line, &problem)) {
            *error = scriptName + ":" + std::to_string(number) + ": " + problem;
            return false;
        }
        start = end + 1;
    }
    return true;
}

bool ScriptRunner::RunLine(const std::string& text, std::string* error) {
    std::string line = text;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    return RunScriptStatement(line, error);
}

bool ScriptRunner::RunScriptStatement(const std::string& line, std::string* error) {
    std::size_t at = 0;
    SkipBlanks(line, &at);
    if (AtLineEnd(line, at)) return true;

    // A name followed by := makes an assignment; otherwise the whole
    // statement is one expression.
    std::string target;
    std::size_t expressionStart = at;
    if (IsNameStart(line[at])) {
        std::size_t after = at;
        std::string name = ReadName(line, &after);
        SkipBlanks(line, &after);
        if (line.compare(after, 2, ":=") == 0) {
            target = name;
            expressionStart = after + 2;
        }
    }
    at = expressionStart;
    SkipBlanks(line, &at);
    if (AtLineEnd(line, at)) {
        *error = target.empty() ? "expected a statement" : "expected an expression after " + target + " :=";
        return false;
    }
    Value value;
    bool hasValue = false;
    if (!ParseExpression(line, &at, &value, &hasValue, error)) return false;
    SkipBlanks(line, &at);
    if (!AtLineEnd(line, at)) {
        *error = "unexpected text \"" + line.substr(at) + "\"";
        return false;
    }
    if (!target.empty()) {
        if (!hasValue) {
            *error = "the expression assigned to " + target + " gives no result";
            return false;
        }
        Assign(target, value);
    }
    return true;
}

// Reads one string, number or variable at *at and moves *at behind it. A variable gives its
// current value, so it must have been assigned earlier.
bool ScriptRunner::ParseOperand(const std::string& line, std::size_t* at, Value* value, std::string* error) {
    char c = line[*at];
    if (c == '"') {
        std::string text;
        if (!ParseStringLiteral(line, at, &text, error)) return false;
        *value = Value::String(text);
        return true;
    }
    // A minus sign belongs to a number only if a digit follows directly; there is no arithmetic,
    // so "- 5" is an error.
    if (IsDigit(c) || (c == '-' && *at + 1 < line.size() && IsDigit(line[*at + 1]))) {
        std::size_t start = (*at)++;
        while (*at < line.size() && IsDigit(line[*at])) ++*at;
        std::string digits = line.substr(start, *at - start);
        // A name character may not touch the digits: "12ab" is refused with the message bad number
        // "12a".
        if (*at < line.size() && IsNameChar(line[*at])) {
            *error = "bad number \"" + digits + line[*at] + "\"";
            return false;
        }
        std::int64_t number = 0;
        if (!ParseDecimal(digits, &number)) {
            *error = "the number " + digits + " is out of range";
            return false;
        }
        *value = Value::Integer(number);
        return true;
    }
    if (IsNameStart(c)) {
        std::string name = ReadName(line, at);
        auto found = variables_.find(name);
        if (found == variables_.end()) {
            *error = "unknown variable " + name;
            return false;
        }
        *value = found->second;
        return true;
    }
    *error = "expected a string, a number or a variable";
    return false;
}

bool ScriptRunner::ParseExpression(const std::string& line, std::size_t* at, Value* value, bool* hasValue,
                                   std::string* error) {
    // A name directly followed by "(" calls a function; anything else is a
    // single operand.
    std::size_t after = *at;
    // Blanks may stand between the name and the parenthesis. Without a parenthesis *at has not
    // moved, and the name is read again as a variable at the end.
    if (IsNameStart(line[after])) {
        std::string name = ReadName(line, &after);
        std::size_t open = after;
        SkipBlanks(line, &open);
        if (open < line.size() && line[open] == '(') {
            const CatalogueEntry* entry = FindFunction(name);
            if (!entry) {
                *error = "unknown function " + name;
                return false;
            }
            std::size_t position = open + 1;
            std::vector<Value> arguments;
            SkipBlanks(line, &position);
            // Empty parentheses are handled here, because the loop below demands an operand each
            // time round; for the same reason "f(1,)" fails at the closing parenthesis.
            if (position < line.size() && line[position] == ')') {
                ++position;
            } else {
                for (;;) {
                    SkipBlanks(line, &position);
                    if (position >= line.size()) {
                        *error = "missing ) after the arguments of " + name;
                        return false;
                    }
                    Value argument;
                    // Arguments are operands, not expressions, so calls do not nest: in "f(g(1))"
                    // the g is looked up as a variable.
                    if (!ParseOperand(line, &position, &argument, error)) return false;
                    arguments.push_back(argument);
                    SkipBlanks(line, &position);
                    if (position >= line.size()) {
                        *error = "missing ) after the arguments of " + name;
                        return false;
                    }
                    if (position < line.size() && line[position] == ',') {
                        ++position;
                        continue;
                    }
                    if (position < line.size() && line[position] == ')') {
                        ++position;
                        break;
                    }
                    *error = "expected , or ) in the arguments of " + name;
                    return false;
                }
            }
            Value result;
            // The call is made only once its closing parenthesis has been read, so a malformed
            // argument list never reaches the library.
            if (!CallFunction(*entry, arguments, &result, error)) return false;
            // The observer is told before the window's error is collected, so a call that sent a
            // bad expression is still noted.
            if (observer_) observer_(*entry, arguments, result);
            std::string sent;
            // The window can answer the library only with 0, so a bad expression sent during the
            // call surfaces here and fails the statement under the function's name.
            if (window_.TakeError(&sent)) {
                *error = name + ": " + sent;
                return false;
            }
            *at = position;
            *value = result;
            *hasValue = entry->result != 'V';
            return true;
        }
    }
    if (!ParseOperand(line, at, value, error)) return false;
    *hasValue = true;
    return true;
}

}  // namespace host

#include "host/commands.h"

#include <cstdio>
#include <deque>
#include <iostream>

#if defined(_WIN32)
#include <io.h>
#else
#include <unistd.h>
#endif

#include "host/call.h"
#include "host/catalogue.h"
#include "host/cmi_reader.h"
#include "host/help.h"
#include "host/ne_catalogue.h"
#include "host/report.h"
#include "host/script.h"
#include "host/session.h"
#include "host/trace_relay.h"
#include "host/workspace.h"

namespace host {

namespace {

// Prints the help text indented under the entry line, one line per CR LF.
void PrintEntry(const CatalogueEntry& entry) {
    std::cout << entry.name << " " << entry.result << " " << entry.arguments << "\n";
    std::string help = entry.help;
    std::size_t start = 0;
    // The "<=" gives an empty help text one pass, which prints a blank line. A text ending in CR
    // LF gets a closing blank line the same way.
    while (start <= help.size()) {
        std::size_t end = help.find("\r\n", start);
        if (end == std::string::npos) end = help.size();
        std::string line = help.substr(start, end - start);
        std::cout << (line.empty() ? "" : "    ") << line << "\n";
        start = end + 2;
    }
}

// Converts a command-line argument by its letter: L and W are decimal
// integers (CallFunction checks their ranges), S is the text itself.
bool ArgumentValue(char letter, const std::string& text, Value* value) {
    // Every letter but S takes the integer path. False means that the text is not a decimal
    // number.
    if (letter == 'S') {
        *value = Value::String(text);
        return true;
    }
    std::int64_t number = 0;
    if (!ParseDecimal(text, &number)) return false;
    *value = Value::Integer(number);
    return true;
}

bool StandardInputIsTerminal() {
#if defined(_WIN32)
    return _isatty(_fileno(stdin)) != 0;
#else
    return isatty(STDIN_FILENO) != 0;
#endif
}

// Reads statements from standard input and runs each as it arrives.
int RunInteractive(ScriptRunner* runner) {
    // Only a terminal gets the "> " prompt, so piped statements leave the output free of it.
    bool prompt = StandardInputIsTerminal();
    int failures = 0;
    std::string line;
    for (int number = 1;; ++number) {
        if (prompt) {
            std::cout << "> ";
            std::cout.flush();
        }
        if (!std::getline(std::cin, line)) break;
        // On a Windows console the input ends with Ctrl-Z and Enter; Wine's
        // console, which takes Ctrl-Z for itself, passes Ctrl-D and Enter
        // through as a line, so either ends it.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line == "\x1a" || line == "\x04") break;
        std::string problem;
        // A failed statement does not end the loop. It is reported with its line number, as in
        // "-:3: ...", and makes the final exit status 1.
        if (!runner->RunLine(line, &problem)) {
            std::cout.flush();
            ErrorStream() << "-:" << number << ": " << problem << "\n";
            ErrorStream().flush();
            ++failures;
        }
    }
    if (prompt) std::cout << "\n";
    return failures == 0 ? 0 : 1;
}

// A command's library stays loaded until the process ends, as in the
// lesson host: the module is handed on to the process.
void KeepLoaded(UserLibrary* library) { library->module.release(); }

}  // namespace

int Fail(const std::string& message) {
    // Flushes first so that output already written appears before the message.
    std::cout.flush();
    ErrorStream() << "lessonhost: " << message << "\n";
    ErrorStream().flush();
    return 1;
}

int Usage() {
    std::cout.flush();
    ErrorStream() << kUsage;
    ErrorStream().flush();
    return 2;
}

int CatalogueCommand(const std::string& path) {
    UserLibrary library;
    std::string error;
    // A 16-bit module cannot be loaded here: its catalogue is read from the file.
    std::string bytes;
    if (ReadWholeFile(path, &bytes) && IsNeModule(bytes)) {
        if (!ReadNeCatalogue(bytes, &library.entries, &error)) return Fail(path + ": " + error);
    } else if (!LoadUserLibrary(path, &library, &error)) {
        return Fail(error);
    }
    KeepLoaded(&library);
    for (std::size_t i = 0; i < library.entries.size(); ++i) {
        if (i > 0) std::cout << "\n";
        PrintEntry(library.entries[i]);
    }
    return 0;
}

int CallCommand(const std::string& path, const std::string& name, const std::vector<std::string>& texts) {
    UserLibrary library;
    std::string error;
    if (!LoadUserLibrary(path, &library, &error)) return Fail(error);
    KeepLoaded(&library);
    const CatalogueEntry* entry = nullptr;
    for (const CatalogueEntry& candidate : library.entries) {
        if (candidate.name == name) entry = &candidate;
    }
    if (!entry) return Fail("unknown function " + name + " in " + path);
    std::string letters = PassedArguments(*entry);
    if (texts.size() != letters.size()) {
        return Fail(name + " takes " + std::to_string(letters.size()) + " argument" + (letters.size() == 1 ? "" : "s") +
                    ", not " + std::to_string(texts.size()));
    }
    std::vector<Value> arguments(texts.size());
    for (std::size_t i = 0; i < texts.size(); ++i) {
        if (!ArgumentValue(letters[i], texts[i], &arguments[i])) {
            return Fail("argument " + std::to_string(i + 1) + " of " + name + " must be a decimal integer, not \"" +
                        texts[i] + "\"");
        }
    }
    Value result;
    if (!CallFunction(*entry, arguments, &result, &error)) return Fail(error);
    if (entry->result != 'V') std::cout << FormatValue(result) << "\n";
    std::cout.flush();
    return 0;
}

int RunCommand(const std::string& script, const std::vector<std::string>& libraries) {
    std::string text;
    bool interactive = script == "-";
    if (!interactive && !ReadWholeFile(script, &text)) return Fail("cannot read the script " + script);

    // The libraries stay loaded until the process ends, as in the lesson
    // host: their records hand their modules on to it (KeepLoaded).
    std::deque<UserLibrary> loaded;
    ScriptRunner runner(std::cout);
    std::string error;
    for (const std::string& path : libraries) {
        loaded.emplace_back();
        if (!LoadUserLibrary(path, &loaded.back(), &error)) return Fail(script + ": " + error);
        KeepLoaded(&loaded.back());
        runner.AddLibrary(loaded.back());
    }
    if (!runner.Start(&error)) return Fail(error);
    if (interactive) return RunInteractive(&runner);
    if (!runner.Run(script, text, &error)) return Fail(error);
    std::cout.flush();
    return 0;
}

int SessionCommand(const SessionOptions& options, bool json, bool strict, bool trace) {
    SessionResult result;
    bool ok = RunSession(options, trace ? &std::cerr : nullptr, &result);
    // The report is printed even when the session failed, so whatever result holds by then still
    // reaches the reader.
    std::cout << (json ? JsonReport(result) : SummaryReport(result));
    std::cout.flush();
    if (!ok) return 2;
    // Failure has already returned 2 here, so 1 means a session that ran but drew warnings under
    // strict.
    return strict && result.WarningCount() > 0 ? 1 : 0;
}

int RecoverCommand(const std::string& keepDir) {
    std::vector<std::string> notes;
    std::string error;
    bool ok = RecoverSessions(keepDir, &notes, &error);
    for (const std::string& note : notes) std::cout << note << "\n";
    if (ok && notes.empty()) std::cout << "nothing to put back\n";
    std::cout.flush();
    if (ok) return 0;
    Fail(error);
    return 2;
}

}  // namespace host

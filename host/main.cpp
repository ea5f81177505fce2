// lessonhost: a command-line stand-in for the lesson host. It loads
// user-code libraries, reads their catalogues, calls their functions by name
// and runs lesson scripts, checking on every call the contract that the real
// host relies on.
#include <cstdio>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#if defined(_WIN32)
#include <fcntl.h>
#include <io.h>
#endif

#include "host/call.h"
#include "host/catalogue.h"
#include "host/script.h"

namespace {

const char kUsage[] =
    "usage: lessonhost catalogue LIBRARY\n"
    "       lessonhost call LIBRARY FUNCTION [ARG...]\n"
    "       lessonhost run SCRIPT [--library LIBRARY]...\n";

int Fail(const std::string& message) {
    std::cout.flush();
    std::cerr << "lessonhost: " << message << "\n";
    return 1;
}

int Usage() {
    std::cerr << kUsage;
    return 2;
}

// Prints the help text indented under the entry line, one line per CR LF.
void PrintEntry(const host::CatalogueEntry& entry) {
    std::cout << entry.name << " " << entry.result << " " << entry.arguments << "\n";
    std::string help = entry.help;
    std::size_t start = 0;
    while (start <= help.size()) {
        std::size_t end = help.find("\r\n", start);
        if (end == std::string::npos) end = help.size();
        std::string line = help.substr(start, end - start);
        std::cout << (line.empty() ? "" : "    ") << line << "\n";
        start = end + 2;
    }
}

int Catalogue(const std::string& path) {
    host::LoadedLibrary library;
    std::string error;
    if (!host::LoadUserLibrary(path, &library, &error)) return Fail(error);
    for (std::size_t i = 0; i < library.entries.size(); ++i) {
        if (i > 0) std::cout << "\n";
        PrintEntry(library.entries[i]);
    }
    return 0;
}

// Converts a command-line argument by its letter: L and W are decimal
// integers (CallFunction checks their ranges), S is the text itself.
bool ArgumentValue(char letter, const std::string& text, host::Value* value) {
    if (letter == 'S') {
        *value = host::Value::String(text);
        return true;
    }
    std::int64_t number = 0;
    if (!host::ParseDecimal(text, &number)) return false;
    *value = host::Value::Integer(number);
    return true;
}

int Call(const std::string& path, const std::string& name, const std::vector<std::string>& texts) {
    host::LoadedLibrary library;
    std::string error;
    if (!host::LoadUserLibrary(path, &library, &error)) return Fail(error);
    const host::CatalogueEntry* entry = nullptr;
    for (const host::CatalogueEntry& candidate : library.entries) {
        if (candidate.name == name) entry = &candidate;
    }
    if (!entry) return Fail("unknown function " + name + " in " + path);
    std::string letters = host::PassedArguments(*entry);
    if (texts.size() != letters.size()) {
        return Fail(name + " takes " + std::to_string(letters.size()) + " argument" +
                    (letters.size() == 1 ? "" : "s") + ", not " + std::to_string(texts.size()));
    }
    std::vector<host::Value> arguments(texts.size());
    for (std::size_t i = 0; i < texts.size(); ++i) {
        if (!ArgumentValue(letters[i], texts[i], &arguments[i])) {
            return Fail("argument " + std::to_string(i + 1) + " of " + name + " must be a decimal integer, not \"" +
                        texts[i] + "\"");
        }
    }
    host::Value result;
    if (!host::CallFunction(*entry, arguments, &result, &error)) return Fail(error);
    if (entry->result != 'V') std::cout << host::FormatValue(result) << "\n";
    return 0;
}

int Run(const std::string& script, const std::vector<std::string>& libraries) {
    std::ifstream file(script, std::ios::binary);
    if (!file) return Fail("cannot read the script " + script);
    std::stringstream text;
    text << file.rdbuf();

    host::ScriptRunner runner(std::cout);
    std::string error;
    for (const std::string& path : libraries) {
        host::LoadedLibrary library;
        if (!host::LoadUserLibrary(path, &library, &error)) return Fail(script + ": " + error);
        runner.AddLibrary(library);
    }
    if (!runner.Start(&error)) return Fail(error);
    if (!runner.Run(script, text.str(), &error)) return Fail(error);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
#if defined(_WIN32)
    // The same bytes on both builds: no CR added before each LF.
    _setmode(_fileno(stdout), _O_BINARY);
    _setmode(_fileno(stderr), _O_BINARY);
#endif
    std::vector<std::string> args(argv + 1, argv + argc);
    if (args.empty()) return Usage();
    const std::string& command = args[0];
    if (command == "catalogue" && args.size() == 2) return Catalogue(args[1]);
    if (command == "call" && args.size() >= 3) {
        return Call(args[1], args[2], std::vector<std::string>(args.begin() + 3, args.end()));
    }
    if (command == "run" && args.size() >= 2) {
        std::vector<std::string> libraries;
        for (std::size_t i = 2; i < args.size(); i += 2) {
            if (args[i] != "--library" || i + 1 >= args.size()) return Usage();
            libraries.push_back(args[i + 1]);
        }
        return Run(args[1], libraries);
    }
    return Usage();
}

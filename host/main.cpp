// lessonhost: a command-line stand-in for the lesson host. It loads
// user-code libraries, reads their catalogues, calls their functions by name
// and runs lesson scripts, checking on every call the contract that the real
// host relies on; as a session it also plays the course system around them.
#include <iostream>
#include <string>
#include <vector>

#if defined(_WIN32)
#include <fcntl.h>
#include <io.h>
#endif

#include "host/commands.h"
#include "host/help.h"
#include "host/trace_relay.h"

int main(int argc, char** argv) {
#if defined(_WIN32)
    // The same bytes on both builds: no CR added before each LF.
    _setmode(_fileno(stdout), _O_BINARY);
    _setmode(_fileno(stderr), _O_BINARY);
    // Scripts read from standard input keep their bytes too; Ctrl-Z is then
    // seen by run - itself.
    _setmode(_fileno(stdin), _O_BINARY);
#endif
    std::vector<std::string> args(argv + 1, argv + argc);
    bool trace = false;
    if (!args.empty() && args[0] == "--trace") {
        trace = true;
        args.erase(args.begin());
    }
    if (args.empty()) return host::Usage();
    const std::string& command = args[0];
    if (!trace && args.size() == 1 && (command == "--help" || command == "-h")) {
        std::cout << host::GeneralHelp();
        return 0;
    }
    if (!trace && args.size() == 1 && command == "--version") {
        std::cout << "lessonhost " LESSONHOST_VERSION "\n";
        return 0;
    }
    if (!trace && command == "help" && args.size() <= 2) {
        if (args.size() == 1) {
            std::cout << host::GeneralHelp();
            return 0;
        }
        std::string text;
        if (!host::CommandHelp(args[1], &text)) {
            std::cerr << "lessonhost: no help for \"" << args[1] << "\"; try lessonhost --help\n";
            return 2;
        }
        std::cout << text;
        return 0;
    }
    if (command == "session" && args.size() >= 2) {
        return host::SessionCommand(std::vector<std::string>(args.begin() + 1, args.end()), trace);
    }

    // The other commands take --trace before the command and, for run, among
    // its options.
    std::vector<std::string> libraries;
    bool run = command == "run" && args.size() >= 2;
    if (run) {
        for (std::size_t i = 2; i < args.size(); ++i) {
            if (args[i] == "--trace") {
                trace = true;
            } else if (args[i] == "--library" && i + 1 < args.size()) {
                libraries.push_back(args[++i]);
            } else {
                return host::Usage();
            }
        }
    } else if (!(command == "catalogue" && args.size() == 2) && !(command == "call" && args.size() >= 3)) {
        return host::Usage();
    }
    if (trace) {
        std::string error;
        if (!host::StartTraceRelay(host::kTraceToOutput, &error)) return host::Fail(error);
    }
    if (command == "catalogue") return host::CatalogueCommand(args[1]);
    if (command == "call") {
        return host::CallCommand(args[1], args[2], std::vector<std::string>(args.begin() + 3, args.end()));
    }
    return host::RunCommand(args[1], libraries);
}

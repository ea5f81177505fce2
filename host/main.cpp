// lessonhost: a command-line stand-in for the lesson host. It loads
// user-code libraries, reads their catalogues, calls their functions by name
// and runs lesson scripts, checking on every call the contract that the real
// host relies on; as a session it also plays the course system around them.
#if defined(_WIN32)
#include <fcntl.h>
#include <io.h>

#include <cstdio>
#endif

#include "host/command_line.h"

int main(int argc, char** argv) {
#if defined(_WIN32)
    // The same bytes on both builds: no CR added before each LF.
    _setmode(_fileno(stdout), _O_BINARY);
    _setmode(_fileno(stderr), _O_BINARY);
    // Scripts read from standard input keep their bytes too; Ctrl-Z is then
    // seen by run - itself.
    _setmode(_fileno(stdin), _O_BINARY);
#endif
    return host::RunCommandLine(argc, argv);
}

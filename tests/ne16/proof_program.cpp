// The C++ half of the proof program. Command line: the path of the file to
// write. The file gets one line: "add=<NETESTADD(12, 34)> text=<...>", or
// the step that failed.
#include <stdint.h>

#include "odbc16/glue/ne16.h"

extern "C" {
uint32_t KernelLoadLibrary(const char* name);
uint32_t KernelFreeLibrary(uint32_t module);
uint32_t KernelGetProcAddress(uint32_t module, const char* name);
uint32_t KernelLcreat(const char* path, uint32_t attributes);
uint32_t KernelLwrite(uint32_t file, const char* data, uint32_t length);
uint32_t KernelLclose(uint32_t file);
}

namespace {

char line[200];
uint32_t lineLength = 0;

void Append(const char* text) {
    while (*text && lineLength < sizeof line - 1) line[lineLength++] = *text++;
    line[lineLength] = '\0';
}

void AppendNumber(uint32_t value) {
    char digits[12];
    int count = 0;
    do {
        digits[count++] = static_cast<char>('0' + value % 10);
        value /= 10;
    } while (value != 0 && count < 11);
    char text[12];
    int at = 0;
    while (count > 0) text[at++] = digits[--count];
    text[at] = '\0';
    Append(text);
}

void Run() {
    uint32_t module = KernelLoadLibrary("NETEST.DLL");
    if (module < 32) {
        Append("LoadLibrary failed: ");
        AppendNumber(module);
        return;
    }
    FarPointer add = KernelGetProcAddress(module, "NETESTADD");
    FarPointer text = KernelGetProcAddress(module, "NETESTTEXT");
    if (add == 0 || text == 0) {
        Append("GetProcAddress failed");
        return;
    }
    const uint16_t addWords[] = {12, 34};
    Append("add=");
    AppendNumber(NeCallFar(add, addWords, 2) & 0xFFFF);
    static char buffer[128];
    static const char prefix[] = "hello";
    FarPointer prefixAddress = FarAddress(prefix);
    FarPointer bufferAddress = FarAddress(buffer);
    // NETESTTEXT(prefix, size, buffer): far pointers go offset last.
    const uint16_t textWords[] = {static_cast<uint16_t>(prefixAddress >> 16), static_cast<uint16_t>(prefixAddress),
                                  sizeof buffer, static_cast<uint16_t>(bufferAddress >> 16),
                                  static_cast<uint16_t>(bufferAddress)};
    uint32_t first = NeCallFar(text, textWords, 5) & 0xFFFF;
    uint32_t second = NeCallFar(text, textWords, 5) & 0xFFFF;
    Append(" text=");
    Append(buffer);
    Append(" lengths=");
    AppendNumber(first);
    Append(",");
    AppendNumber(second);
    KernelFreeLibrary(module);
}

}  // namespace

extern "C" uint32_t NeMain(uint32_t, uint32_t, FarPointer commandLine, uint32_t) {
    char path[128];
    uint32_t length = NeFarStringLength(commandLine, sizeof path - 1);
    FarRead(path, commandLine, length);
    path[length] = '\0';
    char* start = path;
    while (*start == ' ') ++start;
    Run();
    Append("\r\n");
    uint32_t file = KernelLcreat(start, 0);
    if (file == 0xFFFF) return 2;
    KernelLwrite(file, line, lineLength);
    KernelLclose(file);
    return 0;
}

#include "trace.h"

#include "runtime.h"

namespace {

// -1 until the environment has been read, then 0 or 1.
signed char g_traceState = -1;

const size_t kLineSize = 600;
const size_t kShownText = 60;

}  // namespace

bool TraceOn(const char* variable) {
    if (g_traceState >= 0) return g_traceState != 0;
    char value[8];
    DWORD length = GetEnvironmentVariableA(variable, value, sizeof value);
    g_traceState = length > 0 && !(length == 1 && value[0] == '0') ? 1 : 0;
    return g_traceState != 0;
}

const char* TraceQuoted(const char* text, char* buffer) {
    if (!text) {
        TextCopy(buffer, "null");
        return buffer;
    }
    size_t length = TextLength(text);
    size_t shown = length < kShownText ? length : kShownText;
    buffer[0] = '"';
    MemoryCopy(buffer + 1, text, shown);
    TextCopy(buffer + 1 + shown, length > shown ? "...\"" : "\"");
    return buffer;
}

void TraceLine(const char* format, ...) {
    char line[kLineSize + 1];
    va_list arguments;
    va_start(arguments, format);
    size_t length = FormatTextV(line, kLineSize, format, arguments);
    va_end(arguments);
    if (length > kLineSize - 1) length = kLineSize - 1;
    line[length] = '\n';
    line[length + 1] = 0;
    OutputDebugStringA(line);
}

#include "trace.h"

#include "runtime.h"

namespace {

// The room TraceLine formats a line in, NUL included: a longer line is cut
// to 599 characters before its line end.
const size_t kTraceLineFormatRoom = 600;
const size_t kShownText = 60;

const char kMask[] = "***";

// The output of TraceQuoted's escapes: room for the longest, \xNN.
size_t EscapeByte(unsigned char c, char* out) {
    const char* named = c == '\r' ? "\\r" : c == '\n' ? "\\n" : c == '\t' ? "\\t" : nullptr;
    if (named) {
        TextCopy(out, named);
        return 2;
    }
    if (c >= 0x20 && c != 0x7F) {
        out[0] = static_cast<char>(c);
        return 1;
    }
    const char digits[] = "0123456789ABCDEF";
    out[0] = '\\';
    out[1] = 'x';
    out[2] = digits[c >> 4];
    out[3] = digits[c & 15];
    return 4;
}

// True when the connection text at `key` (the start of the text or just
// after a ";") names a password: PWD= or Password=, any case, blanks
// allowed around the name. Gives the position just after the "=".
const char* PasswordValue(const char* key) {
    while (*key == ' ') ++key;
    size_t length = 0;
    if (TextEqualNoCaseN(key, "PWD", 3)) length = 3;
    else if (TextEqualNoCaseN(key, "Password", 8)) length = 8;
    else return nullptr;
    const char* p = key + length;
    while (*p == ' ') ++p;
    return *p == '=' ? p + 1 : nullptr;
}

}  // namespace

void MaskConnectionText(const char* text, char* out, size_t size) {
    size_t used = 0;
    bool atKey = true;
    for (const char* p = text; *p && used + 1 < size;) {
        const char* value = atKey ? PasswordValue(p) : nullptr;
        atKey = false;
        if (!value) {
            atKey = *p == ';';
            out[used++] = *p++;
            continue;
        }
        while (p < value && used + 1 < size) out[used++] = *p++;
        for (const char* m = kMask; *m && used + 1 < size; ++m) out[used++] = *m;
        p = value;
        while (*p == ' ') ++p;
        if (*p == '{') {
            for (++p; *p; ++p) {
                if (*p != '}') continue;
                if (p[1] != '}') {
                    ++p;
                    break;
                }
                ++p;
            }
        }
        while (*p && *p != ';') ++p;
    }
    out[used] = 0;
}

bool ReadTraceSwitch(TraceSwitch* traceSwitch) {
    char value[8];
    DWORD length = GetEnvironmentVariableA(traceSwitch->variable, value, sizeof value);
    traceSwitch->state = length > 0 && !(length == 1 && value[0] == '0') ? 1 : 0;
    return traceSwitch->state != 0;
}

const char* TraceQuoted(const char* text, char* buffer) {
    if (!text) {
        TextCopy(buffer, "null");
        return buffer;
    }
    // One quote, at most kShownText characters and an escape that began
    // below it, "...", the quote and the NUL: 1 + 63 + 3 + 1 + 1 bytes.
    char* out = buffer;
    *out++ = '"';
    size_t shown = 0;
    const char* p = text;
    for (; *p && shown < kShownText; ++p) {
        size_t written = EscapeByte(static_cast<unsigned char>(*p), out);
        out += written;
        shown += written;
    }
    TextCopy(out, *p ? "...\"" : "\"");
    return buffer;
}

void TraceLine(const char* format, ...) {
    char line[kTraceLineFormatRoom + 1];
    va_list arguments;
    va_start(arguments, format);
    size_t length = FormatTextV(line, kTraceLineFormatRoom, format, arguments);
    va_end(arguments);
    if (length > kTraceLineFormatRoom - 1) length = kTraceLineFormatRoom - 1;
    line[length] = '\n';
    line[length + 1] = 0;
    OutputDebugStringA(line);
}

namespace {
// The library of the traced exported call under way, for the lines of code
// below the libraries (the target lock) that know no switch of their own.
const char* volatile activeTraceLibrary = nullptr;
}  // namespace

const char* ActiveTraceLibrary() { return activeTraceLibrary; }

void CallTrace::Start(const char* library, const char* function) {
    activeTraceLibrary = library;
    length_ = 0;
    firstArgument_ = true;
    Append("%s: %s(", library, function);
}

void CallTrace::Append(const char* format, ...) {
    if (!on_) return;
    // Two bytes stay free for the line end and the NUL.
    const size_t room = kCallLineBufferSize - 2;
    if (length_ >= room - 1) return;
    va_list arguments;
    va_start(arguments, format);
    size_t length = FormatTextV(line_ + length_, room - length_, format, arguments);
    va_end(arguments);
    length_ += length < room - length_ ? length : room - length_ - 1;
}

void CallTrace::AddSeparator() {
    if (!firstArgument_) Append(", ");
    firstArgument_ = false;
}

void CallTrace::AddArgument(const char* text) {
    char quoted[kTraceQuotedSize];
    AddSeparator();
    Append("%s", TraceQuoted(text, quoted));
}

void CallTrace::AddArgument(long number) {
    AddSeparator();
    Append("%ld", number);
}

void CallTrace::AddArgument(TraceSecret secret) {
    AddSeparator();
    Append("%s", !secret.text ? "null" : secret.text[0] ? "\"***\"" : "\"\"");
}

void CallTrace::AddArgument(TraceConnectionText connection) {
    // Masked whole before it is cut, so that a cut never leaves part of a
    // password standing; only the first characters are shown.
    char masked[kShownText * 2 + 8];
    char quoted[kTraceQuotedSize];
    AddSeparator();
    if (!connection.text) {
        Append("null");
        return;
    }
    MaskConnectionText(connection.text, masked, sizeof masked);
    Append("%s", TraceQuoted(masked, quoted));
}

void CallTrace::AddHandleResult(HGLOBAL handle) {
    char quoted[kTraceQuotedSize];
    const char* text = handle ? static_cast<const char*>(GlobalLock(handle)) : nullptr;
    Append(" = %s", TraceQuoted(text, quoted));
    if (text) GlobalUnlock(handle);
}

void CallTrace::Send() {
    activeTraceLibrary = nullptr;
    line_[length_] = '\n';
    line_[length_ + 1] = 0;
    OutputDebugStringA(line_);
}

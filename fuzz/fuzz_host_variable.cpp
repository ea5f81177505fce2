// SetHostVariable's assignment text, read by the stand-in host's parser.
//
// Input: the variable name NUL the message (the message ends at its first
// NUL, as a C string does).
//
// Invariants: for a variable name, the host window receives one assignment
// within the host's limit, and the host's parser reads from it exactly that
// name and exactly the message, whatever its bytes (its line breaks in the
// host's form, CR); a message too long for the limit arrives cut, as its
// start followed by "..."; nothing is sent for window 0, or for a name that
// leaves no room for a message. A message that MendDoubleUtf8 mends is
// UTF-8 (its last character may be cut short), and encoded once more, byte
// by byte as Latin-1, it gives back the message, but for a lead byte at its
// end.
#include <string>

#include "fuzz/fuzz_support.h"
#include "host/expression.h"
#include "odbc/connections.h"
#include "odbc/host_message.h"
#include "odbc/utf8.h"

namespace {

int received = 0;
std::string receivedText;

LRESULT CALLBACK HostWindowProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message != HostExpressionMessage) return DefWindowProcA(window, message, wParam, lParam);
    const HostExpressionRecord* record = reinterpret_cast<const HostExpressionRecord*>(lParam);
    fuzz::Check(record->alwaysOne == 1, "the record's word is 1");
    receivedText = record->text;
    ++received;
    return 0;
}

WORD HostWindow() {
    static WORD window = 0;
    if (!window) {
        WNDCLASSA windowClass = {};
        windowClass.lpfnWndProc = HostWindowProcedure;
        windowClass.lpszClassName = "FuzzHostWindow";
        fuzz::Check(RegisterClassA(&windowClass) != 0, "cannot register the window class");
        HWND handle =
            CreateWindowExA(0, "FuzzHostWindow", "fuzz", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, nullptr, nullptr);
        fuzz::Check(handle != nullptr, "cannot create the host window");
        window = static_cast<WORD>(reinterpret_cast<UINT_PTR>(handle));
    }
    return window;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 10000) return 0;
    std::vector<std::string> fields = fuzz::SplitFields(data, size, 2);
    std::string name = fields[0];
    std::string message = fields[1].substr(0, fields[1].find('\0'));

    static char mended[10001];
    if (MendDoubleUtf8(message.c_str(), mended, sizeof mended)) {
        std::string again;
        for (const char* c = mended; *c; ++c) {
            unsigned char byte = static_cast<unsigned char>(*c);
            if (byte < 0x80) {
                again += static_cast<char>(byte);
            } else {
                again += static_cast<char>(0xC0 | (byte >> 6));
                again += static_cast<char>(0x80 | (byte & 0x3F));
            }
        }
        fuzz::Check(message.compare(0, again.size(), again) == 0 && message.size() - again.size() <= 1,
                    "a mended message encoded again is the message");
        bool utf8 = false;
        WholeCharacterLength(mended, true, &utf8);
        fuzz::Check(utf8, "a mended message is UTF-8");
    }

    received = 0;
    SetHostVariable(0, name.c_str(), message.c_str());
    fuzz::Check(received == 0, "nothing is sent for window 0");

    SetHostVariable(HostWindow(), name.c_str(), message.c_str());
    // The message in the host's form: each line break (CR LF, LF or CR) as
    // one CR; in the literal a quote, a backslash and a CR take two bytes.
    std::string hostForm;
    size_t literalLength = 2;
    for (size_t i = 0; i < message.size(); ++i) {
        char c = message[i];
        if (c == '\r' && i + 1 < message.size() && message[i + 1] == '\n') ++i;
        if (c == '\n') c = '\r';
        hostForm += c;
        literalLength += (c == '"' || c == '\\' || c == '\r') ? 2 : 1;
    }
    bool fits = name.size() + 2 + literalLength + 1 <= kHostExpressionLimit;
    // name := "..." with the closing quote and the NUL: the least a cut
    // message needs.
    if (!fits && name.size() + 3 + 3 + 2 > kHostExpressionLimit) {
        fuzz::Check(received == 0, "nothing is sent for a name that leaves no room for the message");
        return 0;
    }
    fuzz::Check(received == 1, "one assignment is sent");
    fuzz::Check(receivedText.size() + 1 <= kHostExpressionLimit, "the assignment fits the host's limit");
    if (!host::IsVariableName(name)) return 0;
    std::string assignedName, assigned, error;
    fuzz::Check(host::ParseAssignment(receivedText, &assignedName, &assigned, &error),
                "the host parses the assignment");
    fuzz::CheckEqual(name, assignedName, "the assignment names the error variable");
    if (fits) {
        fuzz::CheckEqual(hostForm, assigned, "the host assigns exactly the message, in host line breaks");
    } else {
        // A message too long for the limit is cut after a whole character
        // and ends with "...", never dropped.
        fuzz::Check(assigned.size() >= 3 && assigned.compare(assigned.size() - 3, 3, "...") == 0,
                    "a cut message ends with \"...\"");
        std::string kept = assigned.substr(0, assigned.size() - 3);
        fuzz::Check(hostForm.compare(0, kept.size(), kept) == 0, "a cut message is the start of the message");
    }
    return 0;
}

// The host's assignment parser over any message bytes.
//
// Input: the variable name NUL the message (any bytes, NUL included).
//
// Invariants: the literal notation of any message parses back to exactly
// that message; an assignment of it to a variable name assigns exactly that
// message to exactly that name; random assignment text is either refused or
// gives a variable name and a value that round-trips.
#include <string>

#include "fuzz/fuzz_support.h"
#include "host/expression.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 100000) return 0;
    std::vector<std::string> fields = fuzz::SplitFields(data, size, 2);
    const std::string& name = fields[0];
    const std::string& message = fields[1];

    std::string literal = host::FormatLiteral(message);
    std::size_t position = 0;
    std::string value, error;
    fuzz::Check(host::ParseStringLiteral(literal, &position, &value, &error), "a formatted literal parses");
    fuzz::Check(position == literal.size(), "a formatted literal is read to its end");
    fuzz::CheckEqual(message, value, "a formatted literal reads back as the message");

    std::string assignedName, assigned;
    if (host::IsVariableName(name)) {
        std::string text = name + ":=" + literal;
        fuzz::Check(host::ParseAssignment(text, &assignedName, &assigned, &error), "a well-formed assignment parses");
        fuzz::CheckEqual(name, assignedName, "the assignment names the variable");
        fuzz::CheckEqual(message, assigned, "the assignment assigns the message");
    }

    // The raw input as assignment text: refused, or read as a name and a
    // value that the notation gives back.
    std::string raw(reinterpret_cast<const char*>(data), size);
    if (host::ParseAssignment(raw, &assignedName, &assigned, &error)) {
        fuzz::Check(host::IsVariableName(assignedName), "an accepted assignment names a variable");
        std::string again = host::FormatLiteral(assigned);
        std::size_t at = 0;
        std::string reread;
        fuzz::Check(host::ParseStringLiteral(again, &at, &reread, &error) && reread == assigned,
                    "an accepted value round-trips through the notation");
    }
    return 0;
}

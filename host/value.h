// The values of the host's scripts and calls: an integer, a string, or the
// null handle that a string function gives when it has no string.
#pragma once

#include <cstdint>
#include <string>

namespace host {

struct Value {
    enum Kind { kInteger, kString, kNull };
    Kind kind = kNull;
    std::int64_t integer = 0;
    std::string text;

    static Value Integer(std::int64_t number) {
        Value value;
        value.kind = kInteger;
        value.integer = number;
        return value;
    }
    static Value String(const std::string& text) {
        Value value;
        value.kind = kString;
        value.text = text;
        return value;
    }
    static Value Null() { return Value(); }
};

// The value as the host prints it: integers in decimal, strings as literals
// of the host's notation, the null handle as null.
std::string FormatValue(const Value& value);

// Reads a whole decimal integer, with an optional minus sign. False for any
// other text and for numbers outside the 64-bit range.
bool ParseDecimal(const std::string& text, std::int64_t* number);

}  // namespace host

/*
 * Turns a value into the text the host prints, and reads decimal text back into a 64-bit integer;
 * the two functions share no state.
 */
#include "host/value.h"

#include "host/expression.h"

namespace host {

std::string FormatValue(const Value& value) {
    switch (value.kind) {
    case Value::kInteger: return std::to_string(value.integer);
    case Value::kString: return FormatLiteral(value.text);
    default: return "null";
    }
}

bool ParseDecimal(const std::string& text, std::int64_t* number) {
    std::size_t at = 0;
    bool negative = false;
    if (at < text.size() && text[at] == '-') {
        negative = true;
        ++at;
    }
    if (at == text.size()) return false;
    // Accumulate negatively so that the smallest number fits as well.
    std::int64_t accumulated = 0;
    for (; at < text.size(); ++at) {
        char c = text[at];
        if (c < '0' || c > '9') return false;
        int digit = c - '0';
        // Checked before multiplying, because signed overflow is undefined: after
        // -922337203685477580 a digit 8 still fits, a 9 does not.
        if (accumulated < (INT64_MIN + digit) / 10) return false;
        accumulated = accumulated * 10 - digit;
    }
    if (!negative) {
        // INT64_MIN has no positive counterpart to negate to.
        if (accumulated == INT64_MIN) return false;
        accumulated = -accumulated;
    }
    *number = accumulated;
    return true;
}

}  // namespace host

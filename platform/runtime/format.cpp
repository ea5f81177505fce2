/*
 * Formats text in the manner of printf, for the conversions d, i, u, c, s and %%. One pass over
 * the format sends each character through a bounded sink, which drops what does not fit but goes
 * on counting. The terminating NUL is written last, and the result is the full length, so a caller
 * can tell cut text by a result that is not below the buffer size.
 */
#include "runtime.h"

namespace {

// Collects output within the buffer while counting the whole length.
struct Output {
    char* buffer;
    size_t size;
    size_t length;

    void Put(char c) {
        // Keeps the last byte for the NUL: with size 5, indexes 0 to 3 take text. Written as a sum
        // because size - 1 would wrap for size 0.
        if (length + 1 < size) buffer[length] = c;
        ++length;
    }
    void Repeat(char c, size_t count) {
        while (count--) Put(c);
    }
};

// Decimal digits of the magnitude, most significant first, into digits[];
// returns their count.
size_t DecimalDigits(unsigned long long magnitude, char* digits) {
    // A 64-bit value has at most 20 digits. The loop below runs at least once, so zero gives "0".
    char reversed[24];
    size_t count = 0;
    do {
        reversed[count++] = static_cast<char>('0' + magnitude % 10);
        magnitude /= 10;
    } while (magnitude);
    for (size_t i = 0; i < count; ++i) digits[i] = reversed[count - 1 - i];
    return count;
}

void PutNumber(Output& out, long long value, bool isSigned, size_t width, bool zeroPad, bool leftAlign) {
    bool negative = isSigned && value < 0;
    // Negating in unsigned arithmetic also works for the smallest long long, whose positive
    // counterpart does not fit the signed type.
    unsigned long long magnitude =
        negative ? 0ull - static_cast<unsigned long long>(value) : static_cast<unsigned long long>(value);
    char digits[24];
    size_t count = DecimalDigits(magnitude, digits);
    size_t length = count + (negative ? 1 : 0);
    size_t padding = width > length ? width - length : 0;
    // Spaces go before the sign and zeros after it: -42 in width 5 gives "  -42" or "-0042". Left
    // alignment overrides zero padding and gives "-42  ".
    if (!leftAlign && !zeroPad) out.Repeat(' ', padding);
    if (negative) out.Put('-');
    if (!leftAlign && zeroPad) out.Repeat('0', padding);
    for (size_t i = 0; i < count; ++i) out.Put(digits[i]);
    if (leftAlign) out.Repeat(' ', padding);
}

}  // namespace

size_t FormatTextV(char* buffer, size_t size, const char* format, va_list arguments) {
    Output out{buffer, size, 0};
    for (const char* p = format; *p; ++p) {
        if (*p != '%') {
            out.Put(*p);
            continue;
        }
        ++p;
        bool zeroPad = false, leftAlign = false;
        // Flags may come in either order or repeat; a 0 here is a flag, so the width starts at the
        // first other digit.
        for (;; ++p) {
            if (*p == '0') zeroPad = true;
            else if (*p == '-') leftAlign = true;
            else break;
        }
        size_t width = 0;
        while (*p >= '0' && *p <= '9') width = width * 10 + static_cast<size_t>(*p++ - '0');
        bool hasPrecision = false;
        size_t precision = 0;
        if (*p == '.') {
            hasPrecision = true;
            ++p;
            while (*p >= '0' && *p <= '9') precision = precision * 10 + static_cast<size_t>(*p++ - '0');
        }
        char lengthModifier = 0;
        if (*p == 'h' || *p == 'l') lengthModifier = *p++;
        switch (*p) {
        case 'd':
        case 'i': {
            long long value;
            if (lengthModifier == 'l') value = va_arg(arguments, long);
            else value = va_arg(arguments, int);
            // %hd takes the argument as a signed 16-bit value.
            if (lengthModifier == 'h') value = static_cast<short>(value);
            PutNumber(out, value, true, width, zeroPad, leftAlign);
            break;
        }
        case 'u': {
            unsigned long long value;
            if (lengthModifier == 'l') value = va_arg(arguments, unsigned long);
            else value = va_arg(arguments, unsigned int);
            // Keeps the low 16 bits, so 65537 prints as 1.
            if (lengthModifier == 'h') value = static_cast<unsigned short>(value);
            PutNumber(out, static_cast<long long>(value), false, width, zeroPad, leftAlign);
            break;
        }
        case 'c': {
            char c = static_cast<char>(va_arg(arguments, int));
            if (!leftAlign) out.Repeat(' ', width > 1 ? width - 1 : 0);
            out.Put(c);
            if (leftAlign) out.Repeat(' ', width > 1 ? width - 1 : 0);
            break;
        }
        case 's': {
            const char* text = va_arg(arguments, const char*);
            if (!text) text = "(null)";
            // A precision caps the length taken from the text: "%.3s" of "abcdef" prints "abc".
            size_t length = 0;
            while (text[length] && (!hasPrecision || length < precision)) ++length;
            size_t padding = width > length ? width - length : 0;
            if (!leftAlign) out.Repeat(' ', padding);
            for (size_t i = 0; i < length; ++i) out.Put(text[i]);
            if (leftAlign) out.Repeat(' ', padding);
            break;
        }
        case '%': out.Put('%'); break;
        case 0:
            // Stepping back lets the loop's own increment land on the terminator again, not beyond
            // it.
            --p;  // A lone '%' at the end prints nothing.
            break;
        default:
            // An unknown conversion is echoed without its flags and width and takes no argument:
            // "%5x" prints "%x".
            out.Put('%');
            out.Put(*p);
            break;
        }
    }
    // For "abcdefg" in 5 bytes the NUL goes to index 4 and the result is 7. With size 0 the buffer
    // is not touched.
    if (size) buffer[out.length < size ? out.length : size - 1] = 0;
    return out.length;
}

size_t FormatText(char* buffer, size_t size, const char* format, ...) {
    va_list arguments;
    va_start(arguments, format);
    size_t length = FormatTextV(buffer, size, format, arguments);
    va_end(arguments);
    return length;
}

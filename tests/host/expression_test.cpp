// The host's expression language: the assignments that SQLGATE sends to the
// host window, and the literal notation in which the host prints strings.
#include <gtest/gtest.h>

#include <string>

#include "host/expression.h"

namespace {

// Checks the string notation in both directions: ParseAssignment takes a name, ":=" and one quoted
// literal, ParseStringLiteral reads a literal at a position that the caller holds and moves that
// position on, and FormatLiteral writes one. Tables pair most inputs with their results, and the
// last test sends formatted text back through the parser.
struct AssignmentCase {
    const char* text;
    const char* name;
    const char* value;
};

TEST(ParseAssignment, ReadsNameAndDecodedValue) {
    const AssignmentCase cases[] = {
        {"err:=\"\"", "err", ""},
        {"err:=\"Couldn't get ODBC environment.\"", "err", "Couldn't get ODBC environment."},
        {"  Err_2 := \"x\"  ", "Err_2", "x"},
        {"_e:=\"say \\\"hi\\\"\"", "_e", "say \"hi\""},
        {"e:=\"a\\\\b\"", "e", "a\\b"},
        {"e:=\"one\\rtwo\\tthree\\nfour\"", "e", "one\rtwo\tthree\nfour"},
        // A backslash that starts no escape keeps its place.
        {"e:=\"C:\\data\\x.db\"", "e", "C:\\data\\x.db"},
        // Raw control bytes and 8-bit bytes stand for themselves.
        {"e:=\"a\rb\xe9\"", "e", "a\rb\xe9"},
        {"e:=\":=\\\"; x:=\\\"\"", "e", ":=\"; x:=\""},
    };
    for (const AssignmentCase& c : cases) {
        std::string name, value, error;
        EXPECT_TRUE(host::ParseAssignment(c.text, &name, &value, &error)) << c.text << ": " << error;
        EXPECT_EQ(name, c.name) << c.text;
        EXPECT_EQ(value, c.value) << c.text;
    }
}

// 63 characters is also the longest error variable name that ODBCOPEN keeps, so an assignment to
// such a name must parse here.
TEST(ParseAssignment, AcceptsLongNames) {
    std::string longName(63, 'v');
    std::string name, value, error;
    ASSERT_TRUE(host::ParseAssignment(longName + ":=\"m\"", &name, &value, &error)) << error;
    EXPECT_EQ(name, longName);
}

TEST(ParseAssignment, RefusesAnythingButOneLiteralAssignment) {
    const char* cases[] = {
        "",
        ":=\"x\"",
        "9lives:=\"x\"",
        "my-var:=\"x\"",
        "a.b:=\"x\"",
        "err=\"x\"",
        "err:=x",
        "err:=42",
        "err:=other",
        "err:=\"unterminated",
        "err:=\"escaped quote at the end\\\"",
        "err:=\"x\" junk",
        "err:=\"x\"; other:=\"y\"",
        "err:=\"x\"\"y\"",
        "err:=\"x\"\r",
        "err:=VNSetScore(1)",
    };
    for (const char* text : cases) {
        // Both outputs start with a marker that must survive a refusal, even where a good literal
        // comes first, as in err:="x" junk.
        std::string name = "untouched", value = "untouched", error;
        EXPECT_FALSE(host::ParseAssignment(text, &name, &value, &error)) << text;
        EXPECT_FALSE(error.empty()) << text;
        EXPECT_EQ(name, "untouched") << text;
        EXPECT_EQ(value, "untouched") << text;
    }
}

TEST(ParseStringLiteral, ReportsUnterminatedStringAndStopsBehindTheQuote) {
    std::string text = "f(\"a\\\"b\", 3)";
    // Index 2 is the opening quote. The escaped quote inside does not end the string, so the
    // position stops at the comma.
    std::size_t position = 2;
    std::string value, error;
    ASSERT_TRUE(host::ParseStringLiteral(text, &position, &value, &error)) << error;
    EXPECT_EQ(value, "a\"b");
    EXPECT_EQ(text.substr(position), ", 3)");

    position = 0;
    EXPECT_FALSE(host::ParseStringLiteral("\"abc", &position, &value, &error));
    EXPECT_EQ(error, "unterminated string");
    // A failed read leaves the position where it was.
    EXPECT_EQ(position, 0u);
}

TEST(FormatLiteral, EscapesAndReadsBackToTheSameValue) {
    struct {
        const char* value;
        const char* literal;
    } cases[] = {
        {"", "\"\""},
        {"plain text", "\"plain text\""},
        {"row1\tx\rrow2\ty", "\"row1\\tx\\rrow2\\ty\""},
        {"say \"hi\"", "\"say \\\"hi\\\"\""},
        {"C:\\temp\\new", "\"C:\\\\temp\\\\new\""},
        {"a\r\nb", "\"a\\r\\nb\""},
    };
    for (const auto& c : cases) {
        // Backslashes have to be doubled: C:\temp\new written as it stands would read back with a
        // tab for \t and a line feed for \n.
        std::string literal = host::FormatLiteral(c.value);
        EXPECT_EQ(literal, c.literal);
        std::size_t position = 0;
        std::string back, error;
        ASSERT_TRUE(host::ParseStringLiteral(literal, &position, &back, &error)) << literal;
        EXPECT_EQ(back, c.value);
        // A position equal to the length shows that the closing quote was the last character, with
        // nothing left unread behind it.
        EXPECT_EQ(position, literal.size());
    }
}

}  // namespace

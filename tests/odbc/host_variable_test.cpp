// What the host's window receives from SetHostVariable: one assignment that
// the host's own parser reads back to exactly the text, whatever it holds.
#include <gtest/gtest.h>

#include <string>

#include "odbc/connections.h"
#include "odbc/utf8.h"
#include "odbc_test_support.h"

namespace {

struct RoundTripCase {
    const char* label;
    std::string text;
    std::string expected;  // what the host variable holds afterwards
};

TEST(SetHostVariable, EveryTextArrivesAsExactlyThatValue) {
    const RoundTripCase cases[] = {
        {"empty", "", ""},
        {"plain", "Table not found", "Table not found"},
        {"double quotes", "near \"FROM\": syntax error", "near \"FROM\": syntax error"},
        {"a Windows path", "cannot open C:\\new\\data\\lesson.db", "cannot open C:\\new\\data\\lesson.db"},
        {"backslash before a quote", "ends in \\\"", "ends in \\\""},
        {"trailing backslash", "path C:\\", "path C:\\"},
        {"CR LF becomes the host's line break", "first\r\nsecond", "first\rsecond"},
        {"LF becomes the host's line break", "first\nsecond\n", "first\rsecond\r"},
        {"CR stays a line break", "first\rsecond", "first\rsecond"},
        {"tab", "a\tb", "a\tb"},
        {"an attempt to end the literal", "x\"; Other:=\"evil", "x\"; Other:=\"evil"},
        {"bytes above 127", "caf\xc3\xa9 \xe9\xff", "caf\xc3\xa9 \xe9\xff"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        test::HostWindow host;
        SetHostVariable(host.word(), "ErrorText", c.text.c_str());
        ASSERT_EQ(host.received().size(), 1u);
        EXPECT_EQ(host.Variable("ErrorText"), c.expected);
        EXPECT_FALSE(host.HasVariable("Other"));
    }
}

TEST(SetHostVariable, SendsTheAssignmentInTheHostNotation) {
    test::HostWindow host;
    SetHostVariable(host.word(), "Err", "");
    SetHostVariable(host.word(), "Err", "say \"hi\" at C:\\x\r\n");
    ASSERT_EQ(host.received().size(), 2u);
    EXPECT_EQ(host.received()[0], "Err:=\"\"");
    EXPECT_EQ(host.received()[1], "Err:=\"say \\\"hi\\\" at C:\\\\x\\r\"");
}

// The assignment with its NUL may take 542 bytes: a name of 37 characters
// and a text of 500 make exactly that. Escapes count as they are written.
// A longer text is cut where a whole character with its escape ends, and
// "..." ends it; the assignment still takes at most 542 bytes.
TEST(SetHostVariable, CutsATextPastTheLimitAfterAWholeEscapeAndEndsItWithThreePeriods) {
    const std::string name(37, 'N');
    const std::string x497(497, 'x');
    struct LimitCase {
        const char* label;
        std::string text;
        std::string expected;
    } cases[] = {
        {"500 plain characters", std::string(500, 'x'), std::string(500, 'x')},
        {"501 plain characters", std::string(501, 'x'), x497 + "..."},
        {"498 plain and one quote", std::string(498, 'x') + "\"", std::string(498, 'x') + "\""},
        {"499 plain and one quote", std::string(499, 'x') + "\"", x497 + "..."},
        {"498 plain and CR LF", std::string(498, 'x') + "\r\n", std::string(498, 'x') + "\r"},
        {"a quote across the cut", std::string(496, 'x') + "\"" + std::string(10, 'x'), std::string(496, 'x') + "..."},
        {"CR LF across the cut", std::string(496, 'x') + "\r\nmore text", std::string(496, 'x') + "..."},
        {"a backslash across the cut", std::string(496, 'x') + "\\" + std::string(10, 'x'),
         std::string(496, 'x') + "..."},
        {"300 backslashes", std::string(300, '\\'), std::string(248, '\\') + "..."},
        {"300 double quotes", std::string(300, '"'), std::string(248, '"') + "..."},
        {"300 line breaks", std::string(300, '\n'), std::string(248, '\r') + "..."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        test::HostWindow host;
        host.SetVariable(name, "before");
        SetHostVariable(host.word(), name.c_str(), c.text.c_str());
        ASSERT_EQ(host.received().size(), 1u);
        EXPECT_LE(host.received()[0].size() + 1, 542u);
        EXPECT_TRUE(host.problems().empty()) << host.problems()[0];
        EXPECT_EQ(host.Variable(name), c.expected);
    }
}

// A text of valid UTF-8 is cut after its last whole character that leaves
// room for "...", so that the lesson never gets half a character; any other
// text (an ANSI code page's, say) after its last whole byte. With a name of
// 37 characters the text before "..." has 497 bytes.
TEST(SetHostVariable, CutsUtf8AfterAWholeCharacterAndOtherTextAfterAWholeByte) {
    const std::string name(37, 'N');
    const std::string e = "\xc3\xa9", euro = "\xe2\x82\xac", clef = "\xf0\x9d\x84\x9e";
    auto x = [](size_t count) { return std::string(count, 'x'); };
    auto times = [](const std::string& text, size_t count) {
        std::string all;
        for (size_t i = 0; i < count; ++i) all += text;
        return all;
    };
    struct CutCase {
        const char* label;
        std::string text;
        std::string expected;
    } cases[] = {
        {"500 bytes of two-byte characters fit whole", times(e, 250), times(e, 250)},
        {"a two-byte character ends at the cut", x(495) + e + x(10), x(495) + e + "..."},
        {"a two-byte character across the cut", x(496) + e + x(10), x(496) + "..."},
        {"a three-byte character across the cut", x(495) + euro + x(10), x(495) + "..."},
        {"a three-byte character ends at the cut", x(494) + euro + x(10), x(494) + euro + "..."},
        {"a four-byte character across the cut", x(494) + clef + x(10), x(494) + "..."},
        {"a four-byte character ends at the cut", x(493) + clef + x(10), x(493) + clef + "..."},
        {"only two-byte characters", times(e, 300), times(e, 248) + "..."},
        {"only three-byte characters", times(euro, 200), times(euro, 165) + "..."},
        {"an escape before a character across the cut", x(494) + "\"" + e + x(10), x(494) + "\"..."},
        {"Latin-1 bytes are cut after a whole byte", x(496) + "\xe9\xe9\xe9" + x(10), x(496) + "\xe9..."},
        {"one stray byte makes it bytes", x(496) + e + x(10) + "\xff", x(496) + "\xc3..."},
        {"an overlong form makes it bytes", x(496) + "\xc0\xaf" + x(10), x(496) + "\xc0..."},
        {"a surrogate makes it bytes", x(495) + "\xed\xa0\x80" + x(10), x(495) + "\xed\xa0..."},
        {"a character cut short at the end makes it bytes", x(496) + e + x(10) + "\xe2\x82", x(496) + "\xc3..."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        test::HostWindow host;
        SetHostVariable(host.word(), name.c_str(), c.text.c_str());
        ASSERT_EQ(host.received().size(), 1u);
        EXPECT_LE(host.received()[0].size() + 1, 542u);
        EXPECT_TRUE(host.problems().empty()) << host.problems()[0];
        EXPECT_TRUE(host.Variable(name) == c.expected) << host.Variable(name).size() << " bytes";
    }
}

// The longest name the record holds still leaves room for a cut message; a
// name that leaves no room for "..." gets no cut message, but still a
// message that fits whole.
TEST(SetHostVariable, ALongNameShortensTheTextAndANameWithoutRoomGetsNothing) {
    test::HostWindow host;
    const std::string longest(63, 'E');
    SetHostVariable(host.word(), longest.c_str(), std::string(600, '"').c_str());
    EXPECT_EQ(host.Variable(longest), std::string(235, '"') + "...");
    host.Forget();
    const std::string tooLong(537, 'E');
    SetHostVariable(host.word(), tooLong.c_str(), "text");
    EXPECT_TRUE(host.received().empty());
    const std::string justFits(534, 'E');
    SetHostVariable(host.word(), justFits.c_str(), "text");
    EXPECT_EQ(host.Variable(justFits), "...");
    // A message that fits whole needs no room for the mark.
    host.SetVariable(tooLong, "before");
    SetHostVariable(host.word(), tooLong.c_str(), "");
    EXPECT_EQ(host.Variable(tooLong), "");
}

// Under Wine a window handle carries a generation count in its high word;
// the handle cut to the 16 bits of the interface must still find the window.
TEST(SetHostVariable, TheWindowHandleCutToOneWordReachesTheWindow) {
    test::HostWindow host;
    ASSERT_TRUE(IsWindow(reinterpret_cast<HWND>(static_cast<UINT_PTR>(host.word()))));
    SetHostVariable(host.word(), "Err", "arrived");
    EXPECT_EQ(host.Variable("Err"), "arrived");
}

TEST(SetHostVariable, SendsNothingToWindowZero) {
    test::HostWindow host;
    SetHostVariable(0, "Err", "text");
    EXPECT_TRUE(host.received().empty());
}

// A driver's message cut by its buffer arrives under Wine in a UTF-8 locale
// with its characters beyond ASCII encoded twice; it is mended, and every
// text that is not of that form is left as it is.
TEST(MendDoubleUtf8, UndoesTheSecondEncodingAndLeavesOtherTextsAlone) {
    struct MendCase {
        const char* label;
        std::string text;
        bool mended;
        std::string expected;  // the mended text
    } cases[] = {
        {"e acute twice", "caf\xc3\x83\xc2\xa9 (1)", true, "caf\xc3\xa9 (1)"},
        {"euro twice", "\xc3\xa2\xc2\x82\xc2\xac 5", true, "\xe2\x82\xac 5"},
        // What the driver cut stays cut: the caller ends the text before it.
        {"cut inside the doubled form", "\xc3\x83\xc2\xa9\xc3\x83", true, "\xc3\xa9\xc3"},
        {"cut inside the character", "\xc3\x83\xc2\xa9\xc3\x83\xc2", true, "\xc3\xa9\xc3"},
        {"correct UTF-8", "caf\xc3\xa9 \xc3\xa9t\xc3\xa9", false, ""},
        {"correct UTF-8 ending in one letter", "no such table: caf\xc3\xa9", false, ""},
        {"a character past U+00FF", "\xe2\x82\xac", false, ""},
        {"Latin-1 bytes", "caf\xe9", false, ""},
        {"ASCII", "syntax error", false, ""},
        {"empty", "", false, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        char mended[64];
        EXPECT_EQ(MendDoubleUtf8(c.text.c_str(), mended, sizeof mended), c.mended);
        if (c.mended) EXPECT_EQ(std::string(mended), c.expected);
    }
    // A mended text that would not fit its buffer is not written.
    char small[3];
    EXPECT_FALSE(MendDoubleUtf8("ab\xc3\x83\xc2\xa9", small, sizeof small));
}

}  // namespace

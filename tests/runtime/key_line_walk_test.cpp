// The walk of a section's key lines (profile::NextKeyLines) and its two
// halves, each against the plain loop that states the rule: every line by
// ParseLine, the key lines that IsListedKey lets through, in order. The
// bodies are drawn from lines of every kind the walk treats apart (plain
// key lines, blanks to trim, ";" names, lines without "=", empty names,
// lines about 64 bytes long and longer, NUL bytes, the three line breaks),
// and are cut at every room the caller may give.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/runtime/key_line_walk.h"
#include "platform/runtime/profile_parser.h"

using namespace std::string_literals;

namespace {

std::vector<profile::KeyLine> PlainKeyLines(const std::string& body, size_t start, size_t end) {
    profile::Text text = {body.data(), end};
    std::vector<profile::KeyLine> lines;
    profile::Line line;
    for (size_t position = start; profile::ParseLine(text, &position, &line);)
        if (line.kind == profile::kKeyLine && profile::IsListedKey(text, line.nameStart, line.nameEnd))
            lines.push_back({line.nameStart, line.nameEnd, line.valueStart, line.valueEnd});
    return lines;
}

typedef size_t (*Walk)(profile::Text text, size_t end, size_t* position, profile::KeyLine* out, size_t room);

struct WalkHalf {
    const char* what;
    Walk walk;
};

const WalkHalf kWalks[] = {
    {"portable", profile::NextKeyLinesPortable},
#if defined(__SSE2__)
    {"vector", profile::NextKeyLinesVector},
#endif
    {"NextKeyLines", profile::NextKeyLines},
};

std::vector<profile::KeyLine> WalkedKeyLines(Walk walk, const std::string& body, size_t start, size_t end,
                                             size_t room) {
    profile::Text text = {body.data(), body.size()};
    std::vector<profile::KeyLine> lines, batch(room);
    size_t position = start;
    // Every step takes a line at least, so there are no more steps than bytes.
    for (size_t steps = 0; steps <= body.size(); ++steps) {
        size_t count = walk(text, end, &position, batch.data(), room);
        EXPECT_LE(count, room);
        if (count == 0) {
            EXPECT_EQ(position, end);
            return lines;
        }
        lines.insert(lines.end(), batch.begin(), batch.begin() + count);
    }
    ADD_FAILURE() << "the walk did not end";
    return lines;
}

// Held as strings, as some hold a NUL byte.
const std::string kLines[] = {
    "J_ID.1=obj1"s,
    "J_Status.12=passed"s,
    "Score="s,
    "=no name"s,
    "  key = value  "s,
    "\tkey\t=\tvalue"s,
    ";comment=not listed"s,
    ";hidden=1"s,
    ";=1"s,
    "  ;also a comment = x"s,
    "name;with=semicolon"s,
    "a=b=c"s,
    "no equals sign here"s,
    ""s,
    "   "s,
    "key=value with inner blanks"s,
    "k=\"quoted\""s,
    "nul\0name=1"s,
    "value=has\0nul"s,
    "long_key_of_about_sixty_four_bytes_0123456789012345678901234=v"s,
    "long=valuevaluevaluevaluevaluevaluevaluevaluevaluevaluevaluevalu"s,
    "longer_than_a_block=0123456789012345678901234567890123456789012345678901234567890123456789"s,
    "x=y"s,
    "\x0b\x1b=\xff\x80"s,
    "\0\0=\0"s,
    "RRRRRRRRRRRRRRRRe=[ \"80ab"s,
};
const char* const kBreaks[] = {"\r\n", "\n", "\r"};

TEST(NextKeyLines, ListsTheKeyLinesThatTheRuleLists) {
    unsigned seed = 99;
    auto next = [&seed] {
        seed = seed * 1103515245u + 12345u;
        return seed >> 16;
    };
    const size_t kLineKinds = sizeof kLines / sizeof kLines[0];
    for (int round = 0; round < 1500; ++round) {
        std::string body;
        const size_t lineCount = next() % 40;
        // Most bodies break their lines one way, as files do; some mix.
        const char* usual = kBreaks[round % 3];
        for (size_t i = 0; i < lineCount; ++i) {
            size_t kind = next() % 4 ? next() % 4 : next() % kLineKinds;  // mostly plain key lines
            body += kLines[kind];
            body += next() % 8 ? usual : kBreaks[next() % 3];
        }
        // A last line without its break, now and then.
        if (round % 5 == 0) body += "last=line";
        // Half of the bodies stand in a file, between a header and the next
        // one, as the section read walks them.
        size_t start = 0, end = body.size();
        if (round % 2) {
            body = "[S]\r\nbefore=1\r\n" + body + (round % 5 == 0 ? "\r\n" : "") + "[T]\r\nafter=2\r\n";
            const size_t before = sizeof "[S]\r\nbefore=1\r\n" - 1, after = sizeof "[T]\r\nafter=2\r\n" - 1;
            start = before;
            end = body.size() - after;
        }
        const std::vector<profile::KeyLine> expected = PlainKeyLines(body, start, end);
        for (const WalkHalf& half : kWalks)
            for (size_t room : {1, 3, 64, 128}) {
                const std::vector<profile::KeyLine> walked = WalkedKeyLines(half.walk, body, start, end, room);
                ASSERT_EQ(walked.size(), expected.size()) << half.what << ", room " << room << ", round " << round;
                for (size_t i = 0; i < expected.size(); ++i) {
                    const profile::KeyLine &got = walked[i], &want = expected[i];
                    ASSERT_TRUE(got.nameStart == want.nameStart && got.nameEnd == want.nameEnd &&
                                got.valueStart == want.valueStart && got.valueEnd == want.valueEnd)
                        << half.what << ", room " << room << ", round " << round << ", key line " << i << " of "
                        << std::string(body.data() + want.nameStart, want.valueEnd - want.nameStart);
                }
            }
    }
}

// A last line without a line break that ends where a block of 64 bytes
// ends, or just before or behind it, alone or behind other lines: no block
// holds its end, and it is still listed.
TEST(NextKeyLines, ListsALastLineWithoutABreakAtTheEndOfABlock) {
    for (const std::string& first :
         {""s, "a=1\r\n"s, ";c=2\n"s, "long_line_of_seventy_bytes=0123456789012345678901234567890123456789x\r\n"s})
        for (size_t length : {3, 62, 63, 64, 65, 127, 128, 129})
            for (bool blank : {false, true}) {
                const std::string last = "k=" + std::string(length - 2 - (blank ? 1 : 0), 'v') + (blank ? " " : "");
                const std::string body = first + std::string(64 - first.size() % 64, '\n') + last;
                const std::vector<profile::KeyLine> expected = PlainKeyLines(body, 0, body.size());
                ASSERT_FALSE(expected.empty());
                for (const WalkHalf& half : kWalks)
                    for (size_t room : {1, 128}) {
                        const std::vector<profile::KeyLine> walked =
                            WalkedKeyLines(half.walk, body, 0, body.size(), room);
                        ASSERT_EQ(walked.size(), expected.size())
                            << half.what << ", last line of " << length << " bytes";
                        EXPECT_EQ(walked.back().nameStart, expected.back().nameStart) << half.what << ", " << length;
                        EXPECT_EQ(walked.back().valueEnd, expected.back().valueEnd) << half.what << ", " << length;
                    }
            }
}

// The rule itself: a name that starts with ";" (after its blanks) is a
// comment; a ";" further on, or an empty name, is not.
TEST(IsListedKey, LeavesOutTheNamesThatStartWithASemicolon) {
    struct Case {
        const char* line;
        bool listed;
    };
    const Case kCases[] = {
        {"key=1", true}, {";key=1", false}, {"  ;key=1", false}, {"k;ey=1", true}, {"=1", true}, {";=1", false},
    };
    for (const Case& c : kCases) {
        std::string line = c.line;
        profile::Text text = {line.data(), line.size()};
        size_t position = 0;
        profile::Line parsed;
        ASSERT_TRUE(profile::ParseLine(text, &position, &parsed));
        ASSERT_EQ(parsed.kind, profile::kKeyLine) << c.line;
        EXPECT_EQ(profile::IsListedKey(text, parsed.nameStart, parsed.nameEnd), c.listed) << c.line;
    }
}

}  // namespace

// GetPrivateProfileSectionA: the key lines of one section in one call.
// Observed under Wine 8.0 and kept here so that the native layer keeps to it.
#include <gtest/gtest.h>

#include <string.h>

#include <string>
#include <vector>

#include "support/handles.h"
#include "support/test_files.h"
#include "windows_api.h"

namespace {

std::string ProfileFile(const std::string& content) {
    std::string path = test::JoinPath(test::NewTempFolder(), "section.ini");
    EXPECT_TRUE(test::WriteFileBytes(path, content));
    return path;
}

// The list as one string with "|" for each NUL, up to and with the NUL that
// ends it; the count the call returned goes to *count.
std::string ReadSection(const std::string& path, const char* section, DWORD size, DWORD* count) {
    char buffer[512];
    memset(buffer, '#', sizeof buffer);
    *count = GetPrivateProfileSectionA(section, buffer, size, path.c_str());
    std::string list;
    for (DWORD i = 0; i <= *count && i < size; ++i) list += buffer[i] ? buffer[i] : '|';
    return list;
}

std::string ReadSection(const std::string& path, const char* section) {
    DWORD count = 0;
    return ReadSection(path, section, 512, &count);
}

TEST(ProfileSection, ListsTheKeyLinesOfTheFirstSectionOfTheName) {
    struct Case {
        const char* what;
        const char* content;
        const char* section;
        const char* expected;
    } cases[] = {
        {"name and value trimmed around the equals sign", "[s]\r\n \t a \t= \t1 \t\r\nb=2\r\n", "S", "a=1|b=2||"},
        {"quotes kept", "[s]\r\nk=\"q\"\r\nj=''\r\n", "s", "k=\"q\"|j=''||"},
        {"duplicates kept in file order", "[s]\r\nk=1\r\nK=2\r\n", "s", "k=1|K=2||"},
        {"empty values kept", "[s]\r\nk=\r\nj=  \r\n", "s", "k=|j=||"},
        {"blank lines left out", "[s]\r\n\r\n  \r\nk=v\r\n", "s", "k=v||"},
        {"names starting with a semicolon left out", "[s]\r\n;c=3\r\n k;=4\r\n", "s", "k;=4||"},
        {"an equals sign in the value kept", "[s]\r\nk=a=b\r\n", "s", "k=a=b||"},
        {"a line with an empty name kept", "[s]\r\n=v\r\n", "s", "=v||"},
        {"first duplicate section only", "[s]\r\na=1\r\n[t]\r\n[S]\r\nb=2\r\n", "s", "a=1||"},
        {"header name trimmed", "  [ sp ]  \r\nx=1\r\n", "sp", "x=1||"},
        {"argument not trimmed", "[sp]\r\nx=1\r\n", " sp ", "|"},
        {"LF and CR line ends", "[s]\na=1\rb=2\n[t]\nc=3", "s", "a=1|b=2||"},
        {"empty section", "[s]\r\n[t]\r\nk=1\r\n", "s", "|"},
        {"missing section", "[s]\r\nk=1\r\n", "t", "|"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(ReadSection(ProfileFile(c.content), c.section), c.expected);
    }
}

// Windows lists a line without "=" by itself; to its key read such a line is
// a key without value that hides a later key of the same name. The native
// key read knows no such keys, so the native list leaves the line out: what
// the list says agrees with the key read of each build.
TEST(ProfileSection, ALineWithoutEqualsIsListedWhereTheKeyReadSeesIt) {
    std::string path = ProfileFile("[s]\r\nnoeq\r\nnoeq=v\r\nk=1\r\n");
    char value[16];
    GetPrivateProfileStringA("s", "noeq", "dflt", value, sizeof value, path.c_str());
    if (test::IsNativeBuild()) {
        EXPECT_EQ(ReadSection(path, "s"), "noeq=v|k=1||");
        EXPECT_STREQ(value, "v");
    } else {
        EXPECT_EQ(ReadSection(path, "s"), "noeq|noeq=v|k=1||");
        EXPECT_STREQ(value, "dflt");
    }
}

TEST(ProfileSection, CountIsTheListLengthWithoutTheLastNul) {
    std::string path = ProfileFile("[s]\r\na=1\r\nbb=22\r\n");
    DWORD count = 0;
    EXPECT_EQ(ReadSection(path, "s", 100, &count), "a=1|bb=22||");
    EXPECT_EQ(count, 10u);
    EXPECT_EQ(ReadSection(path, "t", 100, &count), "|");
    EXPECT_EQ(count, 0u);
    std::string missing = test::JoinPath(test::NewTempFolder(), "missing.ini");
    EXPECT_EQ(ReadSection(missing, "s", 100, &count), "|");
    EXPECT_EQ(count, 0u);
    EXPECT_FALSE(test::FileExists(missing)) << "a read creates nothing";
}

// Lines of every kind that a section can hold, with their entries in the
// list. The native list takes untrimmed key lines shorter than 64 bytes
// from masks of 64 bytes at a time, and every other line the general way;
// both must give what the key read sees.
struct ListedLine {
    const char* line;
    const char* entry;  // null: not listed
};

const ListedLine kListedLines[] = {
    {"a=1", "a=1"},
    {"abcdefghijklm=1", "abcdefghijklm=1"},                                    // fifteen bytes
    {"abcdefghijklmn=1", "abcdefghijklmn=1"},                                  // sixteen
    {"J_ID.00=OBJ-FRACTIONS-0000000", "J_ID.00=OBJ-FRACTIONS-0000000"},        // 29
    {"J_ID.00=OBJ-FRACTIONS-00000000", "J_ID.00=OBJ-FRACTIONS-00000000"},      // 30
    {"J_ID.00=OBJ-FRACTIONS-000000000", "J_ID.00=OBJ-FRACTIONS-000000000"},    // 31: its break is the 32nd byte
    {"J_ID.00=OBJ-FRACTIONS-0000000000", "J_ID.00=OBJ-FRACTIONS-0000000000"},  // 32: beyond the loads
    {"J_ID.00=OBJ-FRACTIONS-00000000000000000000000000000000000000000",
     "J_ID.00=OBJ-FRACTIONS-00000000000000000000000000000000000000000"},  // 63: its break is the 64th byte
    {"J_ID.00=OBJ-FRACTIONS-000000000000000000000000000000000000000000",
     "J_ID.00=OBJ-FRACTIONS-000000000000000000000000000000000000000000"},  // 64: beyond the masks
    {"J_ID.00=OBJ-FRACTIONS-0000000000000000000000000000000000000000 ",
     "J_ID.00=OBJ-FRACTIONS-0000000000000000000000000000000000000000"},  // 63, trimmed
    {"a b=c	d", "a b=c	d"},                                     // blanks inside name and value stay
    {"a b=c d ", "a b=c d"},
    {"J_ID.00=OBJ-FRACTIONS-00000000 ", "J_ID.00=OBJ-FRACTIONS-00000000"},
    {"a=                            1", "a=1"},
    {" a=1", "a=1"},
    {"a =1", "a=1"},
    {"a= 1", "a=1"},
    {"a=1 ", "a=1"},
    {"a=1\t", "a=1"},
    {"a=", "a="},
    {"a= ", "a="},
    {"=v", "=v"},
    {";c=3", nullptr},
    {"k=a=b", "k=a=b"},
    {"k=\"q\"", "k=\"q\""},
};

// The same lines inside a long section, with every kind of line end.
TEST(ProfileSection, LinesOfALongSectionAreListedAsShortOnes) {
    const char* lineEnds[] = {"\r\n", "\n", "\r"};
    const std::string filler = "filler=0123456789abcdef";
    for (const char* lineEnd : lineEnds) {
        for (const auto& line : kListedLines) {
            const char* endName = lineEnd[0] == '\n' ? "LF" : lineEnd[1] ? "CR LF" : "CR";
            SCOPED_TRACE(std::string(line.line) + " with line end " + endName);
            std::string content = std::string("[s]") + lineEnd + filler + lineEnd + line.line + lineEnd + filler +
                                  lineEnd + filler + lineEnd + "[t]" + lineEnd + "x=1" + lineEnd;
            std::string expected =
                filler + "|" + (line.entry ? std::string(line.entry) + "|" : "") + filler + "|" + filler + "||";
            EXPECT_EQ(ReadSection(ProfileFile(content), "s"), expected);
        }
    }
}

// Long sections made at random (a fixed seed, so that a failure repeats) of
// those lines, empty lines, lines without "=" and key lines of every length
// up to 70 bytes, each line with any of the three line ends: whichever way each line is taken, the
// list holds the entries of the lines in order.
TEST(ProfileSection, LongSectionsOfMixedLinesListEveryLineInOrder) {
    const char* lineEnds[] = {"\r\n", "\n", "\r"};
    unsigned seed = 20261225;
    auto next = [&seed](unsigned range) {
        seed = seed * 1103515245u + 12345u;
        return (seed >> 16) % range;
    };
    for (int round = 0; round < 60; ++round) {
        std::string content = "[s]\r\n", expected;
        // Mostly one line end, as files are, and now and then another.
        const char* usual = lineEnds[round % 3];
        for (int line = 0; line < 120; ++line) {
            const char* lineEnd = next(8) == 0 ? lineEnds[next(3)] : usual;
            unsigned kind = next(12);
            if (kind == 0) {
                // No "=": natively no key line; Windows lists the line.
                std::string text = "note " + std::to_string(line);
                content += text + lineEnd;
                if (!test::IsNativeBuild()) expected += text + "|";
            } else if (kind == 1) {
                content += lineEnd;  // an empty line
            } else if (kind < 4) {
                const ListedLine& listed = kListedLines[next(sizeof kListedLines / sizeof kListedLines[0])];
                content += std::string(listed.line) + lineEnd;
                if (listed.entry) expected += std::string(listed.entry) + "|";
            } else {
                std::string entry = "k" + std::to_string(line) + "=" + std::string(next(64), 'v');
                content += entry + lineEnd;
                expected += entry + "|";
            }
        }
        content += "[t]\r\nx=1\r\n";
        SCOPED_TRACE(content);
        std::string path = ProfileFile(content);
        std::vector<char> buffer(content.size() + 2, '#');
        DWORD count = GetPrivateProfileSectionA("s", buffer.data(), static_cast<DWORD>(buffer.size()), path.c_str());
        std::string list;
        for (DWORD i = 0; i <= count && i < buffer.size(); ++i) list += buffer[i] ? buffer[i] : '|';
        ASSERT_EQ(list, expected + "|");
    }
}

// A list that does not fit is cut, ends with two NULs, and the count is the
// size - 2: the caller's sign to read again with a larger buffer.
TEST(ProfileSection, AListThatDoesNotFitIsCutAndCountsSizeLessTwo) {
    std::string path = ProfileFile("[s]\r\na=1\r\nbb=22\r\n");
    DWORD count = 0;
    std::string cut = ReadSection(path, "s", 8, &count);
    EXPECT_EQ(count, 6u);
    EXPECT_EQ(cut.substr(0, 4), "a=1|");
    char buffer[8];
    memset(buffer, '#', sizeof buffer);
    ASSERT_EQ(GetPrivateProfileSectionA("s", buffer, 8, path.c_str()), 6u);
    EXPECT_EQ(buffer[6], '\0');
    EXPECT_EQ(buffer[7], '\0');
    // The list of 11 bytes with its closing NUL needs one byte more.
    EXPECT_EQ(ReadSection(path, "s", 11, &count), "a=1|bb=22|");
    EXPECT_EQ(count, 9u);
    EXPECT_EQ(ReadSection(path, "s", 12, &count), "a=1|bb=22||");
    EXPECT_EQ(count, 10u);
}

// Cut at every size, a list of short key lines keeps the bytes that fit.
TEST(ProfileSection, AListOfShortLinesIsCutAtEverySizeAlike) {
    std::string content = "[s]\r\n";
    for (int i = 0; i < 12; ++i)
        content += "J_ID." + std::to_string(10 + i) + "=O" + std::string(1, static_cast<char>('a' + i)) + "\r\n";
    content += "[t]\r\nx=1\r\n";
    std::string path = ProfileFile(content);
    std::string whole(512, '#');
    DWORD length = GetPrivateProfileSectionA("s", &whole[0], 512, path.c_str());
    ASSERT_EQ(length, 12u * 11u);
    for (DWORD size = 3; size < length + 2; ++size) {
        SCOPED_TRACE(size);
        std::string cut(size + 16, '#');
        ASSERT_EQ(GetPrivateProfileSectionA("s", &cut[0], size, path.c_str()), size - 2);
        EXPECT_EQ(cut.substr(0, size - 2), whole.substr(0, size - 2));
        EXPECT_EQ(cut.substr(size - 2, 2), std::string(2, '\0'));
        EXPECT_EQ(cut.substr(size), std::string(16, '#')) << "written beyond the buffer";
    }
}

TEST(ProfileSection, LongValuesComeWhole) {
    std::string value(40000, 'v');
    std::string path = ProfileFile("[s]\r\nk=" + value + "\r\nj=2\r\n");
    std::string buffer(50000, '#');
    DWORD count = GetPrivateProfileSectionA("s", &buffer[0], static_cast<DWORD>(buffer.size()), path.c_str());
    EXPECT_EQ(count, 2u + 40000u + 1u + 3u + 1u);
    EXPECT_EQ(std::string(buffer.c_str()), "k=" + value);
    EXPECT_EQ(std::string(buffer.c_str() + 40003), "j=2");
}

// A NUL byte ends a value for the key read, after the quotes came off the
// whole value. The native list gives such a value as the key read does,
// quoted again where a reader would take quotes off it, and leaves out a
// name that holds a NUL.
TEST(ProfileSection, NativeListGivesValuesWithANulByteAsTheKeyReadDoes) {
    if (!test::IsNativeBuild()) GTEST_SKIP() << "Wine reads a NUL byte in a line as it reads the file";
    const char content[] = "[s]\r\na=x\0J_ID.01=y\r\nb\0c=2\r\nk=\"q\"\0z\r\nj=\"a\0b\"\r\nd=4\r\n";
    std::string path = ProfileFile(std::string(content, sizeof content - 1));
    EXPECT_EQ(ReadSection(path, "s"), "a=x|k=\"\"q\"\"|j=a|d=4||");
    char value[16];
    GetPrivateProfileStringA("s", "k", "", value, sizeof value, path.c_str());
    EXPECT_STREQ(value, "\"q\"");
    GetPrivateProfileStringA("s", "j", "", value, sizeof value, path.c_str());
    EXPECT_STREQ(value, "a");
}

}  // namespace

// GetPrivateProfileStringA: how a value is found and what comes back.
// Observed under Wine 8.0 and kept here so that the native layer keeps to it.
#include <gtest/gtest.h>

#include <string.h>

#include <string>

#include "support/handles.h"
#include "support/test_files.h"
#include "windows_api.h"

namespace {

std::string ProfileFile(const std::string& content) {
    std::string path = test::JoinPath(test::NewTempFolder(), "read.ini");
    EXPECT_TRUE(test::WriteFileBytes(path, content));
    return path;
}

// The value as a string, with the count that the call returned checked
// against the string's length.
std::string Read(const std::string& path, const char* section, const char* key, const char* defaultValue = "dflt",
                 DWORD size = 512) {
    char buffer[70000];
    memset(buffer, '#', sizeof buffer);
    DWORD count = GetPrivateProfileStringA(section, key, defaultValue, buffer, size, path.c_str());
    EXPECT_EQ(buffer[count], '\0');
    return std::string(buffer, count);
}

TEST(ProfileRead, FindsAndTrimsValues) {
    struct Case {
        const char* what;
        const char* content;
        const char* section;
        const char* key;
        const char* expected;
    } cases[] = {
        {"section and key ignore case", "[Core]\r\nStudent_ID=42\r\n", "CORE", "student_id", "42"},
        {"blanks and tabs trimmed", "[s]\r\n \t key \t= \t value one \t\r\n", "s", "key", "value one"},
        {"blanks inside a key name kept", "[s]\r\n my key = v \r\n", "s", "my key", "v"},
        {"arguments trimmed", "[s]\r\nkey=v\r\n", " s ", " key\t", "v"},
        {"double quotes removed", "[s]\r\nk=\"quoted\"\r\n", "s", "k", "quoted"},
        {"single quotes removed", "[s]\r\nk='single'\r\n", "s", "k", "single"},
        {"blanks inside quotes kept", "[s]\r\nk= \" in side \" \r\n", "s", "k", " in side "},
        {"unmatched quotes kept", "[s]\r\nk=\"mixed'\r\n", "s", "k", "\"mixed'"},
        {"only the outer pair removed", "[s]\r\nk=\"a\"b\"\r\n", "s", "k", "a\"b"},
        {"empty quotes give empty", "[s]\r\nk=\"\"\r\n", "s", "k", ""},
        {"equals sign in the value kept", "[s]\r\nk=a=b\r\n", "s", "k", "a=b"},
        {"no comment syntax", "[s]\r\n;k=v\r\n", "s", ";k", "v"},
        {"first duplicate key wins", "[s]\r\nk=1\r\nK=2\r\n", "s", "k", "1"},
        {"first duplicate section wins", "[s]\r\na=1\r\n[S]\r\nb=2\r\n", "s", "b", "dflt"},
        {"line without equals is no key", "[s]\r\nnoeq\r\n", "s", "noeq", "dflt"},
        {"empty value is not the default", "[s]\r\nk=\r\n", "s", "k", ""},
        {"blank value is empty", "[s]\r\nk=   \r\n", "s", "k", ""},
        {"LF line ends", "[s]\nk=lf\n[t]\nk=t\n", "s", "k", "lf"},
        {"CR line ends", "[s]\rk=cr\r[t]\rk=t\r", "t", "k", "t"},
        {"mixed line ends", "[s]\r\na=1\nb=2\rc=3", "s", "c", "3"},
        {"last line without break", "[s]\r\nk=end", "s", "k", "end"},
        {"blanks around the header", "  [ sp ]  \r\nx=1\r\n", "sp", "x", "1"},
        {"header without closing bracket is no section", "[s]\r\n[open\r\ny=2\r\n", "open", "y", "dflt"},
        {"key of another section", "[a]\r\nk=1\r\n[b]\r\nj=2\r\n", "b", "k", "dflt"},
        {"missing section", "[a]\r\nk=1\r\n", "b", "k", "dflt"},
        {"missing key", "[a]\r\nk=1\r\n", "a", "j", "dflt"},
        {"empty file", "", "a", "k", "dflt"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(Read(ProfileFile(c.content), c.section, c.key), c.expected);
    }
}

// A line whose first non-blank character is "[" is a header line and ends
// the section before it, closed or not: the rule of the writer of both
// builds. Wine 8.0 reads a line without "]" as a line of the section
// before it instead, so this holds for the native layer only; the files
// the libraries write hold no such line.
TEST(ProfileRead, EveryLineStartingWithABracketEndsTheSection) {
    std::string path = ProfileFile("[s]\r\na=1\r\n[open\r\ny=2\r\n  [t]\r\nz=3\r\n");
    EXPECT_EQ(Read(path, "s", "a"), "1");
    EXPECT_EQ(Read(path, "s", "z"), "dflt") << "an indented header ends the section";
    EXPECT_EQ(Read(path, "t", "z"), "3");
    if (!test::IsNativeBuild()) GTEST_SKIP() << "Wine keeps the unclosed line in the section";
    EXPECT_EQ(Read(path, "s", "y"), "dflt") << "an unclosed header ends the section";
}

TEST(ProfileRead, DefaultIsTrimmedAtTheEndAndUnquoted) {
    std::string missing = test::JoinPath(test::NewTempFolder(), "missing.ini");
    struct Case {
        const char* defaultValue;
        const char* expected;
    } cases[] = {{"dflt", "dflt"}, {"  def  ", "  def"}, {"\"def\"", "def"}, {"", ""}, {nullptr, ""}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.defaultValue ? c.defaultValue : "NULL");
        EXPECT_EQ(Read(missing, "s", "k", c.defaultValue), c.expected);
    }
    EXPECT_FALSE(test::FileExists(missing)) << "a read creates nothing";
    EXPECT_EQ(Read(test::NewTempFolder(), "s", "k"), "dflt") << "a folder reads as a missing file";
}

TEST(ProfileRead, ResultIsCutToTheBufferSizeLessOne) {
    std::string path = ProfileFile("[s]\r\nk=value one\r\n");
    EXPECT_EQ(Read(path, "s", "k", "", 6), "value");
    EXPECT_EQ(Read(path, "s", "k", "", 1), "");
    EXPECT_EQ(Read(path, "s", "missing", "abcdef", 4), "abc");
    char untouched = '#';
    EXPECT_EQ(GetPrivateProfileStringA("s", "k", "", &untouched, 0, path.c_str()), 0u);
    EXPECT_EQ(untouched, '#');
}

TEST(ProfileRead, ValuesOfMaximumLengthReadWhole) {
    std::string value(65534, 'v');
    value[0] = 'a';
    value[65533] = 'z';
    std::string path = ProfileFile("[s]\r\nk=" + value + "\r\n[t]\r\n");
    EXPECT_EQ(Read(path, "s", "k", "", 65535), value);
}

// What is found through long lines, stray brackets and equals signs, and
// files with one kind of line break only, is what a reading line by line
// finds: the native reader jumps from one "[" or "=" to the next.
TEST(ProfileRead, FindsTheSameThroughLongLinesAndStrayBrackets) {
    const std::string longValue(700, 'v');
    struct Case {
        const char* what;
        std::string content;
        const char* section;
        const char* key;
        const char* expected;
    } cases[] = {
        {"a bracket inside a value is no header", "[s]\r\nk=[t]\r\n[t]\r\nk=t\r\n", "s", "k", "[t]"},
        {"the header after it is found", "[s]\r\nk=[t]\r\n[t]\r\nk=t\r\n", "t", "k", "t"},
        {"a name behind an earlier equals sign is no key", "[s]\r\nx=k=1\r\na=b k=2\r\nk=3\r\n", "s", "k", "3"},
        {"long lines with CR line ends", "[s]\rx=" + longValue + "\r k = cr \r[t]\rk=t\r", "s", "k", "cr"},
        {"long lines with LF line ends", "[s]\nx=" + longValue + "\n[t]\n" + longValue + "\nk=lf\n", "t", "k", "lf"},
        {"a key of the next section is not taken", "[s]\r\nx=" + longValue + "\r\n[t]\r\nk=t\r\n", "s", "k", "dflt"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(Read(ProfileFile(c.content), c.section, c.key), c.expected);
    }
}

TEST(ProfileRead, BareNameMeansTheWindowsDirectory) {
    std::string path = test::JoinPath(test::WindowsDirectory(), "PLATFORMREAD.INI");
    ASSERT_TRUE(test::WriteFileBytes(path, "[s]\r\nk=in windir\r\n"));
    EXPECT_EQ(Read("PLATFORMREAD.INI", "s", "k"), "in windir");
    test::RemoveFile(path);
}

// A list of names separated by NULs and ended by two, as one string with
// "|" for each NUL.
std::string ReadList(const std::string& path, const char* section, DWORD size, DWORD* count) {
    char buffer[512];
    memset(buffer, '#', sizeof buffer);
    *count = GetPrivateProfileStringA(section, nullptr, "", buffer, size, path.c_str());
    std::string list;
    for (DWORD i = 0; i <= *count && i < size; ++i) list += buffer[i] ? buffer[i] : '|';
    return list;
}

TEST(ProfileRead, NullKeyListsKeysAndNullSectionListsSections) {
    std::string path = ProfileFile("[s]\r\na=1\r\n b = 2\r\nnoeq\r\n;c=3\r\n[t]\r\nz=9\r\n");
    DWORD count = 0;
    EXPECT_EQ(ReadList(path, "S", 100, &count), "a|b||");
    EXPECT_EQ(count, 4u);
    EXPECT_EQ(ReadList(path, nullptr, 100, &count), "s|t||");
    EXPECT_EQ(count, 4u);
    // A list that does not fit is cut and the count is the size - 2.
    EXPECT_EQ(ReadList(path, "s", 4, &count).substr(0, 2), "a|");
    EXPECT_EQ(count, 2u);
}

}  // namespace

namespace {

std::string Utf16(const std::string& ascii, bool bigEndian) {
    std::string out = bigEndian ? "\xFE\xFF" : "\xFF\xFE";
    for (unsigned char c : ascii) {
        // The test texts hold ASCII and Latin-1 bytes, one code unit each.
        out += bigEndian ? std::string(1, '\0') + static_cast<char>(c) : std::string(1, static_cast<char>(c)) + '\0';
    }
    return out;
}

}  // namespace

// A file that begins with a byte-order mark is decoded and each character
// given as its byte of the ANSI code page, as Wine 8.0 reads it; a mark
// that is not whole, or a second one, is text and hides the header after it.
TEST(ProfileRead, AByteOrderMarkIsReadAsWindowsReadsIt) {
    const std::string plain = "[Core]\r\nStudent_ID=S1\r\nStudent_Name=Zo\xEB\r\n[Core_Lesson]\r\nx\r\n[B]\r\nk=v\r\n";
    const std::string utf8 =
        "[Core]\r\nStudent_ID=S1\r\nStudent_Name=Zo\xC3\xAB\r\n[Core_Lesson]\r\nx\r\n[B]\r\nk=v\r\n";
    struct Case {
        const char* what;
        std::string content;
        const char* id;
        const char* other;  // [B] k
        const char* keys;   // the key lines of [Core], "|" for each NUL
    } cases[] = {
        {"UTF-8", "\xEF\xBB\xBF" + utf8, "S1", "v", "Student_ID=S1|Student_Name=Zo\xEB|"},
        {"UTF-16 LE", Utf16(plain, false), "S1", "v", "Student_ID=S1|Student_Name=Zo\xEB|"},
        {"UTF-16 BE", Utf16(plain, true), "S1", "v", "Student_ID=S1|Student_Name=Zo\xEB|"},
        {"blanks before the header", "\xEF\xBB\xBF  [Core]\r\nStudent_ID=S1\r\n", "S1", "dflt", "Student_ID=S1|"},
        {"a key before the first header", "\xEF\xBB\xBFStudent_ID=S0\r\n[Core]\r\nStudent_ID=S1\r\n", "S1", "dflt",
         "Student_ID=S1|"},
        {"two marks", "\xEF\xBB\xBF\xEF\xBB\xBF[Core]\r\nStudent_ID=S1\r\n", "dflt", "dflt", ""},
        {"half a mark", "\xEF\xBB[Core]\r\nStudent_ID=S1\r\n", "dflt", "dflt", ""},
        // Characters that cp1252 has, lacks, or cannot be decoded.
        {"characters of UTF-8",
         "\xEF\xBB\xBF[Core]\r\nStudent_ID=\xE4\xB8\xAD|\xE2\x82\xAC|\xC3(|\xF0\x9F\x98\x80|\xC2\x81|\xC2\x80|"
         "\xEF\xBB\xBF|\xC3\r\n",
         "?|\x80|?(|??|\x81|?|?|?", "dflt", "Student_ID=?|\x80|?(|??|\x81|?|?|?|"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string path = ProfileFile(c.content);
        EXPECT_EQ(Read(path, "Core", "Student_ID"), c.id);
        EXPECT_EQ(Read(path, "B", "k"), c.other);
        char list[4096];
        DWORD count = GetPrivateProfileSectionA("Core", list, sizeof list, path.c_str());
        std::string keys(list, count);
        for (char& byte : keys)
            if (!byte) byte = '|';
        EXPECT_EQ(keys, c.keys);
    }
}

// The C-library services of the libraries: formatting, number reading, and
// whole-file and text-file writing.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>

#include "platform/runtime/byte_buffer.h"
#include "platform/runtime/file_facts.h"
#include "handle_guards.h"
#include "platform/runtime/file_sharing.h"
#include "platform/runtime/line_breaks.h"
#include "runtime.h"
#include "runtime_files.h"
#include "file_call_fault.h"
#include "trace.h"
#include "support/test_files.h"

namespace {

template <typename... Arguments>
std::string Format(const char* format, Arguments... arguments) {
    char buffer[256];
    size_t length = FormatText(buffer, sizeof buffer, format, arguments...);
    EXPECT_EQ(length, strlen(buffer));
    return buffer;
}

TEST(FormatText, FormatsAsTheCLibraryDoes) {
    EXPECT_EQ(Format("%02ld:%02ld:%02ld", 1L, 2L, 3L), "01:02:03");
    EXPECT_EQ(Format("%02ld:%02ld:%02ld", -1L, -1L, -1L), "-1:-1:-1");
    EXPECT_EQ(Format("%02ld", -59L), "-59");
    EXPECT_EQ(Format("%02ld", 596523L), "596523");
    EXPECT_EQ(Format("%ld", -2147483647L - 1), "-2147483648");
    EXPECT_EQ(Format("J_ID.%02hd", 1), "J_ID.01");
    EXPECT_EQ(Format("J_ID.%02hd", 123), "J_ID.123");
    EXPECT_EQ(Format("J_ID.%02hd", -1), "J_ID.-1");
    EXPECT_EQ(Format("J_ID.%02hd", 65537), "J_ID.01");
    EXPECT_EQ(Format("J_ID.%02hd", 32768), "J_ID.-32768");
    EXPECT_EQ(Format("<%ld>%s<e.%ld>", 4L, "", 4L), "<4><e.4>");
    EXPECT_EQ(Format("[%.3s]%s", "abcdef", "\r\n"), "[abc]\r\n");
    EXPECT_EQ(Format("%5d|%-5d|%05d", 42, 42, -42), "   42|42   |-0042");
    EXPECT_EQ(Format("%u %lu %c %%", 7u, 4294967295UL, 'x'), "7 4294967295 x %");
}

TEST(FormatText, NeverWritesPastTheBufferAndGivesTheFullLength) {
    char buffer[8];
    memset(buffer, 'z', sizeof buffer);
    EXPECT_EQ(FormatText(buffer, 5, "%s-%ld", "abcdef", 12L), 9u);
    EXPECT_STREQ(buffer, "abcd");
    EXPECT_EQ(buffer[5], 'z');
    EXPECT_EQ(FormatText(nullptr, 0, "%d", 123), 3u);
}

TEST(ParseDecimalLong, ReadsAsAtolAndWrapsInsteadOfOverflowing) {
    struct Case {
        const char* text;
        LONG value;
    } cases[] = {{"42", 42},   {"  -7x", -7}, {"+5", 5},         {"", 0},           {"abc", 0},
                 {"- 5", 0},   {"\t\n 9", 9}, {"4294967296", 0}, {"4294967297", 1}, {"2147483648", -2147483647 - 1},
                 {"00012", 12}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(ParseDecimalLong(c.text), c.value);
    }
    EXPECT_EQ(ParseDecimalLong(nullptr), 0);
}

TEST(TextCompare, IgnoresAsciiCaseOnly) {
    EXPECT_TRUE(TextEqualNoCase("Output_file", "OUTPUT_FILE"));
    EXPECT_FALSE(TextEqualNoCase("Output_file", "Output_files"));
    EXPECT_FALSE(TextEqualNoCase("\xE9", "\xC9"));
    EXPECT_TRUE(TextEqualNoCaseN("Core_Lesson]", "core_lesson", 11));
    EXPECT_FALSE(TextEqualNoCaseN("Core", "core_lesson", 11));
}

// The counted compare passes over equal words first and compares the rest
// from its end: a difference in any position, inside or behind the skipped
// words, must still be seen, and a NUL is a byte like any other.
TEST(TextCompare, CountedCompareSeesEveryPositionAndNulBytes) {
    struct Case {
        std::string a, b;
        bool equal;
    } cases[] = {
        {"", "", true},
        {"field1", "FIELD1", true},
        {"field1", "field2", false},
        {"Student_Response_17", "STUDENT_RESPONSE_17", true},
        {"Student_Response_17", "Student_Response_18", false},
        {"Student_Response_17", "Student_Besponse_17", false},
        {"abcdefgh", "abcdefgH", true},
        {"abcdefgh", "abcdefgi", false},
        {"@[`{", "`{@[", false},  // neighbours of the letters are no letters
        {"\xE9t\xE9", "\xC9T\xC9", false},
        {std::string("ab\0cd", 5), std::string("AB\0CD", 5), true},
        {std::string("ab\0cd", 5), std::string("ab\0ce", 5), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.a + " / " + c.b);
        ASSERT_EQ(c.a.size(), c.b.size());
        EXPECT_EQ(BytesEqualNoCase(c.a.data(), c.b.data(), c.a.size()), c.equal);
        EXPECT_EQ(BytesEqualNoCase(c.b.data(), c.a.data(), c.a.size()), c.equal);
    }
}

TEST(JoinHighLow, PutsTheHighHalfAboveTheLowOne) {
    EXPECT_EQ(JoinHighLow(0, 0xFFFFFFFFu), 0xFFFFFFFFull);
    EXPECT_EQ(JoinHighLow(1, 0), 0x100000000ull);
    EXPECT_EQ(JoinHighLow(0xFFFFFFFFu, 0xFFFFFFFFu), ~0ull);
    EXPECT_EQ(JoinHighLow(0x01D2C3B4u, 0x5A6B7C8Du), 0x01D2C3B45A6B7C8Dull);
}

TEST(TraceQuoted, QuotesEscapesControlBytesAndCutsLongTexts) {
    const std::string sixty(60, 'x');
    const struct {
        const char* text;
        std::string shown;
    } cases[] = {
        {"S1001", "\"S1001\""},
        {"", "\"\""},
        {"a\rb\nc\td", "\"a\\rb\\nc\\td\""},
        {"\x01\x7f\xe9", "\"\\x01\\x7F\xe9\""},
        {"C:\\windows\\PARAM.CMI", "\"C:\\windows\\PARAM.CMI\""},
    };
    char buffer[kTraceQuotedSize];
    for (const auto& c : cases) EXPECT_EQ(TraceQuoted(c.text, buffer), c.shown) << c.text;
    EXPECT_STREQ(TraceQuoted(nullptr, buffer), "null");
    EXPECT_EQ(TraceQuoted(sixty.c_str(), buffer), "\"" + sixty + "\"");
    EXPECT_EQ(TraceQuoted((sixty + "y").c_str(), buffer), "\"" + sixty + "...\"");
    // An escape that starts below the limit goes whole, and then the cut.
    const std::string control = std::string(59, 'x') + "\x01" + "tail";
    EXPECT_EQ(TraceQuoted(control.c_str(), buffer), "\"" + std::string(59, 'x') + "\\x01...\"");
}

TEST(MaskConnectionText, HidesEveryPasswordValueAndNothingElse) {
    const struct {
        const char* text;
        const char* masked;
    } cases[] = {
        {"lessondemo", "lessondemo"},
        {"DSN=demo;PWD=hunter2;UID=sa", "DSN=demo;PWD=***;UID=sa"},
        {"pwd=hunter2", "pwd=***"},
        {"UID=sa; Password = hunter2", "UID=sa; Password =***"},
        {"PWD={hun;ter}}2};DSN=demo", "PWD=***;DSN=demo"},
        {"PWD=a;PASSWORD=b;", "PWD=***;PASSWORD=***;"},
        {"DSN=PWD=x;MYPWD=y", "DSN=PWD=x;MYPWD=y"},
        {"PWD=", "PWD=***"},
    };
    char out[128];
    for (const auto& c : cases) {
        MaskConnectionText(c.text, out, sizeof out);
        EXPECT_STREQ(out, c.masked) << c.text;
    }
    // Cut to the buffer, never past it, and the password still hidden.
    const std::string longText = "DSN=" + std::string(20, 'd') + ";PWD=" + std::string(200, 's');
    MaskConnectionText(longText.c_str(), out, 32);
    EXPECT_EQ(std::string(out), "DSN=" + std::string(20, 'd') + ";PWD=**");
}

TEST(MemoryFindByte, FindsTheFirstMatchWithinTheCountOnly) {
    const char bytes[] = "ab[c\0[d";
    EXPECT_EQ(MemoryFindByte(bytes, '[', 7), bytes + 2);
    EXPECT_EQ(MemoryFindByte(bytes, '\0', 7), bytes + 4);
    EXPECT_EQ(MemoryFindByte(bytes + 3, '[', 4), bytes + 5);  // a NUL does not end the search
    EXPECT_EQ(MemoryFindByte(bytes, '[', 2), nullptr);
    EXPECT_EQ(MemoryFindByte(bytes, 'a', 0), nullptr);
    EXPECT_EQ(MemoryFindByte(bytes, '\xE9', 7), nullptr);
}

// Every byte that equals the one looked for, and no other: also the bytes
// next to it in value, those with the high bit set, and a match right above
// a NUL (where the short test for a zero byte gives a false match).
TEST(BytesEqualTo, MarksExactlyTheMatchingBytesOfTheWord) {
    const char looked[] = {'\r', '\0', '"', '\x80', '\xFF'};
    for (char c : looked) {
        const char neighbours[] = {static_cast<char>(c - 1),
                                   static_cast<char>(c + 1),
                                   static_cast<char>(c ^ 0x80),
                                   static_cast<char>(c ^ 1),
                                   '\0',
                                   '\x01'};
        for (unsigned pattern = 0; pattern < 256; ++pattern)
            for (char other : neighbours) {
                if (other == c) continue;
                char word[8];
                for (int i = 0; i < 8; ++i) word[i] = pattern & (1u << i) ? c : other;
                unsigned long long expected = 0;
                for (int i = 0; i < 8; ++i)
                    if (word[i] == c) expected |= 0x80ULL << (8 * i);
                ASSERT_EQ(BytesEqualTo(word, c), expected)
                    << "byte " << int(static_cast<unsigned char>(c)) << ", other "
                    << int(static_cast<unsigned char>(other)) << ", pattern " << pattern;
            }
    }
}

// The first byte equal to the one looked for, or none: at every place and
// length around the words looked at without a call (8, 32 bytes) and past
// them, with bytes that differ from it in one bit and the byte just below.
TEST(MemoryFindByte, FindsTheFirstMatchAsAPlainLoopDoes) {
    for (char wanted : {'=', '\0', '\n', '\x80'}) {
        const char others[] = {static_cast<char>(wanted ^ 1), static_cast<char>(wanted ^ 0x80),
                               static_cast<char>(wanted - 1), 'a'};
        for (size_t length = 0; length <= 80; ++length)
            for (size_t at = 0; at <= length; ++at) {
                std::string text(length + 8, wanted);  // a match just past the end is not seen
                for (size_t i = 0; i < length; ++i) text[i] = others[i % sizeof others];
                if (at < length) text[at] = wanted;
                const char* found = MemoryFindByte(text.data(), wanted, length);
                ASSERT_EQ(found, at < length ? text.data() + at : nullptr)
                    << "byte " << int(wanted) << ", length " << length << ", at " << at;
            }
    }
}

// The first CR or LF at or after the start, or the end: on short lines and
// on lines longer than one window of the search, with other control bytes
// and bytes that differ from CR or LF in one bit (tab, VT, FF, NUL, 0x0E,
// 0x8D, 0x8A), and with texts of only one kind of break.
TEST(TextLineEnd, FindsTheFirstLineBreakAsAPlainLoopDoes) {
    const char alphabet[] = {'a', '\t', '\v', '\f', '\0', '\x0E', '\x8D', '\x8A', 'z', ' '};
    unsigned seed = 12345;
    auto next = [&seed] {
        seed = seed * 1103515245u + 12345u;
        return seed >> 16;
    };
    for (int round = 0; round < 3000; ++round) {
        size_t length = next() % (round < 2000 ? 160 : 700);
        std::string text(length, 'a');
        for (char& c : text)
            if (next() % 100 < 20) c = alphabet[next() % sizeof alphabet];
        // None to three line breaks anywhere, so that long lines come too.
        for (int breaks = round % 4; breaks > 0 && length > 0; --breaks)
            text[next() % length] = next() % 2 ? '\r' : '\n';
        size_t begin = length ? next() % (length + 1) : 0;
        size_t expected = begin;
        while (expected < length && text[expected] != '\r' && text[expected] != '\n') ++expected;
        ASSERT_EQ(TextLineEnd(text.data(), begin, length), expected) << "round " << round;
    }
}

// The end of a key line's name: the first CR, LF or "=" at or after the
// start, or the end, at every place around the words looked at, with the
// bytes next to "=" in value or in one bit.
TEST(TextLineEndOrEquals, FindsTheFirstBreakOrEqualsSignAsAPlainLoopDoes) {
    const char alphabet[] = {'a', '<', '>', '\x3C', '\xBD', '\x1D', '\t', '\0', '\x0E', '\x8D', '\x8A'};
    unsigned seed = 54321;
    auto next = [&seed] {
        seed = seed * 1103515245u + 12345u;
        return seed >> 16;
    };
    for (int round = 0; round < 3000; ++round) {
        size_t length = next() % 90;
        std::string text(length, 'k');
        for (char& c : text)
            if (next() % 100 < 25) c = alphabet[next() % sizeof alphabet];
        for (int found = round % 4; found > 0 && length > 0; --found) text[next() % length] = "=\r\n"[next() % 3];
        size_t begin = length ? next() % (length + 1) : 0;
        size_t expected = begin;
        while (expected < length && text[expected] != '\r' && text[expected] != '\n' && text[expected] != '=')
            ++expected;
        ASSERT_EQ(TextLineEndOrEquals(text.data(), begin, length), expected) << "round " << round;
    }
}

// The start of the next line: behind one CR LF, one CR or one LF, never
// behind two breaks, and the end where the text ends.
TEST(NextLineStart, StepsOverOneLineBreak) {
    struct Case {
        const char* text;
        size_t end;
        size_t next;
    };
    const Case kCases[] = {
        {"a\r\nb", 1, 3}, {"a\rb", 1, 2},   {"a\nb", 1, 2},   {"a\r", 1, 2},    {"a\r\n", 1, 3},
        {"a\n\rb", 1, 2}, {"a\r\rb", 1, 2}, {"a\n\nb", 1, 2}, {"\r\r\n", 0, 1}, {"a", 1, 1},
    };
    for (const Case& c : kCases)
        EXPECT_EQ(NextLineStart(c.text, c.end, strlen(c.text)), c.next)
            << "break at " << c.end << " of " << testing::PrintToString(c.text);
}

// The bytes come back as they were added, across the move from the
// buffer's own storage into a block and every growth of the block, whether
// they are added whole or written into reserved room.
TEST(ByteBuffer, KeepsEveryByteAsItGrowsFromItsStorageIntoABlock) {
    InlineBuffer<16> buffer;
    std::string expected;
    for (size_t piece = 1; expected.size() < 100000; piece = piece * 3 % 1001 + 1) {
        std::string bytes(piece, static_cast<char>('a' + piece % 26));
        bytes[0] = '\0';
        if (piece % 2) {
            buffer.Add(bytes.data(), bytes.size());
        } else {
            ASSERT_TRUE(buffer.Reserve(bytes.size()));
            memcpy(buffer.End(), bytes.data(), bytes.size());
            buffer.Grow(bytes.size());
        }
        expected += bytes;
        ASSERT_FALSE(buffer.Failed());
        ASSERT_EQ(buffer.Size(), expected.size());
        ASSERT_EQ(reinterpret_cast<uintptr_t>(buffer.Data()) % 8, 0u);
    }
    EXPECT_EQ(std::string(buffer.Data(), buffer.Size()), expected);
}

// A size that no buffer can have fails, in the storage and in a block
// alike, and leaves what was held; nothing is added after it.
TEST(ByteBuffer, ARoomThatCannotBeHadFailsForGoodAndKeepsTheBytes) {
    for (size_t held : {size_t(3), size_t(5000)}) {
        SCOPED_TRACE(held);
        InlineBuffer<8> buffer;
        std::string expected(held, 'x');
        buffer.Add(expected.data(), expected.size());
        EXPECT_FALSE(buffer.Reserve(~size_t(0) - 2));
        EXPECT_TRUE(buffer.Failed());
        buffer.Add('y');
        EXPECT_FALSE(buffer.Reserve(1));
        EXPECT_EQ(std::string(buffer.Data(), buffer.Size()), expected);
    }
}

class RuntimeFiles : public ::testing::Test {
  protected:
    std::string folder = test::NewTempFolder();
    std::string path = test::JoinPath(folder, "file.txt");
};

TEST_F(RuntimeFiles, ReplaceContentSwapsInTheWholeFileAndLeavesNoTemporaryFile) {
    ASSERT_TRUE(test::WriteFileBytes(path, "old content"));
    std::string content("new\0content", 11);
    EXPECT_TRUE(FileReplaceContent(path.c_str(), content.data(), content.size()));
    EXPECT_EQ(test::ReadFileBytes(path), content);
    EXPECT_EQ(test::ListFolder(folder), "file.txt file.txt.lck");
}

TEST_F(RuntimeFiles, ReplaceContentFailsCleanlyOnADirectoryOrMissingFolder) {
    std::string sub = test::JoinPath(folder, "sub");
    ASSERT_TRUE(test::WriteFileBytes(test::JoinPath(folder, "keep"), "k"));
    EXPECT_FALSE(FileReplaceContent(test::JoinPath(test::JoinPath(folder, "none"), "x").c_str(), "a", 1));
    EXPECT_FALSE(FileReplaceContent(folder.c_str(), "a", 1));
    EXPECT_FALSE(FileReplaceContent("", "a", 1));
    EXPECT_EQ(test::ListFolder(folder), "keep");
}

TEST_F(RuntimeFiles, ReadWholeGivesTheBytesAndANul) {
    std::string content("a\0b\r\n", 5);
    ASSERT_TRUE(test::WriteFileBytes(path, content));
    size_t size = 0;
    HGLOBAL block = FileReadWhole(path.c_str(), &size);
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(size, 5u);
    const char* bytes = static_cast<const char*>(GlobalLock(block));
    EXPECT_EQ(std::string(bytes, size), content);
    EXPECT_EQ(bytes[size], 0);
    GlobalUnlock(block);
    GlobalFree(block);
    EXPECT_EQ(FileReadWhole(test::JoinPath(folder, "missing").c_str(), &size), nullptr);
    EXPECT_EQ(FileReadWhole(folder.c_str(), &size), nullptr);
    unsigned long long status = 0;
    EXPECT_TRUE(FileStatus(path.c_str(), &status));
    EXPECT_EQ(status, 5u);
    EXPECT_FALSE(FileStatus(folder.c_str(), &status));
}

// The whole file whatever its size: one that ends within the first read,
// one that fills it exactly, one just past it and a long one.
TEST_F(RuntimeFiles, ReadWholeGivesEveryByteOfFilesOfAnySize) {
    for (size_t length : {0u, 1u, 4095u, 4096u, 4097u, 8192u, 100000u}) {
        SCOPED_TRACE(length);
        std::string content(length, '\0');
        for (size_t i = 0; i < length; ++i) content[i] = static_cast<char>('a' + i * 7 % 26);
        ASSERT_TRUE(test::WriteFileBytes(path, content));
        size_t size = 1;
        HGLOBAL block = FileReadWhole(path.c_str(), &size);
        ASSERT_NE(block, nullptr);
        EXPECT_EQ(size, length);
        EXPECT_GE(GlobalSize(block), length + 1);
        const char* bytes = static_cast<const char*>(GlobalLock(block));
        EXPECT_EQ(std::string(bytes, size), content);
        EXPECT_EQ(bytes[size], 0);
        GlobalUnlock(block);
        GlobalFree(block);
    }
}

// A file that another writer appends to while it is read gives no content
// rather than a cut one: the append comes after its size was asked, before
// the read of the rest or before the probe behind the end.
std::string growingPath;
int readsBeforeAppend = 0;
bool AppendBeforeRead(FileCall call) {
    if (call != kFileCallRead || --readsBeforeAppend != 0) return false;
    HANDLE file = CreateFileA(growingPath.c_str(), FILE_APPEND_DATA, runtime::kShareAll, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    DWORD written = 0;
    WriteFile(file, "appended\r\n", 10, &written, nullptr);
    CloseHandle(file);
    return false;
}

TEST_F(RuntimeFiles, ReadWholeGivesNothingForAFileThatGrowsWhileItIsRead) {
    growingPath = path;
    for (int read : {2, 3}) {
        SCOPED_TRACE(read);
        ASSERT_TRUE(test::WriteFileBytes(path, std::string(10000, 'x')));
        readsBeforeAppend = read;
        FileCallFault = AppendBeforeRead;
        size_t size = 1;
        HGLOBAL block = FileReadWhole(path.c_str(), &size);
        FileCallFault = nullptr;
        EXPECT_EQ(block, nullptr);
        EXPECT_EQ(size, 0u);
        GlobalFree(block);
    }
}

// The facts of an open file are the ones the by-name and by-handle calls
// give, and a read-only file opened for writing is told on both builds: the
// open itself is refused natively, and under Wine as root it is granted and
// the query says so.
TEST_F(RuntimeFiles, OpenFileFactsMatchTheFileAndTellAReadOnlyOne) {
    ASSERT_TRUE(test::WriteFileBytes(path, "twelve bytes"));
    HANDLE file = CreateFileA(path.c_str(), GENERIC_READ | FILE_APPEND_DATA, runtime::kShareAll, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    runtime::OpenFileFacts facts;
    ASSERT_TRUE(runtime::QueryOpenFile(file, &facts));
    FILETIME written;
    ASSERT_TRUE(GetFileTime(file, nullptr, nullptr, &written));
    EXPECT_EQ(facts.size, 12u);
    EXPECT_EQ(facts.attributes & (FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_DIRECTORY), 0u);
    EXPECT_EQ(facts.written.dwLowDateTime, written.dwLowDateTime);
    EXPECT_EQ(facts.written.dwHighDateTime, written.dwHighDateTime);
    EXPECT_FALSE(runtime::OpenedOnReadOnlyFile(file));
    CloseHandle(file);

    namespace fs = std::filesystem;
    fs::permissions(path, fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                    fs::perm_options::remove);
    file = CreateFileA(path.c_str(), GENERIC_READ, runtime::kShareAll, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL,
                       nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    ASSERT_TRUE(runtime::QueryOpenFile(file, &facts));
    EXPECT_NE(facts.attributes & FILE_ATTRIBUTE_READONLY, 0u);
    CloseHandle(file);
    file = CreateFileA(path.c_str(), GENERIC_READ | FILE_APPEND_DATA, runtime::kShareAll, nullptr, OPEN_EXISTING,
                       FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file != INVALID_HANDLE_VALUE) {
        EXPECT_TRUE(runtime::OpenedOnReadOnlyFile(file));
        CloseHandle(file);
    }
    fs::permissions(path, fs::perms::owner_write, fs::perm_options::add);
}

}  // namespace

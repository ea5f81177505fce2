// The INI layer: key reads, section bodies read as free text, and sections
// rewritten byte for byte.
#include <gtest/gtest.h>

#include <string>

#include "cmi/ini.h"
#include "support/handles.h"
#include "support/test_files.h"

namespace {

// A count of zero or less gives the empty string, which the temporary-file test uses for its first
// round.
std::string Repeat(const std::string& text, int times) {
    std::string out;
    for (int i = 0; i < times; ++i) out += text;
    return out;
}

// The fixture object is new for each test, so tests share no files. The folder must be declared
// before the path, because members are initialised in that order and the path is joined from the
// folder. Nothing exists at the path until a test or one of the helpers writes it.
class IniTest : public ::testing::Test {
  protected:
    std::string folder = test::NewTempFolder();
    std::string path = test::JoinPath(folder, "out.cmi");

    // Writes the whole file anew before reading, so nothing of an earlier table row can leak into
    // the next one. The body comes back with CR as its line break.
    std::string Read(const std::string& content, const char* section) {
        EXPECT_TRUE(test::WriteFileBytes(path, content));
        return test::TakeString(ReadSectionText(path.c_str(), section));
    }
    // Gives the raw bytes of the file after the rewrite, not what ReadSectionText makes of them,
    // so line ends, markers and NUL bytes are all compared.
    std::string Replace(const std::string& content, const char* section, const char* text) {
        EXPECT_TRUE(test::WriteFileBytes(path, content));
        ReplaceSectionText(path.c_str(), section, text);
        return test::ReadFileBytes(path);
    }
};

TEST_F(IniTest, GetProfileTextGivesTheValueOrTheEmptyStringShrunkToFit) {
    ASSERT_TRUE(test::WriteFileBytes(path, "[Core]\r\nStudent_ID=S-42\r\n"));
    // The file spells these names "Core" and "Student_ID", so this also requires a lookup that
    // ignores case.
    HGLOBAL value = GetProfileText(path.c_str(), "core", "student_id");
    ASSERT_NE(value, nullptr);
    // Four characters of "S-42" and the closing NUL make 5. The size is taken before the block is
    // handed to TakeString.
    EXPECT_EQ(GlobalSize(value), 5u);
    EXPECT_EQ(test::TakeString(value), "S-42");
    // A missing key, a missing section and a missing file all read as the empty string, so callers
    // cannot tell them from an empty value.
    EXPECT_EQ(test::TakeString(GetProfileText(path.c_str(), "Core", "Missing")), "");
    EXPECT_EQ(test::TakeString(GetProfileText(path.c_str(), "Nowhere", "Student_ID")), "");
    EXPECT_EQ(test::TakeString(GetProfileText(test::JoinPath(folder, "none.cmi").c_str(), "Core", "x")), "");
}

TEST_F(IniTest, GetProfileTextReadsLongValuesWhole) {
    // Ten characters 6000 times make 60000, still under the 65534 at which a value is cut.
    std::string value = Repeat("0123456789", 6000);
    ASSERT_TRUE(test::WriteFileBytes(path, "[Core_Lesson]\r\nData=" + value + "\r\n"));
    EXPECT_EQ(test::TakeString(GetProfileText(path.c_str(), "Core_Lesson", "Data")), value);
}

// Short values are read into a small buffer first and long ones again whole:
// lengths on either side of that buffer, and of the longest value (65534
// characters, the rest cut), come back exactly, in a block of their size.
TEST_F(IniTest, GetProfileTextGivesValuesOfEveryLengthUpToTheLongest) {
    for (size_t length : {0, 1, 255, 509, 510, 511, 512, 513, 4096, 65533, 65534, 65535, 70000}) {
        SCOPED_TRACE(length);
        std::string value;
        // The letters repeat every 23 places, which divides no power of two. A read that lost or
        // repeated 512 bytes would be off by 6 letters (512 = 22 * 23 + 6) and fail, where a run
        // of one letter would show only a wrong length.
        for (size_t i = 0; i < length; ++i) value += static_cast<char>('a' + i % 23);
        ASSERT_TRUE(test::WriteFileBytes(path, "[Core]\r\nLong=" + value + "\r\nAfter=x\r\n"));
        HGLOBAL read = GetProfileText(path.c_str(), "Core", "Long");
        ASSERT_NE(read, nullptr);
        // Lengths 65535 and 70000 both come back as 65534 characters, in a block of 65535 bytes
        // with the NUL.
        size_t expected = length < 65534 ? length : 65534;
        EXPECT_EQ(GlobalSize(read), expected + 1);
        EXPECT_EQ(test::TakeString(read), value.substr(0, expected));
    }
}

// One row: a label for the failure trace, the whole file, the section asked for, and the body
// expected with CR between lines and none after the last.
struct SectionRead {
    const char* name;
    std::string file;
    const char* section;
    std::string body;
};

TEST_F(IniTest, ReadSectionTextGivesTheBodyInHostLineBreaks) {
    // The body runs from the line after the header to the next line whose first character after
    // blanks is "[". CR LF, LF and CR each become one CR, and blank lines at both edges go. A
    // marker comes off only where the escape would have put one: "\\[x" gives "\[x", but "\x"
    // stays. A lone "\" stands for an empty line at an edge, so there it gives "", while between
    // other lines it stays "\".
    const SectionRead cases[] = {
        {"followed by another section", "[A]\r\none\r\ntwo\r\n[B]\r\nx\r\n", "A", "one\rtwo"},
        {"last section ending with CR LF", "[A]\r\none\r\ntwo\r\n", "A", "one\rtwo"},
        {"last line without a line break", "[A]\r\none", "A", "one"},
        {"header in another case", "[core_lesson]\r\ndata\r\n[X]\r\n", "Core_Lesson", "data"},
        {"text after the bracket", "[Core_Lesson] ; note\r\ndata\r\n[X]\r\n", "Core_Lesson", "data"},
        {"longer name is another section", "[Core_Lessons]\r\nno\r\n", "Core_Lesson", ""},
        {"blanks around the name and before the bracket", " [ Core_Lesson\t]\r\nyes\r\n", "Core_Lesson", "yes"},
        {"a later \"]\" makes another name", "[Core_Lesson] x]\r\nno\r\n", "Core_Lesson", ""},
        {"empty line inside", "[A]\r\none\r\n\r\ntwo\r\n[B]\r\n", "A", "one\r\rtwo"},
        {"empty line before the next header", "[A]\r\none\r\n\r\n[B]\r\n", "A", "one"},
        {"blank lines around the body are layout", "[A]\r\n\r\n \t\r\none\r\n\r\ntwo\r\n\t\r\n\r\n[B]\r\n", "A",
         "one\r\rtwo"},
        {"so they are at the end of the file, LF only", "[A]\n\none\n \n\n", "A", "one"},
        {"a body of blank lines is empty", "[A]\r\n  \r\n\r\n[B]\r\n", "A", ""},
        {"section absent", "[B]\r\nx\r\n", "A", ""},
        {"empty section", "[A]\r\n[B]\r\nx\r\n", "A", ""},
        {"LF line ends", "[A]\none\ntwo\n[B]\n", "A", "one\rtwo"},
        {"CR line ends", "[A]\rone\rtwo\r[B]\r", "A", "one\rtwo"},
        {"a line that starts with a bracket ends the body", "[A]\r\none\r\n[not a header\r\n", "A", "one"},
        {"so does one with blanks before the bracket", "[A]\r\none\r\n \t[B]\r\nx\r\n", "A", "one"},
        {"escaped lines lose one marker", "[A]\r\n\\[1,2]\r\n\\  [Core]\r\n\\\\[x\r\n\\\t\\[y\r\n[B]\r\n", "A",
         "[1,2]\r  [Core]\r\\[x\r\t\\[y"},
        {"edge lines of markers lose one", "[A]\r\n\\\r\none\r\n\\\\\r\n[B]\r\n", "A", "\rone\r\\"},
        {"lines of the comment form lose one \";\"",
         "[A]\r\n;\\[1]\r\n;x=\"y\r\n;;a\t[b]\r\n;plain\r\n;\\=x\r\n[B]\r\n", "A",
         "[1]\rx=\"y\r;a\t[b]\r;plain\r;\\=x"},
        {"other lines keep their markers", "[A]\r\n\\x\r\n \\[x\r\n\\\r\na\\[b\r\n[B]\r\n", "A",
         "\\x\r \\[x\r\\\ra\\[b"},
        {"bytes above 127 pass", "[A]\r\n\xE9t\xE9\r\n", "A", "\xE9t\xE9"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Read(c.file, c.section), c.body);
    }
}

// A long first line, which takes the body near the reading limit, changes
// nothing in how the lines after it read.
TEST_F(IniTest, ShortAndLongBodiesGiveTheSameLines) {
    // None of these bodies begins with a lone "\" or a blank line. Such a line reads differently
    // at the edge of a body than inside it, so the short and the long file would rightly disagree.
    const std::string bodies[] = {
        "one\r\ntwo\r\n",
        "one\ntwo\n\n",
        "one\rtwo\r\n\r\n",
        "\\[1,2]\r\n\\  [Core]\n\\\\[x\r\\\t[y\r\n",
        "\\x\r\n \\[x\r\na\\[b]\r\n\\\r\n",
        "last line without a break",
        std::string("nul\0cut\r\nnext\r\n", 15),
    };
    const std::string longLine(9000, 'z');
    for (const std::string& body : bodies) {
        SCOPED_TRACE(body);
        // Each body is read once with a header after it, indented by two blanks, and once running
        // to the end of the file.
        for (const std::string& after : {std::string("  [B]\r\nb=1\r\n"), std::string()}) {
            std::string text = Read("[A]\r\n" + body + after, "A");
            EXPECT_EQ(Read("[A]\r\n" + longLine + "\r\n" + body + after, "A"), longLine + "\r" + text);
        }
    }
    // The loop only compares two reads with each other. These two checks pin the text itself, so
    // an error common to both reads still shows.
    EXPECT_EQ(Read("[A]\r\n\\[1,2]\r\n\\  [Core]\n\\\\[x\r\\\t[y\r\n  [B]\r\n", "A"), "[1,2]\r  [Core]\r\\[x\r\t[y");
    // A NUL ends its own line, not the body: "cut" is dropped and "next" is kept. The explicit
    // length 18 is needed because a plain literal would end at the NUL.
    EXPECT_EQ(Read(std::string("[A]\r\nnul\0cut\r\nnext", 18), "A"), "nul\rnext");
}

TEST_F(IniTest, ReadSectionTextReturnsLongLinesWhole) {
    for (size_t length : {1022u, 1023u, 1500u, 40000u}) {
        SCOPED_TRACE(length);
        std::string line(length, 'x');
        // If the rest of a long line were taken for a new line, this bracket would end the body
        // there. Lengths 1022 and 1023 have no character at this index, hence the condition.
        if (length > 1023) line[1023] = '[';  // where a 1023-byte piece would begin
        EXPECT_EQ(Read("[A]\r\n" + line + "\r\n[B]\r\n", "A"), line);
    }
}

TEST_F(IniTest, ReadSectionTextStopsOnceTheGatheredTextPassesTheLimit) {
    std::string line(99, 'y');
    // The file holds 300 lines, but 149 come back: 148 * 100 + 99 = 14899 characters. The last
    // line is whole, and the test above gets one line of 40000 complete, so the limit stops
    // further lines and does not cut one.
    EXPECT_EQ(Read("[A]\r\n" + Repeat(line + "\r\n", 300) + "[B]\r\n", "A"), Repeat(line + "\r", 148) + line);
}

TEST_F(IniTest, ReadSectionTextGivesNullWithoutAFile) {
    // The pointer itself is compared here, since the other tests see the result only as the string
    // that TakeString makes of it.
    EXPECT_EQ(ReadSectionText(test::JoinPath(folder, "missing.cmi").c_str(), "A"), nullptr);
    EXPECT_EQ(ReadSectionText("", "A"), nullptr);
    EXPECT_EQ(ReadSectionText(nullptr, "A"), nullptr);
    // This path exists but names a folder, which counts as no file.
    EXPECT_EQ(ReadSectionText(folder.c_str(), "A"), nullptr);
}

// One row: the whole file before and after, and the new text with the host's CR line breaks. The
// files are std::string so that a row can hold NUL bytes.
struct SectionReplace {
    const char* name;
    std::string before;
    const char* section;
    const char* text;
    std::string after;
};

TEST_F(IniTest, ReplaceSectionTextKeepsEveryOtherByte) {
    const std::string abc = "[A]\r\na=1\r\n[B]\r\nb=2\r\n[C]\r\nc=3\r\n";
    // The header is written in the caller's spelling, and whatever followed its bracket goes. The
    // line break before the next header stays as it was, even a lone LF. An appended section
    // starts with CR LF: after "a=1" this just ends the line, after "a=1\r\n" it makes an empty
    // line. A body at the end of the file gets no final break. The text "new\r" has an empty last
    // line, stored as "\" because a reader would drop a bare one.
    const SectionReplace cases[] = {
        {"middle section, name in another case", abc, "b", "new", "[A]\r\na=1\r\n[b]\r\nnew\r\n[C]\r\nc=3\r\n"},
        {"text ending with a host line break", abc, "B", "new\r", "[A]\r\na=1\r\n[B]\r\nnew\r\n\\\r\n[C]\r\nc=3\r\n"},
        {"two host lines", abc, "B", "x\ry", "[A]\r\na=1\r\n[B]\r\nx\r\ny\r\n[C]\r\nc=3\r\n"},
        {"last section", abc, "C", "z", "[A]\r\na=1\r\n[B]\r\nb=2\r\n[C]\r\nz"},
        {"section absent, file ends with CR LF", "[A]\r\na=1\r\n", "N", "t", "[A]\r\na=1\r\n\r\n[N]\r\nt"},
        {"section absent, no final line break", "[A]\r\na=1", "N", "t", "[A]\r\na=1\r\n[N]\r\nt"},
        {"empty file", "", "N", "t", "\r\n[N]\r\nt"},
        {"header with text after the bracket", "[B] old\r\nb=2\r\n[C]\r\n", "B", "n", "[B]\r\nn\r\n[C]\r\n"},
        {"name inside a body is not a header", "[A]\r\nx [B] y\r\n", "B", "n", "[A]\r\nx [B] y\r\n\r\n[B]\r\nn"},
        {"LF before the next header", "[A]\na=1\n[B]\nb\n", "A", "n", "[A]\r\nn\n[B]\nb\n"},
        {"NUL bytes in the file are kept", std::string("[A]\r\nx\r\n[B]\r\n\0\0z", 16), "A", "n",
         std::string("[A]\r\nn\r\n[B]\r\n\0\0z", 16)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Replace(c.before, c.section, c.text), c.after);
    }
}

// Every body line that some reader would take for a header, a continuation,
// a line without a key or layout is stored with the markers of its escape,
// and comes back exactly as the lesson wrote it.
TEST_F(IniTest, BodyLinesAreEscapedAndReadBackExactly) {
    // The stored form leaves out the header and the break after the last line, which the checks
    // below add. For example, "\t\r\ra\r\r \t" has five lines: the first and last get "\", while
    // the empty lines inside stay bare because only edge lines are dropped as layout.
    struct Case {
        const char* text;
        const char* stored;
    } cases[] = {
        // Header forms: a "\", and a ";" for PHP, which refuses a "\[".
        {"[1,2,3]", ";\\[1,2,3]"},
        {"  [Core]", ";\\  [Core]"},
        {"\t[Core]\r\tScore=0", ";\\\t[Core]\r\n\\\tScore=0"},
        {"\\[x", ";\\\\[x"},
        {"\\\\ \t[x", ";\\\\\\ \t[x"},
        {"[A]", ";\\[A]"},
        {"[", ";\\["},
        {"x=1\r[Core]\rScore=0\rLesson_Status=failed", "x=1\r\n;\\[Core]\r\nScore=0\r\nLesson_Status=failed"},
        {"first\n[second]", "first\n;\\[second]"},
        {"\xc2\xa0[Core]\r\v[x]", ";\\\xc2\xa0[Core]\r\n;\\\v[x]"},
        // Lines that begin with white space or "=": continuation lines and
        // nameless keys to some readers.
        {" \\[x", "\\ \\[x"},
        {"\\ \\[x", "\\\\ \\[x"},
        {"=x\r  indented\r\xe9t\xe9", "\\=x\r\n\\  indented\r\n\\\xe9t\xe9"},
        // What PHP takes for a header behind a key, or for a quoted value
        // that runs on over the next lines.
        {"note\t[Core]\rScore=100", ";note\t[Core]\r\nScore=100"},
        {"x=1\t \t[y]", ";x=1\t \t[y]"},
        {"key=\"[v]\"\ra=b'c\rx[\"y", ";key=\"[v]\"\r\n;a=b'c\r\n;x[\"y"},
        {";x\r;[x\r;\\[x\r;;a\t[b]", ";x\r\n;;[x\r\n;;\\[x\r\n;;;a\t[b]"},
        // Empty and blank edge lines, which a reader drops as layout.
        {"", ""},
        {"\r", "\\\r\n\\"},
        {" ", "\\ "},
        {"\ra\r", "\\\r\na\r\n\\"},
        {"\t\r\ra\r\r \t", "\\\t\r\n\r\na\r\n\r\n\\ \t"},
        {"\\", "\\\\"},
        {"\\\ra\r\\\\", "\\\\\r\na\r\n\\\\\\"},
        {"[a]\r\r[b]\r", ";\\[a]\r\n\r\n;\\[b]\r\n\\"},
        // Everything else stays as it is.
        {"a[b]\r\\\r\\x", "a[b]\r\n\\\r\n\\x"},
        {"folder=C:\\lessons\\\rit's=fine\r\"quoted\"\r{\"a\":1}",
         "folder=C:\\lessons\\\r\nit's=fine\r\n\"quoted\"\r\n{\"a\":1}"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        // Once followed by another section, once at the end of the file.
        EXPECT_EQ(Replace("[A]\r\nold\r\n[B]\r\nb=1\r\n", "A", c.text),
                  std::string("[A]\r\n") + c.stored + "\r\n[B]\r\nb=1\r\n");
        // A lone LF is a line break of the file and comes back as CR.
        std::string text = c.text;
        for (size_t at; (at = text.find('\n')) != std::string::npos;) text[at] = '\r';
        EXPECT_EQ(test::TakeString(ReadSectionText(path.c_str(), "A")), text);
        // The neighbour must read as before, which shows that the new body neither ran into it nor
        // swallowed its header.
        EXPECT_EQ(test::TakeString(ReadSectionText(path.c_str(), "B")), "b=1");
        // This file has no [A], so the section is appended and its last line has no line break.
        // With the empty text the file then ends right after the header, and the read must still
        // give "".
        ASSERT_TRUE(test::WriteFileBytes(path, "[B]\r\nb=1\r\n"));
        ReplaceSectionText(path.c_str(), "A", c.text);
        EXPECT_EQ(test::TakeString(ReadSectionText(path.c_str(), "A")), text);
    }
}

// However many lines get markers, with or without tabs and quotes elsewhere
// in the text.
TEST_F(IniTest, EveryMarkedLineOfALongBodyIsEscaped) {
    for (const std::string& tail : {std::string("z"), std::string("q=\"z\"")}) {
        SCOPED_TRACE(tail);
        for (size_t lines : {63u, 64u, 65u, 200u}) {
            std::string text = Repeat("[x]\r  y\rplain\r", lines) + tail;
            // Markers and CR LF make each round grow from 14 to 20 bytes, so 200 rounds turn 2800
            // into 4000. Each round has two marked lines, with three marker bytes between them.
            // The second tail gets its ";" for the quote after the "=", like "a=b'c" above.
            std::string stored = Repeat(";\\[x]\r\n\\  y\r\nplain\r\n", lines) + (tail == "z" ? "z" : ";q=\"z\"");
            EXPECT_EQ(Replace("[B]\r\nb=1\r\n", "A", text.c_str()), "[B]\r\nb=1\r\n\r\n[A]\r\n" + stored);
            EXPECT_EQ(test::TakeString(ReadSectionText(path.c_str(), "A")), text);
        }
    }
}

// A course system that rewrites the file (blank lines around the groups,
// LF or CR LF line ends) changes nothing of what the read gives back.
TEST_F(IniTest, ACourseSystemsRewriteGivesBackTheStoredText) {
    // Most of these have empty or blank lines at an edge, which would be lost among a course
    // system's own blank lines if they were stored without markers.
    const char* texts[] = {"a", "a\r", "\ra", "  a  \r", "\r\r", "\\\r[x]\r\\", " ", "x\t[Core]\r", "a\r\rb"};
    struct Layout {
        const char* name;
        const char* lineBreak;
        const char* before;  // blank lines after the header
        const char* after;   // blank lines before the next header
    } layouts[] = {
        {"as written", "\r\n", "", ""},
        {"blank lines around the group", "\r\n", "\r\n", "\r\n"},
        {"blanks and tabs in them", "\r\n", " \t\r\n\r\n", "\t\r\n  \r\n"},
        {"LF only", "\n", "\n", "\n\n"},
    };
    for (const char* text : texts) {
        ASSERT_TRUE(test::WriteFileBytes(path, ""));
        ReplaceSectionText(path.c_str(), "Core_Lesson", text);
        std::string file = test::ReadFileBytes(path);
        // The first "]\r\n" is the end of the header, as the file was empty before. A later one
        // may belong to the body, as in ";\[x]", so the search must not start from the end.
        std::string body = file.substr(file.find("]\r\n") + 3);
        for (const Layout& layout : layouts) {
            SCOPED_TRACE(testing::PrintToString(std::string(text)) + ", " + layout.name);
            std::string lines;
            // Splits the stored body into lines and gives each the layout's line break. For
            // "a\r\n\" (4 bytes) the lines start at 0 and 3, and the next start, 6, ends the loop.
            // With "<=" an empty last line would still be counted.
            for (size_t at = 0; at <= body.size();) {
                size_t end = body.find("\r\n", at);
                if (end == std::string::npos) end = body.size();
                lines += body.substr(at, end - at) + layout.lineBreak;
                at = end + 2;
            }
            // The section is followed by another one in the first round and ends the file in the
            // second, so trailing blank lines are tried in both places.
            for (bool last : {false, true}) {
                std::string rewritten = std::string("[Core]") + layout.lineBreak + "Score=1" + layout.lineBreak +
                                        layout.lineBreak + "[Core_Lesson]" + layout.lineBreak + layout.before + lines +
                                        layout.after;
                if (!last) rewritten += std::string("[Core_Vendor]") + layout.lineBreak + "v=1" + layout.lineBreak;
                ASSERT_TRUE(test::WriteFileBytes(path, rewritten));
                EXPECT_EQ(test::TakeString(ReadSectionText(path.c_str(), "Core_Lesson")), text);
            }
        }
    }
}

TEST_F(IniTest, ARewriteReplacesABodyOfHeaderLikeLinesWhole) {
    ASSERT_TRUE(test::WriteFileBytes(path, "[Core]\r\nScore=90\r\n"));
    // If "[1,2,3]" were stored bare, it would pass for a section of its own, and the next rewrite
    // would leave it behind instead of replacing it.
    for (const char* text : {"[1,2,3]", "[4,5,6]\r  [Core]\rScore=0", "done"})
        ReplaceSectionText(path.c_str(), "Core_Lesson", text);
    // The file ends in "done" without a line break here, so the CR LF before the new header only
    // ends that line. That is why the expected bytes have an empty line before [Core_Lesson] but
    // none before [comments].
    ReplaceSectionText(path.c_str(), "comments", "<1>c<e.1>");
    ReplaceSectionText(path.c_str(), "Core_Lesson", "[7]");
    EXPECT_EQ(test::ReadFileBytes(path),
              "[Core]\r\nScore=90\r\n\r\n[Core_Lesson]\r\n;\\[7]\r\n[comments]\r\n<1>c<e.1>");
    EXPECT_EQ(test::TakeString(ReadSectionText(path.c_str(), "Core_Lesson")), "[7]");
}

TEST_F(IniTest, ReplaceSectionTextCreatesAMissingFileWithHeaderAndText) {
    ReplaceSectionText(path.c_str(), "comments", "<1>first<e.1>");
    // A file that did not exist starts directly with the header, whereas an existing empty file
    // gets a CR LF first.
    EXPECT_EQ(test::ReadFileBytes(path), "[comments]\r\n<1>first<e.1>");
}

// A long section name is written whole, so that the next rewrite finds the
// same section again instead of adding a second one.
TEST_F(IniTest, ReplaceSectionTextWritesLongSectionNamesWhole) {
    std::string name(200, 'n');
    ReplaceSectionText(path.c_str(), name.c_str(), "t");
    EXPECT_EQ(test::ReadFileBytes(path), "[" + name + "]\r\nt");
    ReplaceSectionText(path.c_str(), "A", "u");
    // The section must be found at the front again and keep its place before [A]. A shortened name
    // in the file would not match, and a second section would follow [A].
    ReplaceSectionText(path.c_str(), name.c_str(), "v");
    EXPECT_EQ(test::ReadFileBytes(path), "[" + name + "]\r\nv\r\n[A]\r\nu");
}

TEST_F(IniTest, ReplaceSectionTextLeavesNoTemporaryFilesAndTouchesNothingElse) {
    ASSERT_TRUE(test::WriteFileBytes(test::JoinPath(folder, "other.cmi"), "[A]\r\n"));
    // The first round passes an empty text and creates the file; the later ones replace a body
    // that grows by one line each time.
    for (int i = 0; i < 5; ++i) ReplaceSectionText(path.c_str(), "A", Repeat("line\r", i).c_str());
    // Only the lock file may stay beside the target after the five rewrites.
    EXPECT_EQ(test::ListFolder(folder), "other.cmi out.cmi out.cmi.lck");
    EXPECT_EQ(test::ReadFileBytes(test::JoinPath(folder, "other.cmi")), "[A]\r\n");
}

TEST_F(IniTest, ReplaceSectionTextWritesNothingWithoutAPathOrAFolder) {
    ReplaceSectionText("", "A", "t");
    ReplaceSectionText(nullptr, "A", "t");
    std::string nowhere = test::JoinPath(test::JoinPath(folder, "no-such-folder"), "out.cmi");
    ReplaceSectionText(nowhere.c_str(), "A", "t");
    EXPECT_FALSE(test::FileExists(nowhere));
    // The empty listing also shows that the missing folder was not created and that no lock or
    // temporary file was left.
    EXPECT_EQ(test::ListFolder(folder), "");
}

TEST_F(IniTest, TrimLineEndClearsTrailingLineBreaksOnly) {
    struct Case {
        const char* input;
        const char* output;
    } cases[] = {{"ab\r\n", "ab"}, {"\r\n\r", ""}, {"a\rb", "a\rb"}, {"", ""}, {"a\n\r\n", "a"}};
    for (const auto& c : cases) {
        std::string buffer = c.input;
        // The function works in place and needs a writable, NUL-terminated buffer. For the empty
        // string this is the address of the terminator itself.
        TrimLineEnd(&buffer[0]);
        // Compared as C strings, because the std::string keeps its old size: "ab\r\n" still counts
        // 4 characters after the trim, though the text now ends after "ab".
        EXPECT_STREQ(buffer.c_str(), c.output);
    }
}

}  // namespace

// lessonhost's catalogue reader, calls and script runner, driven against
// FIXTURE.U32 (well-behaved functions and deliberate contract breaches) and
// two libraries with faulty catalogues.
#include <gtest/gtest.h>

#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "host/call.h"
#include "host/catalogue.h"
#include "host/script.h"
#include "handle_guards.h"
#include "support/handles.h"
#include "support/test_files.h"

namespace {

using host::Value;

// The bytes of a literal with its embedded NULs, without the final one.
template <std::size_t N>
std::string Bytes(const char (&text)[N]) {
    // The explicit length keeps the embedded NULs, where a string built from the pointer alone
    // would end at the first one. N counts the NUL that the compiler adds to the literal, and N -
    // 1 leaves that one out, so each NUL that a case needs is written in its text.
    return std::string(text, N - 1);
}

// A well-formed entry is a NUL byte, the result letter, the argument letters and the help text,
// with a NUL after each of the three. The letters say how a call passes its values: "WSSSS" means
// a word and four strings. More NULs after the help text are padding, and the help text may be
// empty.
TEST(CatalogueEntry, ParsesWellFormedEntriesAndIgnoresPadding) {
    struct {
        std::string bytes;
        char result;
        const char* arguments;
        const char* help;
    } cases[] = {
        {Bytes("\0V\0L\0VNSetScore(Score)\r\n\r\nPasses.\0"), 'V', "L", "VNSetScore(Score)\r\n\r\nPasses."},
        {Bytes("\0S\0V\0x := F()\0\0\0\0"), 'S', "V", "x := F()"},
        {Bytes("\0W\0WSSSS\0\0"), 'W', "WSSSS", ""},
    };
    for (const auto& c : cases) {
        host::CatalogueEntry entry;
        std::string error;
        ASSERT_TRUE(host::ParseCatalogueEntry(c.bytes.data(), c.bytes.size(), &entry, &error)) << error;
        EXPECT_EQ(entry.result, c.result);
        EXPECT_EQ(entry.arguments, c.arguments);
        EXPECT_EQ(entry.help, c.help);
    }
}

// Each row breaks the layout in one place, and the exact message is compared because it has to
// point at that place. V means no arguments, so "LV" is refused. Bytes after the help text are an
// error unless they are NULs, as "more" shows. In the last row the result letter is there but its
// closing NUL is not.
TEST(CatalogueEntry, RefusesMalformedEntries) {
    struct {
        std::string bytes;
        const char* error;
    } cases[] = {
        {Bytes("V\0L\0help\0"), "does not start with a NUL byte"},
        {Bytes("\0X\0L\0help\0"), "has no result letter S, L, W or V"},
        {Bytes("\0SL\0L\0help\0"), "has no result letter S, L, W or V"},
        {Bytes("\0V\0\0help\0"), "has no argument letters"},
        {Bytes("\0V\0LV\0help\0"), "has argument letters \"LV\" (S, L and W, or V alone)"},
        {Bytes("\0V\0L\0help"), "has a help text without its closing NUL byte"},
        {Bytes("\0V\0L\0help\0more\0"), "has bytes after its help text"},
        {Bytes("\0V"), "has no result letter S, L, W or V"},
    };
    for (const auto& c : cases) {
        host::CatalogueEntry entry;
        std::string error;
        EXPECT_FALSE(host::ParseCatalogueEntry(c.bytes.data(), c.bytes.size(), &entry, &error)) << c.error;
        EXPECT_EQ(error, c.error);
    }
}

TEST(CatalogueNameList, StopsAtTheEmptyNameAndRefusesBrokenLists) {
    // The length of 14 takes in the closing NUL of the literal. The list ends at the empty name
    // right after "Bee", so the NULs and "junk" behind it must not be read as names.
    std::string padded("A\0Bee\0\0\0\0junk", 14);
    std::vector<std::string> names;
    std::string error;
    ASSERT_TRUE(host::ParseNameList(padded.data(), padded.size(), &names, &error)) << error;
    EXPECT_EQ(names, (std::vector<std::string>{"A", "Bee"}));

    // A list that simply runs out is refused even when its last name is closed: "A\0B\0" lacks the
    // empty name. Names are compared without regard to case, so "FN" repeats "Fn", and the message
    // shows the later spelling.
    struct {
        std::string bytes;
        const char* error;
    } cases[] = {
        {Bytes("A\0B\0"), "the name list does not end with an empty name"},
        {Bytes("A\0B"), "the name list does not end with an empty name"},
        {Bytes("Fn\0FN\0\0"), "the name list holds FN twice"},
    };
    for (const auto& c : cases) {
        std::vector<std::string> ignored;
        EXPECT_FALSE(host::ParseNameList(c.bytes.data(), c.bytes.size(), &ignored, &error));
        EXPECT_EQ(error, c.error);
    }
}

// Loads FIXTURE.U32 anew for each test and keeps it in library_. The entries carry pointers to the
// library's functions, which the tests hand to CallFunction by way of Entry.
class FixtureLibrary : public ::testing::Test {
  protected:
    void SetUp() override {
        std::string error;
        // A fatal failure in SetUp makes gtest skip the test body, which would otherwise work on
        // an empty list of entries.
        ASSERT_TRUE(host::LoadUserLibrary(test::TestBuiltFile("FIXTURE.U32"), &library_, &error)) << error;
    }

    // The reference points into library_ and stays good for as long as that list is not changed.
    const host::CatalogueEntry& Entry(const std::string& name) {
        for (const host::CatalogueEntry& entry : library_.entries) {
            if (entry.name == name) return entry;
        }
        ADD_FAILURE() << "no entry " << name;
        // ADD_FAILURE records the failure and goes on, so a reference still has to be returned.
        // The test is then already marked as failed, whatever the first entry does. The list must
        // not be empty here.
        return library_.entries.front();
    }

    host::UserLibrary library_;
};

TEST_F(FixtureLibrary, ReadsTheCatalogueInOrderWithItsExports) {
    const char* names[] = {"FixEcho",   "FixNothing", "FixDigits", "FixWeighted", "FixNextWord",
                           "FixLocked", "FixCdecl",   "FixSend",   "FixTrace"};
    // The loop below uses the same index for both lists, so a longer catalogue would read past the
    // end of names.
    ASSERT_EQ(library_.entries.size(), sizeof names / sizeof names[0]);
    for (std::size_t i = 0; i < library_.entries.size(); ++i) {
        EXPECT_EQ(library_.entries[i].name, names[i]);
        EXPECT_NE(library_.entries[i].function, nullptr) << names[i];
    }
    // W carries the window handle and S the expression that is sent to it.
    EXPECT_EQ(Entry("FixSend").arguments, "WS");
    EXPECT_EQ(Entry("FixSend").help,
              "FixSend(WindowHandle, Expression)\r\n\r\nSends the expression to the host window.");
}

TEST(FaultyCatalogue, NamesTheFirstProblem) {
    // The first two libraries load but fail in their catalogues: one lists a function that it does
    // not export, the other has a bad argument letter. The third file does not exist. The last row
    // is a library of the platform that is there but holds no user code.
    struct {
        std::string path;
        const char* error;
    } cases[] = {
        {test::TestBuiltFile("BROKEN.U32"), "the catalogue lists FixGone but the library does not export it"},
        {test::TestBuiltFile("MALFORMED.U32"),
         "the catalogue entry FIXDIGITS has argument letters \"LXL\" (S, L and W, or V alone)"},
        {test::TestBuiltFile("no-such-library.u32"), "cannot load the library"},
#if defined(_WIN32)
        {"kernel32.dll", "not a user-code library"},
#else
        {test::BuiltFile("libwinplatform.so"), "not a user-code library"},
#endif
    };
    for (const auto& c : cases) {
        host::UserLibrary library;
        std::string error;
        EXPECT_FALSE(host::LoadUserLibrary(c.path, &library, &error)) << c.path;
        // The message is searched for the expected part and not compared whole, so it may carry
        // more detail around it.
        EXPECT_NE(error.find(c.error), std::string::npos) << error;
    }
}

// Results are compared in their printed form, which covers type and value in one check: the string
// "8" would show its quotes and the integer 8 would not.
std::string Shown(const Value& value) { return host::FormatValue(value); }

// The functions are built so that a lost or swapped argument changes the result. FixDigits gives
// 100a + 10b + c, so 1, 2, 3 show as 123, and INT32_MIN times 100 comes to 0 in 32 bits.
// FixWeighted multiplies each argument by its position: the first ten add up to 385, and 11 times
// -11 takes off 121, which leaves 264. FixNextWord wraps from 65535 to 0.
TEST_F(FixtureLibrary, PassesArgumentsByTheirLettersAndTakesResults) {
    struct {
        const char* function;
        std::vector<Value> arguments;
        const char* shown;
    } cases[] = {
        {"FixEcho", {Value::String("line 1\rline\t\"2\"\\")}, "\"line 1\\rline\\t\\\"2\\\"\\\\\""},
        {"FixEcho", {Value::String("")}, "\"\""},
        {"FixEcho", {Value::Null()}, "\"\""},
        {"FixNothing", {}, "null"},
        {"FixDigits", {Value::Integer(1), Value::Integer(2), Value::Integer(3)}, "123"},
        {"FixDigits", {Value::Integer(-1), Value::Integer(0), Value::Integer(0)}, "-100"},
        {"FixDigits", {Value::Integer(INT32_MIN), Value::Integer(0), Value::Integer(0)}, "0"},
        {"FixWeighted",
         {Value::Integer(1), Value::Integer(2), Value::Integer(3), Value::Integer(4), Value::Integer(5),
          Value::Integer(6), Value::Integer(7), Value::Integer(8), Value::Integer(9), Value::Integer(10),
          Value::Integer(-11)},
         "264"},
        {"FixNextWord", {Value::Integer(7)}, "8"},
        {"FixNextWord", {Value::Integer(65535)}, "0"},
    };
    for (const auto& c : cases) {
        Value result;
        std::string error;
        EXPECT_TRUE(host::CallFunction(Entry(c.function), c.arguments, &result, &error)) << c.function << ": " << error;
        EXPECT_EQ(Shown(result), c.shown) << c.function;
    }
}

// The rows cover the number of arguments, their types and their ranges. A value may be wider than
// its letter allows, so 2147483648 is refused for L and not cut down to a negative number, and -1
// for W does not turn into 65535. Null will do for a string, as the test above shows, but not for
// an integer.
TEST_F(FixtureLibrary, RefusesArgumentsThatDoNotFitTheirLetters) {
    struct {
        const char* function;
        std::vector<Value> arguments;
        const char* error;
    } cases[] = {
        {"FixEcho", {}, "FixEcho takes 1 argument, not 0"},
        {"FixNothing", {Value::String("x")}, "FixNothing takes 0 arguments, not 1"},
        {"FixEcho", {Value::Integer(1)}, "argument 1 of FixEcho must be a string, not an integer"},
        {"FixDigits",
         {Value::Integer(1), Value::String("2"), Value::Integer(3)},
         "argument 2 of FixDigits must be an integer, not a string"},
        {"FixDigits",
         {Value::Integer(1), Value::Integer(2), Value::Null()},
         "argument 3 of FixDigits must be an integer, not null"},
        {"FixDigits",
         {Value::Integer(2147483648LL), Value::Integer(0), Value::Integer(0)},
         "argument 1 of FixDigits must lie between -2147483648 and 2147483647"},
        {"FixNextWord", {Value::Integer(65536)}, "argument 1 of FixNextWord must lie between 0 and 65535"},
        {"FixNextWord", {Value::Integer(-1)}, "argument 1 of FixNextWord must lie between 0 and 65535"},
    };
    for (const auto& c : cases) {
        // The value 99 acts as a marker: a refused call must leave the caller's result as it was.
        Value result = Value::Integer(99);
        std::string error;
        EXPECT_FALSE(host::CallFunction(Entry(c.function), c.arguments, &result, &error)) << c.error;
        EXPECT_EQ(error, c.error);
        EXPECT_EQ(Shown(result), "99") << c.error;
    }
}

TEST_F(FixtureLibrary, ALockedStringResultIsABreach) {
    Value result;
    std::string error;
    // A string result passes to the host, which needs it unlocked. The message gives the count,
    // here 1, for the lock that FixLocked did not release.
    EXPECT_FALSE(host::CallFunction(Entry("FixLocked"), {}, &result, &error));
    EXPECT_EQ(error, "FixLocked gave a string handle that is still locked (lock count 1)");
}

TEST_F(FixtureLibrary, ACalleeThatLeavesItsArgumentsIsABreach) {
    if (test::IsNativeBuild()) GTEST_SKIP() << "natively the caller owns the stack; the check is the PE build's";
    Value result;
    std::string error;
    // On the PE build a function is expected to remove its own arguments from the stack. The
    // single integer takes 4 bytes, and FixCdecl leaves them there, hence "0 bytes, not 4".
    EXPECT_FALSE(host::CallFunction(Entry("FixCdecl"), {Value::Integer(5)}, &result, &error));
    EXPECT_EQ(error, "FixCdecl removed 0 bytes of arguments from the stack, not 4");
}

TEST(TakeStringHandle, FreesTheHandleAndChecksTheBlock) {
    // This test plays the part of a library function: it makes the block, fills it and hands the
    // handle over.
    HGLOBAL handle = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, 16);
    {
        // The inner braces end the lock before the handle is handed over; a handle that is still
        // locked would be refused, as with FixLocked.
        HandleLockGuard block(handle);
        // Four bytes are the three letters and their NUL.
        std::memcpy(block.get(), "abc", 4);
    }
    Value value;
    std::string error;
    ASSERT_TRUE(host::TakeStringHandle(handle, &value, &error)) << error;
    EXPECT_EQ(Shown(value), "\"abc\"");
    // GlobalFlags answers GMEM_INVALID_HANDLE for a handle that no longer exists, which makes the
    // release visible from outside.
    EXPECT_EQ(GlobalFlags(handle), static_cast<UINT>(GMEM_INVALID_HANDLE)) << "the handle must be freed";

    // A block without a NUL would make the host read past its end.
    HGLOBAL full = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, 4);
    {
        HandleLockGuard block(full);
        // The block may be larger than the 4 bytes asked for. Filling it up to GlobalSize makes
        // sure that no zero byte is left at its end.
        std::memset(block.get(), 'x', GlobalSize(full));
    }
    EXPECT_FALSE(host::TakeStringHandle(full, &value, &error));
    // The message begins with the verb because the caller puts the function name in front, as in
    // "FixLocked gave a string handle".
    EXPECT_EQ(error, "gave a string handle whose block holds no terminating NUL");
    // The handle is freed on failure too, so the caller must not use or free it after the call,
    // whatever the outcome.
    EXPECT_EQ(GlobalFlags(full), static_cast<UINT>(GMEM_INVALID_HANDLE));
}

// Adds a script runner to the loaded library. Each Run makes a new runner, so one script does not
// see the variables of another, while output_ belongs to the fixture and gathers what successive
// runs print.
class Script : public FixtureLibrary {
  protected:
    bool Run(const std::string& text, std::string* error) {
        host::ScriptRunner runner(output_);
        std::string startError;
        // The runner has to start before it is given libraries and text. If it cannot, the test
        // sees that message in place of a script error.
        if (!runner.Start(&startError)) {
            *error = startError;
            return false;
        }
        runner.AddLibrary(library_);
        // The script comes from the string. The file name is a label that error messages put
        // before the line number.
        return runner.Run("lesson.vnl", text, error);
    }

    std::ostringstream output_;
};

TEST_F(Script, RunsStatementsAndPrintsEveryAssignment) {
    std::string error;
    // The script mixes CR LF, LF and a last line without a line end. Two dashes inside a string
    // are text, outside they begin a comment. FixSend has the host window run an assignment of its
    // own, so err exists for the next line although the script never assigns it directly.
    ASSERT_TRUE(
        Run("-- a comment line\r\n"
            "\n"
            "   text := FixEcho(\"a\\rb, \\\"c\\\" -- not a comment\")  -- a comment\n"
            "n:=FixDigits(1, -2, 3)\n"
            "copy := text\n"
            "nothing := FixNothing()\n"
            "FixEcho(\"result dropped\")\n"
            "FixSend(WindowHandle, \"err:=\\\"said \\\\\\\"no\\\\\\\"\\\"\")\n"
            "again := err\n"
            "w := FixNextWord(65535)\n"
            "literal := 42",
            &error))
        << error;
    // Assignments print a line, whether made by the script or through the window, and calls whose
    // result is dropped print nothing. FixDigits(1, -2, 3) is 100 - 20 + 3 = 83. Strings are
    // printed with their escapes, so the text stays on one line.
    EXPECT_EQ(output_.str(),
              "text = \"a\\rb, \\\"c\\\" -- not a comment\"\n"
              "n = 83\n"
              "copy = \"a\\rb, \\\"c\\\" -- not a comment\"\n"
              "nothing = null\n"
              "err = \"said \\\"no\\\"\"\n"
              "again = \"said \\\"no\\\"\"\n"
              "w = 0\n"
              "literal = 42\n");
}

TEST_F(Script, StopsAtTheFirstErrorWithFileAndLine) {
    // Empty lines count towards the line number, as the row ending in ":3:" shows. Null is a value
    // that can be assigned, but FixSend gives no result, so assigning it is an error. "12ab" is
    // reported as "12a", up to the first character that does not fit. An error inside the host
    // window comes back as the error of the statement that sent the expression.
    struct {
        const char* text;
        const char* error;
    } cases[] = {
        {"x := FixNothing()\nFixMissing()", "lesson.vnl:2: unknown function FixMissing"},
        {"FixEcho(\"a\", \"b\")", "lesson.vnl:1: FixEcho takes 1 argument, not 2"},
        {"FixDigits(1, \"2\", 3)", "lesson.vnl:1: argument 2 of FixDigits must be an integer, not a string"},
        {"\n\nx := FixEcho(\"open)", "lesson.vnl:3: unterminated string"},
        {"FixEcho(y)", "lesson.vnl:1: unknown variable y"},
        {"x := FixSend(WindowHandle, \"e:=\\\"\\\"\")", "lesson.vnl:1: the expression assigned to x gives no result"},
        {"FixEcho(\"a\") junk", "lesson.vnl:1: unexpected text \"junk\""},
        {"FixEcho(\"a\"", "lesson.vnl:1: missing ) after the arguments of FixEcho"},
        {"FixDigits(1 2 3)", "lesson.vnl:1: expected , or ) in the arguments of FixDigits"},
        {"x :=", "lesson.vnl:1: expected an expression after x :="},
        {"x := 12ab", "lesson.vnl:1: bad number \"12a\""},
        {"x := FixLocked()", "lesson.vnl:1: FixLocked gave a string handle that is still locked (lock count 1)"},
        {"FixSend(WindowHandle, \"e := 1 + 2\")",
         "lesson.vnl:1: FixSend: the host window cannot evaluate \"e := 1 + 2\": expected a string literal"},
    };
    for (const auto& c : cases) {
        // The stream outlives the single run, so what an earlier row printed is cleared away
        // before the next script starts.
        output_.str("");
        std::string error;
        EXPECT_FALSE(Run(c.text, &error)) << c.text;
        EXPECT_EQ(error, c.error);
    }
}

}  // namespace

// ODBCExecute against SQLite, PostgreSQL and MariaDB: the shape of the result text,
// its limits, commits, and the messages of failed statements.
#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>

#include "odbc/connections.h"
#include "odbc/dropped_data.h"
#include "odbc/execute.h"
#include "odbc/exports.h"
#include "odbc_test_support.h"
#include "support/handles.h"

namespace {

using test::Database;

class ExecuteTest : public ::testing::TestWithParam<test::DataSource> {
  protected:
    void SetUp() override {
        const std::string skip = test::SkipReason(GetParam());
        if (!skip.empty()) GTEST_SKIP() << skip;
        handle = Open();
        ASSERT_NE(handle, 0) << host.Variable("Err");
    }
    void TearDown() override {
        while (ConnectionCount > 0) ODBCCLOSE(ConnectionTable[0].id);
    }

    Database database() const { return GetParam().database; }

    WORD Open() {
        return ODBCOPEN(host.word(), "Err", GetParam().name, GetParam().user, test::Password(GetParam()).c_str());
    }

    // Runs a statement that must succeed and gives its text.
    std::string Run(const std::string& sql, WORD on = 0) { return RunTold(sql, "", on); }

    // Runs a statement that must give its text and the message that says
    // what the text leaves out ("" for nothing).
    std::string RunTold(const std::string& sql, const std::string& message, WORD on = 0) {
        host.SetVariable("Err", "not cleared");
        HGLOBAL result = ODBCEXECUTE(on ? on : handle, sql.c_str());
        EXPECT_NE(result, nullptr) << sql.substr(0, 200) << ": " << host.Variable("Err");
        std::string text = test::TakeString(result);
        EXPECT_EQ(host.Variable("Err"), message) << sql.substr(0, 200);
        return text;
    }

    // Runs a statement that must fail and gives the message.
    std::string Fail(const std::string& sql) {
        host.SetVariable("Err", "");
        EXPECT_EQ(ODBCEXECUTE(handle, sql.c_str()), nullptr) << sql;
        EXPECT_FALSE(host.Variable("Err").empty()) << sql;
        return host.Variable("Err");
    }

    // A fresh table of the given columns, all of them text.
    void MakeTable(const std::string& table, const std::string& columns) {
        Run("DROP TABLE IF EXISTS " + table);
        EXPECT_EQ(Run("CREATE TABLE " + table + " (" + columns + ")"), "");
    }

    // An SQL expression giving count times the letter.
    std::string Repeated(char letter, size_t count) const {
        std::string quoted = std::string("'") + letter + "'";
        if (database() != Database::SQLite) return "repeat(" + quoted + ", " + std::to_string(count) + ")";
        return "substr(replace(hex(zeroblob(" + std::to_string(count) + ")), '0', " + quoted + "), 1, " +
               std::to_string(count) + ")";
    }

    // The two texts joined (MariaDB reads || as OR).
    std::string Joined(const std::string& a, const std::string& b) const {
        if (database() == Database::MariaDB) return "concat(" + a + ", " + b + ")";
        return a + " || " + b;
    }

    // A statement that fails with a message holding the text (no ']' in
    // it): SQLite names the missing table, the servers raise the text.
    std::string FailingWith(const std::string& text) const {
        std::string literal = "'";
        for (char c : text) {
            if (c == '\'') literal += '\'';
            if (c == '\\' && database() == Database::MariaDB) literal += '\\';
            literal += c;
        }
        literal += "'";
        switch (database()) {
        case Database::PostgreSQL: return "DO $$ BEGIN RAISE EXCEPTION '%', " + literal + "; END $$";
        case Database::MariaDB: return "SIGNAL SQLSTATE '45000' SET MESSAGE_TEXT = " + literal;
        default: return "SELECT * FROM [" + text + "]";
        }
    }

    test::HostWindow host;
    WORD handle = 0;
};

TEST_P(ExecuteTest, RowsAreSeparatedByCarriageReturnsAndFieldsByTabs) {
    MakeTable("shape", "id INTEGER, a VARCHAR(10), b VARCHAR(10), c VARCHAR(10)");
    EXPECT_EQ(Run("INSERT INTO shape VALUES (1, 'a', 'b', 'c'), (2, 'd', 'e', 'f')"), "");
    EXPECT_EQ(Run("SELECT a, b, c FROM shape ORDER BY id"), "a\tb\tc\rd\te\tf");
    EXPECT_EQ(Run("SELECT id FROM shape ORDER BY id"), "1\r2");
}

TEST_P(ExecuteTest, TrailingBlanksGoAndEverythingElseStays) {
    EXPECT_EQ(Run("SELECT 'abc  ', '   ', '  lead', 'tab\t', 'x'"), "abc\t\t  lead\ttab\t\tx");
}

TEST_P(ExecuteTest, ANullIsTheEmptyTextInItsPlace) {
    MakeTable("nulls", "id INTEGER, x VARCHAR(20), y VARCHAR(20), z VARCHAR(20)");
    Run("INSERT INTO nulls VALUES (1, 'first value', NULL, 'z'), (2, NULL, NULL, NULL)");
    EXPECT_EQ(Run("SELECT x, y, z FROM nulls ORDER BY id"), "first value\t\tz\r\t\t");
}

TEST_P(ExecuteTest, StatementsWithoutRowsGiveTheEmptyText) {
    MakeTable("quiet", "a VARCHAR(10)");
    const char* statements[] = {
        "SELECT a FROM quiet",
        "INSERT INTO quiet VALUES ('one')",
        "UPDATE quiet SET a = 'two' WHERE a = 'none'",
        "UPDATE quiet SET a = 'two'",
        "DELETE FROM quiet WHERE a = 'none'",
    };
    for (const char* sql : statements) {
        SCOPED_TRACE(sql);
        HGLOBAL result = ODBCEXECUTE(handle, sql);
        ASSERT_NE(result, nullptr) << host.Variable("Err");
        EXPECT_EQ(test::TakeString(result), "");
        EXPECT_EQ(host.Variable("Err"), "");
    }
    EXPECT_EQ(Run("SELECT a FROM quiet"), "two");
}

TEST_P(ExecuteTest, ACompletedStatementIsCommittedForOtherConnections) {
    MakeTable("shared", "a VARCHAR(10)");
    WORD other = Open();
    ASSERT_NE(other, 0) << host.Variable("Err");
    Run("INSERT INTO shared VALUES ('seen')");
    EXPECT_EQ(Run("SELECT a FROM shared", other), "seen");
    Run("DELETE FROM shared");
    EXPECT_EQ(Run("SELECT a FROM shared", other), "");
}

// What each database says differs: MariaDB words a syntax error in its own
// way. The driver manager refuses the empty statement for all three.
TEST_P(ExecuteTest, ARejectedStatementDeliversTheFirstDiagnostic) {
    struct FailureCase {
        const char* sql;
        const char* expectedPart[3];  // SQLite, PostgreSQL, MariaDB
    } cases[] = {
        {"SELEC 1", {"syntax error", "syntax error", "error in your SQL syntax"}},
        {"SELECT * FROM no_such_table", {"no_such_table", "no_such_table", "no_such_table"}},
        {"", {"Invalid string or buffer length", "Invalid string or buffer length", "Invalid string or buffer length"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.sql);
        const std::string message = Fail(c.sql);
        EXPECT_NE(message.find(c.expectedPart[static_cast<int>(database())]), std::string::npos) << message;
    }
    // The connection is still usable afterwards.
    EXPECT_EQ(Run("SELECT 'ok'"), "ok");
}

// Every common column type arrives as its character form. Where a database
// stores or formats a type differently, its column of the table says so. A
// value that the text cannot carry whole arrives cut, and the error
// variable says so.
TEST_P(ExecuteTest, EveryCommonColumnTypeArrivesAsText) {
    const std::string longText = Repeated('t', 40000);
    struct TypeCase {
        const char* label;
        const char* type[3];  // SQLite, PostgreSQL, MariaDB
        std::string value[3];
        std::string expected[3];
        std::string message[3];  // "" unless given
    } cases[] = {
        {"integer",
         {"INTEGER", "INTEGER", "INTEGER"},
         {"-2147483648", "-2147483648", "-2147483648"},
         {"-2147483648", "-2147483648", "-2147483648"}},
        {"big integer",
         {"BIGINT", "BIGINT", "BIGINT"},
         {"9007199254740993", "9007199254740993", "9007199254740993"},
         {"9007199254740993", "9007199254740993", "9007199254740993"}},
        // SQLite keeps a decimal as a number of its own and drops the zero.
        {"decimal",
         {"DECIMAL(12,2)", "DECIMAL(12,2)", "DECIMAL(12,2)"},
         {"1234.50", "1234.50", "1234.50"},
         {"1234.5", "1234.50", "1234.50"}},
        {"floating point",
         {"DOUBLE PRECISION", "DOUBLE PRECISION", "DOUBLE PRECISION"},
         {"0.25", "0.25", "0.25"},
         {"0.25", "0.25", "0.25"}},
        {"date",
         {"DATE", "DATE", "DATE"},
         {"'2026-12-25'", "'2026-12-25'", "'2026-12-25'"},
         {"2026-12-25", "2026-12-25", "2026-12-25"}},
        {"date and time",
         {"TIMESTAMP", "TIMESTAMP", "DATETIME"},
         {"'2026-12-25 09:30:05'", "'2026-12-25 09:30:05'", "'2026-12-25 09:30:05'"},
         {"2026-12-25 09:30:05", "2026-12-25 09:30:05", "2026-12-25 09:30:05"}},
        {"text of 40,000 characters",
         {"TEXT", "TEXT", "TEXT"},
         {longText, longText, longText},
         {std::string(29998, 't'), std::string(29998, 't'), std::string(29998, 't')},
         {kLongValueMessage, kLongValueMessage, kLongValueMessage}},
        // Binary values: SQLite's driver writes them as a literal, PostgreSQL's
        // in hex digits, MariaDB's hands on the bytes themselves, so that a
        // zero byte ends the value, and the lesson is told.
        {"blob",
         {"BLOB", "BYTEA", "BLOB"},
         {"X'414243'", "'\\x414243'::bytea", "X'414243'"},
         {"X'414243'", "414243", "ABC"}},
        {"blob with a zero byte",
         {"BLOB", "BYTEA", "BLOB"},
         {"X'41004243'", "'\\x41004243'::bytea", "X'41004243'"},
         {"X'41004243'", "41004243", "A"},
         {"", "", kZeroByteMessage}},
        {"null", {"INTEGER", "INTEGER", "INTEGER"}, {"NULL", "NULL", "NULL"}, {"", "", ""}},
        {"empty string", {"VARCHAR(10)", "VARCHAR(10)", "VARCHAR(10)"}, {"''", "''", "''"}, {"", "", ""}},
    };
    const int at = static_cast<int>(database());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        MakeTable("types", std::string("v ") + c.type[at]);
        Run("INSERT INTO types VALUES (" + c.value[at] + ")");
        const std::string text = RunTold("SELECT v, 'end' FROM types", c.message[at]);
        EXPECT_EQ(text.size(), c.expected[at].size() + 4);
        EXPECT_TRUE(text == c.expected[at] + "\tend") << text.substr(0, 200);
    }
}

// Definitions run like any statement and give the empty text; a failed one
// gives the database's message.
TEST_P(ExecuteTest, DefinitionsRunAndAFailedOneDeliversItsMessage) {
    const bool maria = database() == Database::MariaDB;
    Run("DROP TABLE IF EXISTS defined");
    const std::string statements[] = {
        "CREATE TABLE defined (a INTEGER)",
        "ALTER TABLE defined ADD COLUMN b VARCHAR(10)",
        "CREATE INDEX defined_b ON defined (b)",
        "INSERT INTO defined VALUES (1, 'one')",
        maria ? "DROP INDEX defined_b ON defined" : "DROP INDEX defined_b",
    };
    for (const std::string& sql : statements) EXPECT_EQ(Run(sql), "") << sql;
    EXPECT_EQ(Run("SELECT a, b FROM defined"), "1\tone");
    EXPECT_NE(Fail("CREATE TABLE defined (a INTEGER)").find("already exists"), std::string::npos)
        << host.Variable("Err");
    EXPECT_EQ(Run("DROP TABLE defined"), "");
    const char* missing[] = {"no such table", "does not exist", "Unknown table"};
    EXPECT_NE(Fail("DROP TABLE defined").find(missing[static_cast<int>(database())]), std::string::npos)
        << host.Variable("Err");
}

// A diagnostic whose escaped form does not fit the assignment still reaches
// the lesson: cut after a whole escape and ended with "...". Before, nothing
// was sent, and the "" of the last success made the failure look like one.
// A plain message longer than the 512-byte diagnostic buffer arrives cut by
// the driver and is marked the same way.
//
// MariaDB's driver keeps a diagnostic in 512 bytes with its prefix
// ("[ma-3.1.15][10.11.19-MariaDB-...]", 39 bytes here): a server message of
// up to 472 bytes fills it, and a longer one is dropped whole, so that the
// lesson gets the prefix alone (a failure, with nothing of its reason).
TEST_P(ExecuteTest, ADiagnosticTooLongForTheAssignmentArrivesCut) {
    const bool maria = database() == Database::MariaDB;
    struct LongCase {
        char marker;
        size_t count;
        bool onlyThePrefix;  // MariaDB's driver drops the server's text
    } cases[] = {
        {'"', 300, false},
        {'\\', 300, false},
        {'x', maria ? 472u : 3000u, false},
        {'x', 512, maria},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(1, c.marker) + " x " + std::to_string(c.count));
        EXPECT_EQ(Run("SELECT 1"), "1");
        host.Forget();
        EXPECT_EQ(ODBCEXECUTE(handle, FailingWith(std::string(c.count, c.marker)).c_str()), nullptr);
        ASSERT_EQ(host.received().size(), 1u);
        EXPECT_LE(host.received()[0].size() + 1, 542u);
        EXPECT_TRUE(host.problems().empty());
        const std::string message = host.Variable("Err");
        if (c.onlyThePrefix) {
            EXPECT_EQ(message.substr(0, 12), "[ma-3.1.15][") << message;
            EXPECT_EQ(message.find(c.marker), std::string::npos) << message;
            continue;
        }
        ASSERT_GT(message.size(), 100u) << message;
        EXPECT_EQ(message.substr(message.size() - 3), "...");
        // What stands before the mark is the driver's own text: a run of the
        // characters that the statement held, cut between two of them.
        EXPECT_EQ(message[message.size() - 4], c.marker) << message;
        EXPECT_NE(message.find(std::string(100, c.marker)), std::string::npos) << message;
    }
}

bool IsUtf8(const std::string& text) {
    for (size_t at = 0; at < text.size();) {
        unsigned char lead = static_cast<unsigned char>(text[at]);
        size_t length = lead < 0x80                    ? 1
                        : lead >= 0xC2 && lead <= 0xDF ? 2
                        : lead >= 0xE0 && lead <= 0xEF ? 3
                        : lead >= 0xF0 && lead <= 0xF4 ? 4
                                                       : 0;
        if (length == 0 || at + length > text.size()) return false;
        for (size_t i = 1; i < length; ++i)
            if ((static_cast<unsigned char>(text[at + i]) & 0xC0) != 0x80) return false;
        at += length;
    }
    return true;
}

// A message of characters beyond ASCII cut by the driver's buffer or by the
// assignment ends after a whole character, before "...". SQLite's and
// PostgreSQL's texts are UTF-8 here. MariaDB's driver drops a message that
// does not fit its buffer whole (above), so there only the assignment cuts,
// and its message arrives in the C locale as one byte per character (see
// the next test), which is not UTF-8: it is cut after a whole byte.
TEST_P(ExecuteTest, AMessageCutInsideACharacterEndsBeforeIt) {
    const std::string e = "\xc3\xa9", euro = "\xe2\x82\xac";
    auto times = [](const std::string& text, size_t count) {
        std::string all;
        for (size_t i = 0; i < count; ++i) all += text;
        return all;
    };
    const bool maria = database() == Database::MariaDB;
    // Enough to pass the assignment's 542 bytes once escaped; for MariaDB
    // few enough for its driver's buffer (472 bytes of the server's text).
    const std::string quotes(maria ? 200 : 120, '"');
    const size_t characters = maria ? 135 : 200;
    struct CutCase {
        const char* label;
        std::string text;
        std::string lastCharacter;  // the one before "..."
        bool skipForMariaDB;        // too long for its driver
    } cases[] = {
        {"two-byte characters past the buffer", times(e, 300), e, true},
        {"the same one byte later", "x" + times(e, 300), e, true},
        {"three-byte characters past the buffer", times(euro, 200), euro, true},
        {"three-byte characters, one byte later", "x" + times(euro, 200), euro, true},
        {"three-byte characters, two bytes later", "xx" + times(euro, 200), euro, true},
        {"escapes and two-byte characters past the assignment", quotes + times(e, characters), e, false},
        {"the same one byte later", quotes + "x" + times(e, characters), e, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        if (maria && c.skipForMariaDB) continue;
        const std::string message = Fail(FailingWith(c.text));
        const std::string last = maria ? "\xe9" : c.lastCharacter;
        EXPECT_EQ(IsUtf8(message), !maria) << message;
        ASSERT_GT(message.size(), 3 + last.size()) << message;
        EXPECT_EQ(message.substr(message.size() - 3), "...") << message;
        EXPECT_EQ(message.substr(message.size() - 3 - last.size(), last.size()), last) << message;
    }
}

// Quotes, backslashes and text beyond ASCII in a message arrive as the
// driver manager hands them over. SQLite's and PostgreSQL's drivers give
// the bytes of the text. MariaDB's gives its messages in UTF-16, which
// unixODBC turns into the character set of the process's locale; in the C
// locale of the tests a character beyond ASCII arrives as the low byte of
// its code: "é" (U+00E9) as E9, "€" (U+20AC) as AC.
TEST_P(ExecuteTest, AMessageWithQuotesBackslashesAndNonAsciiTextArrivesAsItIs) {
    const std::string ascii = "say \"hi\" at C:\\new\\ 'caf";
    const std::string text = ascii + "\xc3\xa9' \xe2\x82\xac";
    const std::string message = Fail(FailingWith(text));
    const std::string expected = database() == Database::MariaDB ? ascii + "\xe9' \xac" : text;
    EXPECT_NE(message.find(expected), std::string::npos) << message;
    EXPECT_NE(message.substr(message.size() - 3), "...") << message;
}

// A longer value is cut there, and the error variable says so.
TEST_P(ExecuteTest, AValueArrivesWithAtMost29998Characters) {
    EXPECT_EQ(RunTold("SELECT " + Repeated('v', 40000), kLongValueMessage), std::string(29998, 'v'));
    EXPECT_EQ(Run("SELECT " + Repeated('w', 29998)), std::string(29998, 'w'));
    // Long values arrive in pieces; none of their edges shows in the text.
    for (size_t length : {255, 256, 257, 511, 767, 768, 769, 5000, 29997, 29999}) {
        SCOPED_TRACE(length);
        EXPECT_EQ(RunTold("SELECT " + Repeated('p', length) + ", 'next'", length > 29998 ? kLongValueMessage : ""),
                  std::string(length < 29998 ? length : 29998, 'p') + "\tnext");
    }
    // Trailing blanks that span pieces go too.
    EXPECT_EQ(Run("SELECT " + Joined(Repeated('t', 300), Repeated(' ', 700))), std::string(300, 't'));
}

// A value that holds a zero byte cannot travel in the NUL-terminated text:
// it ends before the zero byte, the rows around it arrive whole, and the
// error variable says that a value was cut. Where the zero byte stands
// against the pieces in which a value is read (the first holds 255 bytes,
// the next 511) does not matter. Before, MariaDB's value was cut with an
// empty error variable. PostgreSQL's text cannot hold a zero byte, and
// SQLite's driver hands on the text up to it.
TEST_P(ExecuteTest, AValueHoldingAZeroByteEndsThereAndTheLessonIsTold) {
    auto withZero = [&](size_t before) {
        const std::string head = Repeated('x', before);
        if (database() == Database::MariaDB) return "concat(" + head + ", char(0), 'tail')";
        if (database() == Database::SQLite) return head + " || char(0) || 'tail'";
        return head + " || 'tail'";
    };
    // SQLite's driver gives the text up to the zero byte as the whole
    // value, so that SQLGATE cannot see the rest (see docs/reference.md,
    // "Database differences").
    const bool cut = database() == Database::MariaDB;
    for (size_t before : {0, 1, 254, 255, 256, 766, 767, 1000, 29990}) {
        SCOPED_TRACE(before);
        const std::string expected = std::string(before, 'x') + (database() == Database::PostgreSQL ? "tail" : "");
        EXPECT_EQ(RunTold("SELECT 'first', " + withZero(before) + ", 'end'", cut ? kZeroByteMessage : ""),
                  "first\t" + expected + "\tend");
    }
    // The rows after the one with the cut value arrive as well.
    const std::string middle = database() == Database::PostgreSQL ? "xtail" : "x";
    const std::string rows = "SELECT 'a' UNION ALL SELECT " + withZero(1) + " UNION ALL SELECT 'b'";
    EXPECT_EQ(RunTold(rows, cut ? kZeroByteMessage : ""), "a\r" + middle + "\rb");
}

// A long value of characters beyond ASCII arrives whole, however the driver
// splits it into pieces; one past the limit is cut after its last whole
// character within 29,998 bytes.
TEST_P(ExecuteTest, ALongValueOfMultiByteCharactersArrivesWhole) {
    const std::string e = "\xc3\xa9";
    auto times = [](const std::string& text, size_t count) {
        std::string all;
        for (size_t i = 0; i < count; ++i) all += text;
        return all;
    };
    // MariaDB's repeat() counts characters, SQLite's substr() too.
    auto repeated = [&](size_t count) {
        if (database() != Database::SQLite) return "repeat('" + e + "', " + std::to_string(count) + ")";
        return "substr(replace(hex(zeroblob(" + std::to_string(count) + ")), '0', '" + e + "'), 1, " +
               std::to_string(count) + ")";
    };
    for (size_t count : {127, 128, 129, 300, 5000, 14999}) {
        SCOPED_TRACE(count);
        const std::string text = Run("SELECT " + repeated(count) + ", 'next'");
        EXPECT_EQ(text.size(), 2 * count + 5);
        EXPECT_TRUE(text == times(e, count) + "\tnext");
    }
    // Past the limit: 29,998 bytes hold 14,999 whole characters, or after
    // one letter 14,998 and half of the next, which is left out.
    struct CutCase {
        std::string sql;
        std::string expected;
    } cuts[] = {
        {repeated(20000), times(e, 14999)},
        {Joined("'x'", repeated(20000)), "x" + times(e, 14998)},
    };
    for (const auto& c : cuts) {
        SCOPED_TRACE(c.expected.size());
        const std::string text = RunTold("SELECT " + c.sql + ", 'next'", kLongValueMessage);
        EXPECT_EQ(text.size(), c.expected.size() + 5);
        EXPECT_TRUE(text == c.expected + "\tnext");
    }
}

// The text with its NUL never passes 32,000 bytes. When a piece would carry
// it past, the text ends with the last whole row and the lesson is told.
TEST_P(ExecuteTest, AResultPastTheLimitEndsWithTheLastWholeRow) {
    MakeTable("big", "id INTEGER, a TEXT, b TEXT");
    const std::string first(29998, 'a');
    struct LimitCase {
        const char* label;
        size_t secondRow;  // length of the second row's value
        std::string expected;
        bool cut;
    } cases[] = {
        {"exactly 31,999 characters", 2000, first + "\r" + std::string(2000, 'b'), false},
        {"one character more", 2001, first, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        Run("DELETE FROM big");
        Run("INSERT INTO big VALUES (1, " + Repeated('a', 29998) + ", 'x')");
        Run("INSERT INTO big VALUES (2, " + Repeated('b', c.secondRow) + ", 'y')");
        Run("INSERT INTO big VALUES (3, 'short', 'z')");
        host.SetVariable("Err", "");
        std::string text = test::TakeString(ODBCEXECUTE(handle, "SELECT a FROM big WHERE id < 3 ORDER BY id"));
        EXPECT_EQ(text.size(), c.expected.size());
        EXPECT_TRUE(text == c.expected);
        EXPECT_EQ(host.Variable("Err").empty(), !c.cut) << host.Variable("Err");
        if (c.cut) EXPECT_NE(host.Variable("Err").find("32,000"), std::string::npos);
    }
    // A short row after the one that did not fit is not appended either,
    // and a first row that does not fit leaves the empty text.
    host.SetVariable("Err", "");
    std::string text = test::TakeString(ODBCEXECUTE(handle, "SELECT a FROM big ORDER BY id"));
    EXPECT_TRUE(text == first);
    EXPECT_FALSE(host.Variable("Err").empty());
    host.SetVariable("Err", "");
    text = test::TakeString(ODBCEXECUTE(handle, "SELECT a, a FROM big WHERE id = 1"));
    EXPECT_EQ(text, "");
    EXPECT_FALSE(host.Variable("Err").empty());
}

TEST_P(ExecuteTest, UnusualStatementTextsAreHandedOnUnchanged) {
    // A statement of one megabyte, most of it a comment.
    std::string huge = "SELECT 'big' /* " + std::string(1 << 20, '-') + " */";
    EXPECT_EQ(Run(huge), "big");
    // Bytes above 127 travel both ways as they are (UTF-8 for the servers'
    // databases, any bytes for SQLite's).
    std::string word = database() != Database::SQLite ? "caf\xc3\xa9 \xe2\x82\xac" : "caf\xe9 \xff\x80";
    MakeTable("bytes", "a VARCHAR(20)");
    Run("INSERT INTO bytes VALUES ('" + word + "')");
    EXPECT_EQ(Run("SELECT a FROM bytes"), word);
}

// A statement may give more than one result. The text holds the rows of
// the first result that has columns: the counts of inserts and definitions
// before it are passed over. A further set that holds rows is not returned,
// and the error variable says so; a failure in any later result fails the
// whole call. Before, `CREATE ...; SELECT 1` gave "" and `SELECT 1;
// SELECT 2` gave "1", each with an empty error variable, and a MariaDB
// procedure that selected rows and then failed gave the rows and "".
// PostgreSQL runs every statement of a text and fails at once when one of
// them fails; SQLite and MariaDB take one statement a call, so MariaDB's
// results come from procedures (whose last result is the call's status,
// without columns).
TEST_P(ExecuteTest, EveryResultIsReturnedOrToldAndALaterFailureFailsTheCall) {
    if (database() == Database::MariaDB) {
        const char* procedures[][2] = {
            {"selects_then_fails", "SELECT 1; SIGNAL SQLSTATE '45000' SET MESSAGE_TEXT = 'late failure';"},
            {"selects_twice", "SELECT 1; SELECT 2;"},
            {"selects_then_nothing", "SELECT 1; SELECT 2 FROM DUAL WHERE 1 = 0;"},
            {"selects_nothing_then_rows", "SELECT 1 FROM DUAL WHERE 1 = 0; SELECT 2;"},
            {"sets_then_selects", "SET @made = 1; SELECT @made;"},
        };
        for (const auto& p : procedures) {
            Run(std::string("DROP PROCEDURE IF EXISTS ") + p[0]);
            Run(std::string("CREATE PROCEDURE ") + p[0] + "() BEGIN " + p[1] + " END");
        }
    }
    const char* oneOnly = "only one SQL statement allowed";
    struct ResultsCase {
        const char* label;
        const char* sql[3];  // SQLite, PostgreSQL, MariaDB
        bool fails[3];
        const char* expected[3];  // the text, or a part of the message
        const char* message[3];   // the error variable beside the text
    } cases[] = {
        {"a later result fails",
         {"SELECT 1; SELECT * FROM no_such_table", "SELECT 1; SELECT * FROM no_such_table",
          "CALL selects_then_fails()"},
         {true, true, true},
         {oneOnly, "no_such_table", "late failure"},
         {"", "", ""}},
        {"two sets of rows",
         {"SELECT 1; SELECT 2", "SELECT 1; SELECT 2", "CALL selects_twice()"},
         {true, false, false},
         {oneOnly, "1", "1"},
         {"", kLaterRowsMessage, kLaterRowsMessage}},
        {"a later set without rows",
         {"SELECT 1; SELECT 2 WHERE 1 = 0", "SELECT 1; SELECT 2 WHERE 1 = 0", "CALL selects_then_nothing()"},
         {true, false, false},
         {oneOnly, "1", "1"},
         {"", "", ""}},
        {"a first set without rows",
         {"SELECT 1 WHERE 1 = 0; SELECT 2", "SELECT 1 WHERE 1 = 0; SELECT 2", "CALL selects_nothing_then_rows()"},
         {true, false, false},
         {oneOnly, "", ""},
         {"", kLaterRowsMessage, kLaterRowsMessage}},
        // SQLite's driver runs a text that starts with a definition whole and
        // gives no result of its rows: SQLGATE cannot see them (see
        // docs/reference.md, "Database differences").
        {"a definition, then rows",
         {"CREATE TEMP TABLE made (a INTEGER); INSERT INTO made VALUES (7); SELECT a FROM made",
          "CREATE TEMP TABLE made (a INTEGER); INSERT INTO made VALUES (7); SELECT a FROM made",
          "CALL sets_then_selects()"},
         {false, false, false},
         {"", "7", "1"},
         {"", "", ""}},
    };
    const int at = static_cast<int>(database());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        if (c.fails[at]) EXPECT_NE(Fail(c.sql[at]).find(c.expected[at]), std::string::npos) << host.Variable("Err");
        else EXPECT_EQ(RunTold(c.sql[at], c.message[at]), c.expected[at]);
        EXPECT_EQ(Run("SELECT 'usable'"), "usable");
    }
}

// Through a cursor the server computes rows as they are fetched, so the
// third of them fails in a later fetch: the rows gathered so far are thrown
// away and the lesson receives the server's message.
TEST(ExecuteFetch, AFetchThatFailsLaterGivesNoTextAndTheMessage) {
    test::HostWindow host;
    WORD handle = ODBCOPEN(host.word(), "Err", test::kPostgresCursorSource, test::kPostgresUser,
                           test::PostgresPassword().c_str());
    ASSERT_NE(handle, 0) << host.Variable("Err");
    EXPECT_EQ(test::TakeString(ODBCEXECUTE(handle, "SELECT 10 / (x - 9) FROM generate_series(1, 5) x")),
              "-1\r-1\r-1\r-2\r-2");
    EXPECT_EQ(ODBCEXECUTE(handle, "SELECT 10 / (x - 4) FROM generate_series(1, 5) x"), nullptr);
    EXPECT_NE(host.Variable("Err").find("division by zero"), std::string::npos) << host.Variable("Err");
    EXPECT_EQ(test::TakeString(ODBCEXECUTE(handle, "SELECT 'usable'")), "usable");
    // A further set of rows is told of through a cursor too.
    EXPECT_EQ(test::TakeString(ODBCEXECUTE(handle, "SELECT 1; SELECT 2")), "1");
    EXPECT_EQ(host.Variable("Err"), kLaterRowsMessage);
    ODBCCLOSE(handle);
}

// The rules that every build shares: a piece shorter than what the driver
// says it wrote ended at a zero byte of the value, and the message names
// every kind of loss, in a bounded buffer.
TEST(DroppedData, APieceShortOfWhatTheDriverWroteHeldAZeroByte) {
    struct PieceCase {
        long long arrived, size, indicator;
        bool totalKnown, zeroByte;
    } cases[] = {
        {3, 256, 3, true, false},       // a short value, whole
        {1, 256, 4, true, true},        // "A", NUL, "BC"
        {0, 256, 1, true, true},        // the value is one zero byte
        {255, 256, 1000, true, false},  // a full piece of a longer value
        {100, 256, 1000, true, true},   // a zero byte inside a full piece
        {255, 256, -4, false, false},   // a full piece without a total
        {10, 256, -4, false, true},     // a short one without a total
        {0, 1, 0, true, false},         // no room for anything but the NUL
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.arrived) + " of " + std::to_string(c.indicator));
        EXPECT_EQ(PieceEndsAtZeroByte(c.arrived, c.size, c.indicator, c.totalKnown), c.zeroByte);
    }
}

TEST(DroppedData, TheMessageNamesEveryLossInAFixedOrder) {
    DroppedData none, all, two;
    all.zeroByte = all.longValue = all.laterRows = all.resultCut = true;
    two.laterRows = two.zeroByte = true;
    char message[400];
    DroppedDataMessage(none, message, sizeof message);
    EXPECT_STREQ(message, "");
    DroppedDataMessage(two, message, sizeof message);
    EXPECT_EQ(std::string(message), std::string(kZeroByteMessage) + " " + kLaterRowsMessage);
    DroppedDataMessage(all, message, sizeof message);
    EXPECT_EQ(std::string(message), std::string(kZeroByteMessage) + " " + kLongValueMessage + " " + kLaterRowsMessage +
                                        " " + kResultCutMessage);
    EXPECT_LT(strlen(message), 360u);
    char small[10];
    DroppedDataMessage(all, small, sizeof small);
    EXPECT_EQ(std::string(small), std::string(kZeroByteMessage).substr(0, 9));
}

// A text of many small pieces (tabs, short values, carriage returns) must
// not be reallocated, and so copied, once per piece: the block doubles, and
// the lesson gets one unlocked block of the text's size.
TEST(ResultText, GrowsByDoublingAndIsHandedOnAsOneBlockOfItsSize) {
    ResultText result;
    ASSERT_TRUE(StartResultText(&result));
    std::set<size_t> sizes;
    for (int piece = 0; piece < 31000; ++piece) {
        ASSERT_TRUE(AddResultPiece(&result, "x", 1));
        sizes.insert(result.text.Capacity());
    }
    // 1024, 2048, ... 16384 bytes, then the 32,000-byte limit.
    EXPECT_LE(sizes.size(), 7u);
    EXPECT_LE(*sizes.rbegin(), 32000u);
    HGLOBAL block = HandOnResultText(&result);
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(GlobalSize(block), 31001u);
    EXPECT_EQ(GlobalFlags(block) & GMEM_LOCKCOUNT, 0u);
    EXPECT_TRUE(test::TakeString(block) == std::string(31000, 'x'));
}

// A piece that would carry the text with its NUL past 32,000 bytes cuts it
// back to its last whole row; one that just fits is kept.
TEST(ResultText, APiecePastTheLimitCutsTheTextBackToItsLastRow) {
    struct LimitCase {
        size_t row;    // a whole row first
        size_t piece;  // then a piece of the next
        bool appended;
        size_t length;  // of the text handed on
    } cases[] = {
        {31990, 9, true, 31999},
        {31990, 10, false, 31990},
        {0, 31999, true, 31999},
        {0, 32000, false, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.row) + " then " + std::to_string(c.piece));
        ResultText result;
        ASSERT_TRUE(StartResultText(&result));
        const std::string row(c.row, 'r'), piece(c.piece, 'p');
        if (c.row > 0) ASSERT_TRUE(AddResultPiece(&result, row.c_str(), static_cast<DWORD>(c.row)));
        result.rowEnd = result.text.Size();
        EXPECT_EQ(AddResultPiece(&result, piece.c_str(), static_cast<DWORD>(c.piece)), c.appended);
        EXPECT_EQ(result.dropped.resultCut, !c.appended);
        EXPECT_TRUE(test::TakeString(HandOnResultText(&result)) == (row + piece).substr(0, c.length));
    }
}

INSTANTIATE_TEST_SUITE_P(Sources, ExecuteTest, ::testing::ValuesIn(test::kDataSources),
                         [](const ::testing::TestParamInfo<test::DataSource>& info) {
                             return std::string(info.param.label);
                         });

}  // namespace

// ODBCExecute against SQLite and PostgreSQL: the shape of the result text,
// its limits, commits, and the messages of failed statements.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "odbc/connections.h"
#include "odbc/execute.h"
#include "odbc/exports.h"
#include "odbc_test_support.h"
#include "support/handles.h"

namespace {

struct Source {
    const char* label;
    const char* name;
    bool postgres;
};

class ExecuteTest : public ::testing::TestWithParam<Source> {
protected:
    void SetUp() override {
        handle = Open();
        ASSERT_NE(handle, 0) << host.Variable("Err");
    }
    void TearDown() override {
        while (ConnectionCount > 0) ODBCCLOSE(ConnectionTable[0].Id);
    }

    WORD Open() {
        if (GetParam().postgres)
            return ODBCOPEN(host.word(), "Err", GetParam().name, test::kPostgresUser, test::PostgresPassword().c_str());
        return ODBCOPEN(host.word(), "Err", GetParam().name, "", "");
    }

    // Runs a statement that must succeed and gives its text.
    std::string Run(const std::string& sql, WORD on = 0) {
        host.SetVariable("Err", "not cleared");
        std::string text = test::TakeString(ODBCEXECUTE(on ? on : handle, sql.c_str()));
        EXPECT_EQ(host.Variable("Err"), "") << sql;
        return text;
    }

    // A fresh table of the given columns, all of them text.
    void MakeTable(const std::string& table, const std::string& columns) {
        Run("DROP TABLE IF EXISTS " + table);
        EXPECT_EQ(Run("CREATE TABLE " + table + " (" + columns + ")"), "");
    }

    // An SQL expression giving count times the letter.
    std::string Repeated(char letter, size_t count) const {
        std::string quoted = std::string("'") + letter + "'";
        if (GetParam().postgres) return "repeat(" + quoted + ", " + std::to_string(count) + ")";
        return "substr(replace(hex(zeroblob(" + std::to_string(count) + ")), '0', " + quoted + "), 1, " +
               std::to_string(count) + ")";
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

TEST_P(ExecuteTest, ARejectedStatementDeliversTheFirstDiagnostic) {
    struct FailureCase {
        const char* sql;
        const char* expectedPart;
    } cases[] = {
        {"SELEC 1", "syntax error"},
        {"SELECT * FROM no_such_table", "no_such_table"},
        {"", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.sql);
        host.SetVariable("Err", "");
        EXPECT_EQ(ODBCEXECUTE(handle, c.sql), nullptr);
        EXPECT_FALSE(host.Variable("Err").empty());
        EXPECT_NE(host.Variable("Err").find(c.expectedPart), std::string::npos) << host.Variable("Err");
    }
    // The connection is still usable afterwards.
    EXPECT_EQ(Run("SELECT 'ok'"), "ok");
}

// A diagnostic whose escaped form does not fit the assignment still reaches
// the lesson: cut after a whole escape and ended with "...". Before, nothing
// was sent, and the "" of the last success made the failure look like one.
// A plain message longer than the 512-byte diagnostic buffer arrives cut by
// the driver manager and is marked the same way.
TEST_P(ExecuteTest, ADiagnosticTooLongForTheAssignmentArrivesCut) {
    auto failing = [&](char c) {
        return GetParam().postgres ? "DO $$ BEGIN RAISE EXCEPTION '%', repeat('" + std::string(1, c) + "', 300" +
                                         (c == 'x' ? "0" : "") + "); END $$"
                                   : "SELECT * FROM [" + std::string(c == 'x' ? 3000 : 300, c) + "]";
    };
    const char markers[] = {GetParam().postgres ? '"' : '\\', 'x'};
    for (char marker : markers) {
        SCOPED_TRACE(marker);
        EXPECT_EQ(Run("SELECT 1"), "1");
        host.Forget();
        EXPECT_EQ(ODBCEXECUTE(handle, failing(marker).c_str()), nullptr);
        ASSERT_EQ(host.received().size(), 1u);
        EXPECT_LE(host.received()[0].size() + 1, 542u);
        EXPECT_TRUE(host.problems().empty());
        const std::string message = host.Variable("Err");
        ASSERT_GT(message.size(), 100u) << message;
        EXPECT_EQ(message.substr(message.size() - 3), "...");
        // What stands before the mark is the driver's own text: a run of the
        // characters that the statement held, cut between two of them.
        EXPECT_EQ(message[message.size() - 4], marker) << message;
        EXPECT_NE(message.find(std::string(100, marker)), std::string::npos) << message;
    }
}

TEST_P(ExecuteTest, AValueArrivesWithAtMost29998Characters) {
    EXPECT_EQ(Run("SELECT " + Repeated('v', 40000)), std::string(29998, 'v'));
    EXPECT_EQ(Run("SELECT " + Repeated('w', 29998)), std::string(29998, 'w'));
    // Long values arrive in pieces; none of their edges shows in the text.
    for (size_t length : {255, 256, 257, 511, 767, 768, 769, 5000, 29997, 29999}) {
        SCOPED_TRACE(length);
        EXPECT_EQ(Run("SELECT " + Repeated('p', length) + ", 'next'"),
                  std::string(length < 29998 ? length : 29998, 'p') + "\tnext");
    }
    // Trailing blanks that span pieces go too.
    EXPECT_EQ(Run("SELECT " + Repeated('t', 300) + " || " + Repeated(' ', 700)), std::string(300, 't'));
}

// The text with its NUL never passes 32,000 bytes. When a piece would carry
// it past, the text ends with the last whole row and the lesson is told.
TEST_P(ExecuteTest, AResultPastTheLimitEndsWithTheLastWholeRow) {
    MakeTable("big", "id INTEGER, a TEXT, b TEXT");
    const std::string first(29998, 'a');
    struct LimitCase {
        const char* label;
        size_t secondRow;   // length of the second row's value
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
    // Bytes above 127 travel both ways as they are (UTF-8 for PostgreSQL's
    // database, any bytes for SQLite's).
    std::string word = GetParam().postgres ? "caf\xc3\xa9 \xe2\x82\xac" : "caf\xe9 \xff\x80";
    MakeTable("bytes", "a VARCHAR(20)");
    Run("INSERT INTO bytes VALUES ('" + word + "')");
    EXPECT_EQ(Run("SELECT a FROM bytes"), word);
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
    ODBCCLOSE(handle);
}

// A text of many small pieces (tabs, short values, carriage returns) must
// not be reallocated, and so copied, once per piece: the block doubles.
TEST(AppendResultText, GrowsTheBlockByDoublingNotByEachPiece) {
    HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, 1024);
    DWORD used = 0;
    std::set<SIZE_T> sizes;
    for (int piece = 0; piece < 31000; ++piece) {
        block = AppendResultText(block, "x", &used);
        ASSERT_NE(block, nullptr);
        sizes.insert(GlobalSize(block));
    }
    EXPECT_EQ(used, 31000u);
    // 1024, 2048, ... 16384 bytes, then the 32,000-byte limit.
    EXPECT_LE(sizes.size(), 7u);
    EXPECT_LE(GlobalSize(block), 32768u);
    EXPECT_TRUE(test::TakeString(block) == std::string(31000, 'x'));
}

INSTANTIATE_TEST_SUITE_P(Sources, ExecuteTest,
                         ::testing::Values(Source{"SQLite", test::kSqliteSource, false},
                                           Source{"PostgreSQL", test::kPostgresSource, true}),
                         [](const ::testing::TestParamInfo<Source>& info) { return std::string(info.param.label); });

}  // namespace

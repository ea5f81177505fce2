// ODBCOpen and ODBCClose against real data sources: the table of open
// connections, and every assignment that the host receives.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "odbc/connections.h"
#include "odbc/exports.h"
#include "odbc_test_support.h"
#include "support/handles.h"

namespace {

class ConnectionsTest : public ::testing::Test {
  protected:
    void TearDown() override {
        // Whatever a test left open is closed, so that the next one starts
        // with an empty table.
        while (ConnectionCount > 0) ODBCCLOSE(ConnectionTable[0].id);
    }

    WORD OpenSqlite(const char* errorVar = "Err") {
        return ODBCOPEN(host.word(), errorVar, test::kSqliteSource, "", "");
    }

    test::HostWindow host;
};

TEST_F(ConnectionsTest, OpenAssignsTheEmptyTextAndCloseClearsAgain) {
    host.SetVariable("Err", "old message");
    WORD handle = OpenSqlite();
    ASSERT_NE(handle, 0);
    EXPECT_TRUE(IsOpenConnection(handle));
    ASSERT_EQ(host.received(), std::vector<std::string>{"Err:=\"\""});
    host.SetVariable("Err", "old message");
    ODBCCLOSE(handle);
    EXPECT_FALSE(IsOpenConnection(handle));
    EXPECT_EQ(host.Variable("Err"), "");
    EXPECT_EQ(ConnectionCount, 0);
}

TEST_F(ConnectionsTest, AMissingDataSourceDeliversTheDriverManagersDiagnostic) {
    host.SetVariable("Err", "");
    host.Forget();
    EXPECT_EQ(ODBCOPEN(host.word(), "Err", "no_such_source", "", ""), 0);
    EXPECT_EQ(host.received().size(), 1u);
    EXPECT_NE(host.Variable("Err").find("not found"), std::string::npos) << host.Variable("Err");
    EXPECT_EQ(ConnectionCount, 0);
}

// The driver manager names the driver library it cannot load; a name of
// quotes and backslashes makes the message too long for the assignment,
// and it arrives cut, ending with "...".
TEST_F(ConnectionsTest, AnOpenMessageTooLongForTheAssignmentArrivesCut) {
    host.SetVariable("Err", "");
    host.Forget();
    EXPECT_EQ(ODBCOPEN(host.word(), "Err", "lesson_broken_driver", "", ""), 0);
    ASSERT_EQ(host.received().size(), 1u);
    EXPECT_LE(host.received()[0].size() + 1, 542u);
    const std::string message = host.Variable("Err");
    ASSERT_GT(message.size(), 200u) << message;
    EXPECT_EQ(message.substr(message.size() - 3), "...");
    EXPECT_NE(message.find(std::string(100, '"')), std::string::npos) << message;
    EXPECT_EQ(ConnectionCount, 0);
}

TEST_F(ConnectionsTest, TheHundredAndFirstOpenIsRefusedWithoutAMessage) {
    std::vector<WORD> handles;
    for (int i = 0; i < kConnectionLimit; ++i) {
        WORD handle = OpenSqlite();
        ASSERT_NE(handle, 0) << "open number " << i + 1 << ": " << host.Variable("Err");
        handles.push_back(handle);
    }
    EXPECT_EQ(ConnectionCount, kConnectionLimit);
    host.Forget();
    host.SetVariable("Err", "untouched");
    EXPECT_EQ(OpenSqlite(), 0);
    EXPECT_TRUE(host.received().empty());
    EXPECT_EQ(host.Variable("Err"), "untouched");

    ODBCCLOSE(handles[50]);
    WORD again = OpenSqlite();
    EXPECT_NE(again, 0);
    // Every open handle is a different word, and none is 0.
    handles[50] = again;
    for (size_t i = 0; i < handles.size(); ++i)
        for (size_t j = i + 1; j < handles.size(); ++j) ASSERT_NE(handles[i], handles[j]);
}

TEST_F(ConnectionsTest, ClosingTheMiddleOfThreeKeepsTheOrderOfTheOthers) {
    WORD first = OpenSqlite(), second = OpenSqlite(), third = OpenSqlite();
    ASSERT_TRUE(first && second && third);
    HGLOBAL firstRecord = ConnectionTable[0].record, thirdRecord = ConnectionTable[2].record;
    ODBCCLOSE(second);
    ASSERT_EQ(ConnectionCount, 2);
    EXPECT_EQ(ConnectionTable[0].id, first);
    EXPECT_EQ(ConnectionTable[0].record, firstRecord);
    EXPECT_EQ(ConnectionTable[1].id, third);
    EXPECT_EQ(ConnectionTable[1].record, thirdRecord);
    // Both still work.
    EXPECT_EQ(test::TakeString(ODBCEXECUTE(first, "SELECT 1")), "1");
    EXPECT_EQ(test::TakeString(ODBCEXECUTE(third, "SELECT 3")), "3");
}

TEST_F(ConnectionsTest, HandlesThatAreNotOpenAreIgnoredAndNothingIsSent) {
    WORD open = OpenSqlite();
    ASSERT_NE(open, 0);
    WORD closed = OpenSqlite();
    ODBCCLOSE(closed);
    host.Forget();
    host.SetVariable("Err", "untouched");
    const WORD handles[] = {0, 1, 65535, 0x5A5A, closed};
    for (WORD handle : handles) {
        if (handle == open) continue;
        SCOPED_TRACE(handle);
        EXPECT_FALSE(IsOpenConnection(handle));
        ODBCCLOSE(handle);
        EXPECT_EQ(ODBCEXECUTE(handle, "SELECT 1"), nullptr);
    }
    // Closing the closed handle a second time does nothing either.
    ODBCCLOSE(closed);
    EXPECT_TRUE(host.received().empty());
    EXPECT_EQ(host.Variable("Err"), "untouched");
    EXPECT_EQ(ConnectionCount, 1);
    EXPECT_TRUE(IsOpenConnection(open));
}

TEST_F(ConnectionsTest, WindowZeroOpensButNeverHearsAnything) {
    WORD handle = ODBCOPEN(0, "Err", test::kSqliteSource, "", "");
    ASSERT_NE(handle, 0);
    EXPECT_EQ(ODBCEXECUTE(handle, "SELECT FROM nowhere"), nullptr);
    ODBCCLOSE(handle);
    EXPECT_EQ(ODBCOPEN(0, "Err", "no_such_source", "", ""), 0);
    EXPECT_TRUE(host.received().empty());
}

TEST_F(ConnectionsTest, ErrorVariableNamesUpToSixtyThreeCharactersAreKept) {
    const std::string longest(63, 'v');
    WORD handle = OpenSqlite(longest.c_str());
    ASSERT_NE(handle, 0);
    EXPECT_STREQ(static_cast<ConnectionRecord*>(GlobalLock(ConnectionTable[0].record))->ErrorVariable, longest.c_str());
    GlobalUnlock(ConnectionTable[0].record);
    EXPECT_EQ(ODBCEXECUTE(handle, "SELECT FROM nowhere"), nullptr);
    EXPECT_FALSE(host.Variable(longest).empty());

    // A longer name is refused whole, with the message under the name as given.
    const std::string tooLong(64, 'w');
    EXPECT_EQ(OpenSqlite(tooLong.c_str()), 0);
    EXPECT_NE(host.Variable(tooLong).find("longer than 63 characters"), std::string::npos);
    EXPECT_EQ(ConnectionCount, 1);
}

TEST_F(ConnectionsTest, OpeningAndClosingAHundredTenTimesOverLeavesNothingBehind) {
    const int descriptorsBefore = test::OpenFileDescriptorCount();
    for (int round = 0; round < 10; ++round) {
        std::vector<WORD> handles;
        std::vector<HGLOBAL> records;
        for (int i = 0; i < kConnectionLimit; ++i) {
            handles.push_back(OpenSqlite());
            ASSERT_NE(handles.back(), 0) << "round " << round << ": " << host.Variable("Err");
            records.push_back(ConnectionTable[i].record);
        }
        for (WORD handle : handles) ODBCCLOSE(handle);
        ASSERT_EQ(ConnectionCount, 0);
        // Every record was given back (nothing was allocated meanwhile that
        // could have taken over a handle).
        for (HGLOBAL record : records) ASSERT_EQ(GlobalFlags(record), UINT(GMEM_INVALID_HANDLE));
    }
    EXPECT_EQ(host.Variable("Err"), "");
    // Each SQLite connection holds its database file open: a connection
    // that was never disconnected and freed would leave its descriptor.
    EXPECT_LE(test::OpenFileDescriptorCount(), descriptorsBefore + 5);
    WORD handle = OpenSqlite();
    EXPECT_EQ(test::TakeString(ODBCEXECUTE(handle, "SELECT 'still fine'")), "still fine");
}

using test::Database;

// ODBCOpen and a lost server on each database of the run, from one table.
class ConnectionsToEachDatabase : public ::testing::TestWithParam<test::DataSource> {
  protected:
    void SetUp() override {
        const std::string skip = test::SkipReason(GetParam());
        if (!skip.empty()) GTEST_SKIP() << skip;
    }
    void TearDown() override {
        while (ConnectionCount > 0) ODBCCLOSE(ConnectionTable[0].id);
    }

    WORD Open(const char* source, const char* user, const std::string& password) {
        return ODBCOPEN(host.word(), "Err", source, user, password.c_str());
    }

    test::HostWindow host;
};

// SQLite has no accounts: its driver takes any user and password. Each
// server names what it refused; a missing database is refused by name
// (MariaDB says the user may not reach it, as it does for any database
// that it does not let the user see).
TEST_P(ConnectionsToEachDatabase, OpensWithItsAccountAndRefusesAWrongOneAndAMissingDatabase) {
    const test::DataSource& source = GetParam();
    const bool sqlite = source.database == Database::SQLite;
    const std::string password = test::Password(source);
    struct OpenCase {
        const char* label;
        const char* source;
        const char* user;
        std::string password;
        bool opens[3];                // SQLite, PostgreSQL, MariaDB
        const char* expectedPart[3];  // a part of the message when it does not
    } cases[] = {
        {"the run's account", source.name, source.user, password, {true, true, true}, {"", "", ""}},
        {"a wrong password",
         source.name,
         source.user,
         password + "x",
         {true, false, false},
         {"", "password authentication failed", "Access denied for user 'lesson'"}},
        {"an unknown user",
         source.name,
         "nobody",
         password,
         {true, false, false},
         {"", "\"nobody\"", "Access denied for user 'nobody'"}},
        {"a missing database",
         source.missingName,
         source.user,
         password,
         {false, false, false},
         {"", "\"absent\" does not exist", "to database 'absent'"}},
    };
    const int at = static_cast<int>(source.database);
    const int descriptorsBefore = test::OpenFileDescriptorCount();
    // Ten rounds, so that a connection or socket left behind by a refused
    // open would show in the count of descriptors.
    for (int round = 0; round < 10; ++round) {
        for (const auto& c : cases) {
            SCOPED_TRACE(c.label);
            host.SetVariable("Err", "before");
            host.Forget();
            WORD handle = Open(c.source, c.user, c.password);
            EXPECT_EQ(host.received().size(), 1u);
            const std::string message = host.Variable("Err");
            if (c.opens[at]) {
                EXPECT_NE(handle, 0) << message;
                EXPECT_EQ(message, "");
                ODBCCLOSE(handle);
            } else {
                EXPECT_EQ(handle, 0);
                EXPECT_FALSE(message.empty());
                EXPECT_NE(message.find(c.expectedPart[at]), std::string::npos) << message;
            }
            // The password never appears in a message.
            if (!sqlite) EXPECT_EQ(message.find(password), std::string::npos) << message;
            EXPECT_EQ(ConnectionCount, 0);
        }
    }
    EXPECT_LE(test::OpenFileDescriptorCount(), descriptorsBefore + 3);
}

// The server goes away under an open connection: every call then fails
// with the driver's message, and once it is back a new open works. SQLite
// has no server to lose.
TEST_P(ConnectionsToEachDatabase, AStoppedServerFailsEveryCallAndARestartServesANewOpen) {
    const test::DataSource& source = GetParam();
    if (source.database == Database::SQLite) GTEST_SKIP() << "SQLite has no server to stop";
    const std::string password = test::Password(source);
    WORD handle = Open(source.name, source.user, password);
    ASSERT_NE(handle, 0) << host.Variable("Err");
    EXPECT_EQ(test::TakeString(ODBCEXECUTE(handle, "SELECT 1")), "1");

    ASSERT_TRUE(test::StopServer(source));
    for (int call = 0; call < 2; ++call) {
        host.SetVariable("Err", "");
        EXPECT_EQ(ODBCEXECUTE(handle, "SELECT 1"), nullptr);
        EXPECT_FALSE(host.Variable("Err").empty());
    }
    host.SetVariable("Err", "");
    EXPECT_EQ(Open(source.name, source.user, password), 0);
    EXPECT_FALSE(host.Variable("Err").empty());
    EXPECT_EQ(host.Variable("Err").find(password), std::string::npos);
    ODBCCLOSE(handle);
    EXPECT_EQ(host.Variable("Err"), "");
    EXPECT_EQ(ConnectionCount, 0);

    ASSERT_TRUE(test::RestartServer(source));
    WORD fresh = Open(source.name, source.user, password);
    ASSERT_NE(fresh, 0) << host.Variable("Err");
    EXPECT_EQ(test::TakeString(ODBCEXECUTE(fresh, "SELECT 2")), "2");
}

// A server that stops answering ends each call with the driver's message
// once the data source's time limit has passed: MariaDB's driver takes
// them from the data source (here 1 s for an answer, 2 s to connect; it
// tries a read three times). SQLGATE sets none of its own; PostgreSQL's
// driver has no limit for an answer, and SQLite no server.
TEST_P(ConnectionsToEachDatabase, AServerThatStopsAnsweringEndsTheCallWithAMessage) {
    const test::DataSource& source = GetParam();
    if (source.database != Database::MariaDB) GTEST_SKIP() << "only MariaDB's driver takes a time limit here";
    const std::string password = test::Password(source);
    WORD handle = Open("lesson_maria_impatient", source.user, password);
    ASSERT_NE(handle, 0) << host.Variable("Err");
    EXPECT_EQ(test::TakeString(ODBCEXECUTE(handle, "SELECT 1")), "1");

    // The server answers again at the end of the test, whatever happens.
    struct Thaw {
        ~Thaw() { EXPECT_TRUE(test::ThawMariaDb()); }
    };
    ASSERT_TRUE(test::FreezeMariaDb());
    {
        Thaw thaw;
        host.SetVariable("Err", "");
        EXPECT_EQ(ODBCEXECUTE(handle, "SELECT 1"), nullptr);
        EXPECT_NE(host.Variable("Err").find("Lost connection"), std::string::npos) << host.Variable("Err");
        host.SetVariable("Err", "");
        EXPECT_EQ(Open("lesson_maria_impatient", source.user, password), 0);
        EXPECT_FALSE(host.Variable("Err").empty());
        EXPECT_EQ(host.Variable("Err").find(password), std::string::npos);
        ODBCCLOSE(handle);
        EXPECT_EQ(ConnectionCount, 0);
    }
    WORD fresh = Open(source.name, source.user, password);
    ASSERT_NE(fresh, 0) << host.Variable("Err");
    EXPECT_EQ(test::TakeString(ODBCEXECUTE(fresh, "SELECT 2")), "2");
}

INSTANTIATE_TEST_SUITE_P(Sources, ConnectionsToEachDatabase, ::testing::ValuesIn(test::kDataSources),
                         [](const ::testing::TestParamInfo<test::DataSource>& info) {
                             return std::string(info.param.label);
                         });

}  // namespace

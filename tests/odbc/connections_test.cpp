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
        while (ConnectionCount > 0) ODBCCLOSE(ConnectionTable[0].Id);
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

TEST_F(ConnectionsTest, FailuresToOpenDeliverTheDriverManagersFirstDiagnostic) {
    const std::string password = test::PostgresPassword();
    ASSERT_FALSE(password.empty());
    const std::string wrongPassword = password + "x";
    struct FailureCase {
        const char* label;
        const char* source;
        const char* user;
        std::string password;
        const char* expectedPart;  // a part of the driver's own message
    } cases[] = {
        {"a missing data source", "no_such_source", "", "", "not found"},
        {"a missing SQLite file that must not be made", test::kMissingSqliteSource, "", "", ""},
        {"a wrong PostgreSQL password", test::kPostgresSource, test::kPostgresUser, wrongPassword, "password"},
        {"an unknown PostgreSQL user", test::kPostgresSource, "nobody", password, "nobody"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        host.SetVariable("Err", "");
        host.Forget();
        EXPECT_EQ(ODBCOPEN(host.word(), "Err", c.source, c.user, c.password.c_str()), 0);
        EXPECT_EQ(host.received().size(), 1u);
        const std::string message = host.Variable("Err");
        EXPECT_FALSE(message.empty());
        EXPECT_NE(message.find(c.expectedPart), std::string::npos) << message;
        // Neither password ever appears in a message.
        EXPECT_EQ(message.find(password), std::string::npos) << message;
        EXPECT_EQ(ConnectionCount, 0);
    }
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

TEST_F(ConnectionsTest, OpensPostgresWithTheRightPassword) {
    WORD handle = ODBCOPEN(host.word(), "Err", test::kPostgresSource, test::kPostgresUser,
                           test::PostgresPassword().c_str());
    ASSERT_NE(handle, 0) << host.Variable("Err");
    EXPECT_EQ(host.Variable("Err"), "");
    ODBCCLOSE(handle);
}

TEST_F(ConnectionsTest, TheHundredAndFirstOpenIsRefusedWithoutAMessage) {
    std::vector<WORD> handles;
    for (int i = 0; i < ConnectionLimit; ++i) {
        WORD handle = OpenSqlite();
        ASSERT_NE(handle, 0) << "open number " << i + 1 << ": " << host.Variable("Err");
        handles.push_back(handle);
    }
    EXPECT_EQ(ConnectionCount, ConnectionLimit);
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
    HGLOBAL firstRecord = ConnectionTable[0].Record, thirdRecord = ConnectionTable[2].Record;
    ODBCCLOSE(second);
    ASSERT_EQ(ConnectionCount, 2);
    EXPECT_EQ(ConnectionTable[0].Id, first);
    EXPECT_EQ(ConnectionTable[0].Record, firstRecord);
    EXPECT_EQ(ConnectionTable[1].Id, third);
    EXPECT_EQ(ConnectionTable[1].Record, thirdRecord);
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
    EXPECT_STREQ(static_cast<ConnectionRecord*>(GlobalLock(ConnectionTable[0].Record))->ErrorVariable,
                 longest.c_str());
    GlobalUnlock(ConnectionTable[0].Record);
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
        for (int i = 0; i < ConnectionLimit; ++i) {
            handles.push_back(OpenSqlite());
            ASSERT_NE(handles.back(), 0) << "round " << round << ": " << host.Variable("Err");
            records.push_back(ConnectionTable[i].Record);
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

// The server goes away under an open connection: every call then fails
// with the driver's message, and once it is back a new open works.
TEST_F(ConnectionsTest, AStoppedServerFailsEveryCallAndARestartServesANewOpen) {
    const std::string password = test::PostgresPassword();
    WORD handle = ODBCOPEN(host.word(), "Err", test::kPostgresSource, test::kPostgresUser, password.c_str());
    ASSERT_NE(handle, 0) << host.Variable("Err");
    EXPECT_EQ(test::TakeString(ODBCEXECUTE(handle, "SELECT 1")), "1");

    ASSERT_TRUE(test::StopPostgres());
    for (int call = 0; call < 2; ++call) {
        host.SetVariable("Err", "");
        EXPECT_EQ(ODBCEXECUTE(handle, "SELECT 1"), nullptr);
        EXPECT_FALSE(host.Variable("Err").empty());
    }
    host.SetVariable("Err", "");
    EXPECT_EQ(ODBCOPEN(host.word(), "Err", test::kPostgresSource, test::kPostgresUser, password.c_str()), 0);
    EXPECT_FALSE(host.Variable("Err").empty());
    EXPECT_EQ(host.Variable("Err").find(password), std::string::npos);
    ODBCCLOSE(handle);
    EXPECT_EQ(host.Variable("Err"), "");
    EXPECT_EQ(ConnectionCount, 0);

    ASSERT_TRUE(test::RestartPostgres());
    WORD fresh = ODBCOPEN(host.word(), "Err", test::kPostgresSource, test::kPostgresUser, password.c_str());
    ASSERT_NE(fresh, 0) << host.Variable("Err");
    EXPECT_EQ(test::TakeString(ODBCEXECUTE(fresh, "SELECT 2")), "2");
}

}  // namespace

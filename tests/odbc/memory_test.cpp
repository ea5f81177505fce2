// SQLGATE when global memory runs out: natively the platform layer can fail
// the n-th allocation on purpose, and every one that SQLGATE makes is
// reported with its own message, leaves nothing allocated, and leaves the
// connection usable. The seam is looked up at run time; where the platform
// has none (under Wine) the tests are skipped.
#include <gtest/gtest.h>

#include <string>

#include "odbc/connections.h"
#include "odbc/exports.h"
#include "odbc_test_support.h"
#include "support/handles.h"

#if !defined(_WIN32)
#include <dlfcn.h>
#endif

namespace {

// The kind of call that the seam fails: global memory allocations.
const int kAllocationCalls = 0;

struct FaultSeam {
    void (*arm)(int kind, long nth) = nullptr;
    long (*injected)() = nullptr;
    long (*liveAllocations)() = nullptr;
};

FaultSeam FindFaultSeam() {
    FaultSeam seam;
#if !defined(_WIN32)
    seam.arm = reinterpret_cast<void (*)(int, long)>(dlsym(RTLD_DEFAULT, "LessonFaultArm"));
    seam.injected = reinterpret_cast<long (*)()>(dlsym(RTLD_DEFAULT, "LessonFaultInjected"));
    seam.liveAllocations = reinterpret_cast<long (*)()>(dlsym(RTLD_DEFAULT, "LessonLiveAllocations"));
#endif
    if (!seam.arm || !seam.injected || !seam.liveAllocations) seam = FaultSeam();
    return seam;
}

class MemoryTest : public ::testing::Test {
  protected:
    void SetUp() override {
        seam = FindFaultSeam();
        if (!seam.arm) GTEST_SKIP() << "the platform cannot fail allocations on purpose";
        seam.arm(-1, 0);  // installs the counting hook before anything is allocated
    }
    void TearDown() override {
        if (seam.arm) seam.arm(-1, 0);
        while (ConnectionCount > 0) ODBCCLOSE(ConnectionTable[0].id);
    }

    FaultSeam seam;
    test::HostWindow host;
};

TEST_F(MemoryTest, ARecordThatCannotBeHadRefusesTheOpen) {
    long before = seam.liveAllocations();
    seam.arm(kAllocationCalls, 1);
    EXPECT_EQ(ODBCOPEN(host.word(), "Err", test::kSqliteSource, "", ""), 0);
    EXPECT_EQ(seam.injected(), 1);
    seam.arm(-1, 0);
    EXPECT_EQ(host.Variable("Err"), "Couldn't allocate space to store database info.");
    EXPECT_EQ(ConnectionCount, 0);
    EXPECT_EQ(seam.liveAllocations(), before);
}

// An open that fails after its record was had (the data source is missing,
// or its driver cannot be loaded) gives the record back: the count of live
// blocks is as before, and so is the table. An open and close first makes
// the layer grow its table of handles, which it keeps for the process.
TEST_F(MemoryTest, AFailedOpenGivesItsRecordBack) {
    ODBCCLOSE(ODBCOPEN(host.word(), "Err", test::kSqliteSource, "", ""));
    for (const char* source : {"no_such_source", "lesson_broken_driver"}) {
        SCOPED_TRACE(source);
        host.SetVariable("Err", "");
        long before = seam.liveAllocations();
        EXPECT_EQ(ODBCOPEN(host.word(), "Err", source, "", ""), 0);
        EXPECT_NE(host.Variable("Err"), "");
        EXPECT_EQ(ConnectionCount, 0);
        EXPECT_EQ(seam.liveAllocations(), before);
    }
}

// ODBCExecute allocates the field buffer, then the result block, then grows
// the block as the text needs and at last cuts it to the text.
TEST_F(MemoryTest, EveryAllocationOfAStatementIsReportedOrHarmless) {
    WORD handle = ODBCOPEN(host.word(), "Err", test::kSqliteSource, "", "");
    ASSERT_NE(handle, 0) << host.Variable("Err");
    const std::string longValue(3000, 'g');
    const std::string longQuery = "SELECT '" + longValue + "'";
    struct AllocationCase {
        const char* label;
        long failing;
        std::string sql;
        const char* expectedText;  // nullptr: no text
        const char* expectedMessage;
    } cases[] = {
        {"the field buffer", 1, "SELECT 'short'", nullptr, "Couldn't allocate temporary space to store results."},
        {"the result block", 2, "SELECT 'short'", nullptr, "Couldn't allocate space to store the results."},
        {"growing the result block", 3, longQuery, nullptr, "Couldn't allocate space to store the results."},
        {"an insert's result block", 2, "CREATE TABLE IF NOT EXISTS memory_probe (a TEXT)", nullptr,
         "Couldn't allocate space to store the results."},
        // Cutting the block to the text cannot lose it: the larger block is kept.
        {"cutting the block to the text", 3, "SELECT 'short'", "short", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        host.SetVariable("Err", "untouched");
        long before = seam.liveAllocations();
        seam.arm(kAllocationCalls, c.failing);
        HGLOBAL result = ODBCEXECUTE(handle, c.sql.c_str());
        EXPECT_EQ(seam.injected(), 1);
        seam.arm(-1, 0);
        if (c.expectedText) EXPECT_EQ(test::TakeString(result), c.expectedText);
        else EXPECT_EQ(result, nullptr);
        EXPECT_EQ(host.Variable("Err"), c.expectedMessage);
        EXPECT_EQ(seam.liveAllocations(), before);
        // The connection goes on as before.
        EXPECT_EQ(test::TakeString(ODBCEXECUTE(handle, longQuery.c_str())), longValue);
    }
}

}  // namespace

// An interaction record reaches the file whole or not at all: a write that
// stores only part of the record (made short on purpose with the layer's
// fault injection) leaves the file as it was, and the next record is whole
// and in its columns. The same on a real file system that fills up is in
// tests/cmi (full_disk.sh), on both builds.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "reliability/lesson_module.h"
#include "support/csv_reader.h"
#include "support/test_files.h"

extern "C" {
void WINAPI LessonFaultArm(int kind, long nth);
void WINAPI LessonFaultArmShortWrite(long nth);
long WINAPI LessonFaultInjected(void);
}

namespace {

using reliability::Lesson;

class InteractionsWrite : public ::testing::Test {
  protected:
    void SetUp() override { ASSERT_TRUE(reliability::LoadLesson(test::BuiltFile("VNINT32.U32"), &lesson_)); }
    void TearDown() override {
        LessonFaultArm(-1, 0);
        reliability::UnloadLesson(&lesson_);
        test::RemoveFile(test::ParamFilePath());
    }
    void Add(const std::string& custom, const std::string& response = "B") {
        lesson_.AddInteractionEx("22/12/26", "10:15:00", "Q1", "OBJ-QUIZ", "C", "B", response.c_str(), "C", "1",
                                 "00:00:12", custom.c_str());
    }
    // Every record of the file has the header's number of fields.
    static void ExpectWholeRecords(const std::string& bytes, size_t records) {
        std::vector<test::CsvRecord> read;
        ASSERT_TRUE(test::ReadCsvRecords(bytes, &read, true)) << "torn after " << read.size() << " records";
        ASSERT_EQ(read.size(), records);
        for (const test::CsvRecord& record : read) EXPECT_EQ(record.size(), read[0].size());
    }
    Lesson lesson_;
};

TEST_F(InteractionsWrite, AShortWriteLeavesTheFileAsItWas) {
    struct Case {
        const char* label;
        bool existing;       // the file holds a header and one record before
        const char* custom;  // of the record whose write is short
    } cases[] = {
        {"appending to the file", true, "tries=2\rhints=1"},
        {"creating the file", false, "hints=0\rtries=1"},
        {"extending the header", true, "extra=1\rhints=2"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        reliability::LessonFiles files = reliability::WriteExampleParamFile(test::NewTempFolder());
        if (c.existing) Add("hints=0\rtries=1");
        std::string before = test::ReadFileBytes(files.interactions);
        bool existed = test::FileExists(files.interactions);

        LessonFaultArmShortWrite(1);
        Add(c.custom, std::string(3000, 'x'));
        EXPECT_EQ(LessonFaultInjected(), 1);
        LessonFaultArm(-1, 0);
        EXPECT_EQ(test::FileExists(files.interactions), existed);
        EXPECT_EQ(test::ReadFileBytes(files.interactions), before);

        // With room again the record goes in whole, in its columns.
        Add(c.custom);
        ExpectWholeRecords(test::ReadFileBytes(files.interactions), c.existing ? 3 : 2);
    }
}

}  // namespace

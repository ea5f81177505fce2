// An interaction record reaches the file whole or not at all: a write that
// stores only part of the record (made short on purpose with the layer's
// fault injection, or by a small file system that fills up) leaves the file
// as it was, and the next record, once there is room, is whole and in its
// columns.
#include <errno.h>
#include <string.h>
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <unistd.h>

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

// A 64 KB file system, filled up by the records themselves: at each record
// the file is as it was or one whole record longer; once space is freed
// the next record is whole too. It needs root to mount the file system;
// elsewhere it is skipped.
TEST_F(InteractionsWrite, AFullFileSystemNeverTearsARecord) {
    std::string folder = test::NewTempFolder();
    if (geteuid() != 0) GTEST_SKIP() << "mounting a small file system needs root";
    if (mount("tmpfs", folder.c_str(), "tmpfs", 0, "size=64k") != 0)
        GTEST_SKIP() << "cannot mount a small file system here: " << strerror(errno);
    struct Unmount {
        std::string folder;
        ~Unmount() { umount(folder.c_str()); }
    } unmount{folder};
    reliability::LessonFiles files = reliability::WriteExampleParamFile(folder);
    std::string filler = folder + "/filler";
    ASSERT_TRUE(test::WriteFileBytes(filler, std::string(16384, 'f')));

    size_t records = 0, refused = 0;
    std::string before;
    // Responses of odd lengths, so that records end at every place of a page.
    for (int n = 0; n < 400 && refused < 20; ++n) {
        Add(n % 2 ? "hints=1\rtries=2" : "tries=3\rhints=4", std::string(700 + 37 * (n % 11), 'r'));
        std::string after = test::ReadFileBytes(files.interactions);
        if (after == before) {
            ++refused;
            continue;
        }
        ++records;
        ASSERT_EQ(after.compare(0, before.size(), before), 0) << "record " << n << " changed earlier ones";
        ExpectWholeRecords(after, records + 1);
        before = after;
    }
    ASSERT_GT(refused, 0u) << "the file system never filled up";
    test::RemoveFile(filler);
    Add("hints=5\rtries=6");
    std::string last = test::ReadFileBytes(files.interactions);
    ExpectWholeRecords(last, records + 2);
    EXPECT_NE(last.find("\"6\",\"5\"\r\n"), std::string::npos);  // under tries, hints
}

}  // namespace

// VNGetObjCount reads the objectives section once; what it finds must be
// exactly what a key read of every key number finds ("J_ID.%02d", and where
// that gives nothing "J_ID.%d"), on sections built to tell the two apart.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "cmi/locator.h"
#include "cmi/objectives.h"
#include "lesson_fixture.h"
#include "support/handles.h"
#include "support/test_files.h"

namespace {

// The platform's own key read of one identifier.
std::string ReadIdentifier(const char* format, int number) {
    char key[32];
    std::snprintf(key, sizeof key, format, number);
    std::vector<char> value(65535);
    GetPrivateProfileStringA("Objectives_Status", key, "", value.data(), static_cast<DWORD>(value.size()),
                             test::ParamFilePath().c_str());
    return value.data();
}

// The key numbers that a hundred key reads find, in increasing order.
std::vector<LONG> KeyByKeyNumbers() {
    std::vector<LONG> found;
    for (int number = 0; number < kObjectiveCount; ++number) {
        bool listed = !ReadIdentifier("J_ID.%02d", number).empty();
        if (!listed && number < 10) listed = !ReadIdentifier("J_ID.%d", number).empty();
        if (listed) found.push_back(number);
    }
    return found;
}

std::string Identifiers(int from, int to, const char* format = "J_ID.%02d=id%d\r\n") {
    std::string lines;
    for (int number = from; number <= to; ++number) {
        char line[64];
        std::snprintf(line, sizeof line, format, number, number);
        lines += line;
    }
    return lines;
}

struct Section {
    const char* what;
    std::string text;  // what follows [Core] in PARAM.CMI
    std::vector<LONG> expected;
};

std::vector<Section> TrickySections() {
    const std::string head = "[Objectives_Status]\r\n";
    return {
        {"duplicates: the first key line of a name decides",
         head + "J_ID.01=\r\nJ_ID.01=x\r\nJ_ID.1=u\r\nJ_ID.02=a\r\nj_id.02=\r\nJ_ID.03=\r\nJ_ID.3=\r\nJ_ID.3=b\r\n",
         {1, 2}},
        {"case", head + "j_Id.03=x\r\nJ_id.4=y\r\nJ_ID.05=z\r\n", {3, 4, 5}},
        {"quotes",
         head + "J_ID.04=\"\"\r\nJ_ID.4=q\r\nJ_ID.05=''\r\nJ_ID.06=\"\r\nJ_ID.07=\" \"\r\nJ_ID.08='\"\r\n"
                "J_ID.09=\"\"x\"\"\r\nJ_ID.10= '' \r\n",
         {4, 6, 7, 8, 9}},
        {"blanks around the equals sign",
         head + "  J_ID.11  =  y  \r\nJ_ID.12 =   \r\n\tJ_ID.13\t=\t''\t\r\nJ_ID.14= \"\" \r\n J_ID.15 =v\r\n",
         {11, 15}},
        {"other spellings of the numbers",
         head + "J_ID.001=b\r\nJ_ID.+2=c\r\nJ_ID.-3=d\r\nJ_ID. 4=e\r\nJ_ID.5 =f\r\nJ_ID.0=g\r\nJ_ID.100=h\r\n"
                "J_ID.1a=i\r\nJ_ID.=j\r\nJ_ID.9=k\r\nJ_ID.09=\r\nJ_ID.10=\r\nJ_ID.010=l\r\nJ_ID_6=m\r\n",
         {0, 5, 9}},
        // To the Windows key read such a line is a key without a value that
        // hides a later key of its name; natively it is no key at all.
        {"lines without an equals sign", head + "J_ID.13\r\nJ_ID.13=x\r\nJ_ID.14=y\r\nJ_ID.06\r\nJ_ID.6=z\r\n",
         test::IsNativeBuild() ? std::vector<LONG>{6, 13, 14} : std::vector<LONG>{6, 14}},
        {"comment-like names, brackets and equals signs in values",
         head + ";J_ID.18=x\r\nJ_ID.18=y\r\nJ_ID.19==\r\nJ_ID.21=[x]\r\n",
         {18, 19, 21}},
        {"duplicate, indented and other sections",
         head + "J_ID.15=a\r\n  [objectives_status]\r\nJ_ID.16=b\r\n[Other]\r\nJ_ID.17=c\r\n[Objectives_Status]\r\n"
                "J_ID.18=d\r\n",
         {15}},
        {"a header with blanks and text after it",
         "  [ Objectives_Status ] notes\r\nJ_ID.22=x\r\n[Student_Data]\r\nJ_ID.23=y\r\n",
         {22}},
        {"gaps and empty values", head + "J_ID.20=\r\nJ_ID.40=x\r\nJ_ID.60= \r\nJ_ID.99=last\r\n", {40, 99}},
        {"no objectives section", "[Student_Data]\r\nJ_ID.01=x\r\n", {}},
        {"empty section", head + "[Student_Data]\r\n", {}},
    };
}

class ObjectiveCountTest : public test::LessonFixture {
  protected:
    void SetUp() override {
        LessonFixture::SetUp();
        for (LONG n = 0; n < kObjectiveCount; ++n) ObjectiveKeyNumbers[n] = n;
    }
    // Counts and checks the table against the key-by-key answers.
    void ExpectSameAsKeyByKey(const std::vector<LONG>& expected) {
        std::vector<LONG> keyByKey = KeyByKeyNumbers();
        EXPECT_EQ(keyByKey, expected) << "the key reads themselves";
        LONG count = VNGetObjCount();
        ASSERT_EQ(count, static_cast<LONG>(keyByKey.size()));
        EXPECT_EQ(std::vector<LONG>(ObjectiveKeyNumbers, ObjectiveKeyNumbers + count), keyByKey);
    }
};

TEST_F(ObjectiveCountTest, FindsWhatTheKeyReadsFindOnTrickySections) {
    for (const Section& section : TrickySections()) {
        SCOPED_TRACE(section.what);
        WriteParam(section.text);
        ExpectSameAsKeyByKey(section.expected);
    }
}

// More than a hundred entries, identifiers beyond 99, other keys between
// them, and a section larger than the first block of the section read.
TEST_F(ObjectiveCountTest, FindsWhatTheKeyReadsFindInLargeSections) {
    std::string longValue(40000, 'v');
    std::string text = "[Objectives_Status]\r\nJ_ID.00=\r\n" + Identifiers(1, 150) +
                       Identifiers(0, 99, "J_SCORE.%02d=%d\r\n") + "J_ID.50=\r\nJ_STATUS.07=" + longValue + "\r\n" +
                       Identifiers(0, 9, "J_ID.%d=unpadded%d\r\n");
    std::vector<LONG> expected;
    for (LONG number = 0; number < kObjectiveCount; ++number) expected.push_back(number);
    WriteParam(text);
    ExpectSameAsKeyByKey(expected);
    EXPECT_EQ(test::TakeString(VNGetObjID(1)), "unpadded0");
    EXPECT_EQ(test::TakeString(VNGetObjID(100)), "id99");

    // The long value before the identifiers: the section read grows its
    // block and still finds every one.
    WriteParam("[Objectives_Status]\r\nJ_STATUS.07=" + longValue + longValue + "\r\n" + Identifiers(60, 99));
    expected.clear();
    for (LONG number = 60; number < kObjectiveCount; ++number) expected.push_back(number);
    ExpectSameAsKeyByKey(expected);
}

// Sections made of the pieces above at random (a fixed seed, so a failure
// repeats): names in both spellings and any case, blanks, quotes, empty
// values, duplicates, lines without "=", other keys and section headers.
TEST_F(ObjectiveCountTest, FindsWhatTheKeyReadsFindOnRandomSections) {
    const char* const names[] = {"J_ID.%02d", "J_ID.%d", "j_id.%02d", "J_Id.%d", "J_ID.0%d", "J_SCORE.%02d"};
    const char* const values[] = {"x", "", " ", "\"\"", "''", "\" \"", "\"", "'a'", "=", "[y]"};
    const char* const extras[] = {"",
                                  "  ",
                                  "\t",
                                  "\r\n[Objectives_Status]",
                                  "\r\n[Other]",
                                  "\r\nnoise",
                                  "\r\n[objectives_status]\r\nJ_ID.05=x",
                                  "\r\n  "};
    unsigned seed = 20261222;
    auto next = [&seed](unsigned range) {
        seed = seed * 1103515245u + 12345u;
        return (seed >> 16) % range;
    };
    for (int round = 0; round < 40; ++round) {
        std::string text = "[Objectives_Status]\r\n";
        int lines = 1 + static_cast<int>(next(40));
        for (int line = 0; line < lines; ++line) {
            char name[32];
            std::snprintf(name, sizeof name, names[next(6)], static_cast<int>(next(14)));
            std::string blank = next(4) == 0 ? " " : "";
            if (next(12) == 0) text += blank + name + "\r\n";  // no "="
            else text += blank + name + blank + "=" + blank + values[next(10)] + blank + "\r\n";
            if (next(10) == 0) text += std::string(extras[next(8)]) + "\r\n";
        }
        SCOPED_TRACE(text);
        WriteParam(text);
        std::vector<LONG> keyByKey = KeyByKeyNumbers();
        LONG count = VNGetObjCount();
        ASSERT_EQ(count, static_cast<LONG>(keyByKey.size()));
        EXPECT_EQ(std::vector<LONG>(ObjectiveKeyNumbers, ObjectiveKeyNumbers + count), keyByKey);
    }
}

// Without PARAM.CMI nothing is read: the count is 0 and the table keeps the
// key numbers of the earlier scan, for VNSetObj after the handshake.
TEST_F(ObjectiveCountTest, WithoutParamFileTheTableStays) {
    WriteParam("[Objectives_Status]\r\nJ_ID.08=eight\r\nJ_ID.3=three\r\n");
    ASSERT_EQ(VNGetObjCount(), 2);
    test::RemoveFile(test::ParamFilePath());
    EXPECT_EQ(VNGetObjCount(), 0);
    EXPECT_EQ(ObjectiveKeyNumbers[0], 3);
    EXPECT_EQ(ObjectiveKeyNumbers[1], 8);
    EXPECT_EQ(ObjectiveKeyNumbers[2], 0);
}

}  // namespace

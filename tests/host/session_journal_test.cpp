// The journal of lessonhost session: what a session must put back comes
// back from its bytes whole, and bytes that are not a whole journal (cut
// off, changed) are refused instead of being half applied.
#include <gtest/gtest.h>

#include <string>

#include "host/session_journal.h"

namespace host {
namespace {

Journal FullJournal() {
    Journal journal;
    journal.workFolder = "/tmp/lessonhost-12-0";
    journal.paramKnown = true;
    journal.hadParam = true;
    // Bytes that look like the journal's own records, line ends of every
    // kind and a NUL.
    journal.param = std::string("[Core]\r\nend 0\n\nStudent_ID=S1\n", 30) + std::string(1, '\0') + "\r";
    journal.files.emplace_back("/share/LESSON.OUT", "path 3\nabc\n");
    journal.files.emplace_back("Z:\\share\\INTERACT.CSV", "");
    return journal;
}

bool SameJournal(const Journal& a, const Journal& b) {
    return a.workFolder == b.workFolder && a.paramKnown == b.paramKnown && a.hadParam == b.hadParam &&
           a.param == b.param && a.files == b.files;
}

TEST(SessionJournal, ComesBackWhole) {
    Journal none;
    Journal noParam;
    noParam.paramKnown = true;
    const Journal cases[] = {none, noParam, FullJournal()};
    for (const Journal& journal : cases) {
        Journal read;
        ASSERT_TRUE(ParseJournal(SerializeJournal(journal), &read));
        EXPECT_TRUE(SameJournal(journal, read)) << SerializeJournal(journal);
    }
}

TEST(SessionJournal, RefusesBytesThatAreNoWholeJournal) {
    const std::string whole = SerializeJournal(FullJournal());
    Journal read;
    // Cut off anywhere: a journal that lost its end is never taken for one
    // with fewer files to put back.
    for (std::size_t length = 0; length < whole.size(); ++length) {
        EXPECT_FALSE(ParseJournal(whole.substr(0, length), &read)) << "cut at " << length;
    }
    struct Case {
        const char* name;
        std::string bytes;
    } cases[] = {
        {"bytes after the end", whole + "x"},
        {"another header", "lessonhost session journal 2\n" + whole.substr(whole.find('\n') + 1)},
        {"a length longer than the value", std::string("lessonhost session journal 1\nwork 99\n/tmp\nend 0\n\n")},
        {"a length that is no number", std::string("lessonhost session journal 1\nwork x1\n/\nend 0\n\n")},
        {"an unknown record", std::string("lessonhost session journal 1\nremove 1\n/\nend 0\n\n")},
        {"a path without its bytes", std::string("lessonhost session journal 1\npath 1\n/\nend 0\n\n")},
    };
    for (const Case& item : cases) EXPECT_FALSE(ParseJournal(item.bytes, &read)) << item.name;
}

}  // namespace
}  // namespace host

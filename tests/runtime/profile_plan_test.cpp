// The profile parser's plans of an edit, over bytes in memory: which bytes
// PlanSetKey and PlanReplaceSection keep, cut and add, on both builds alike
// (the runtime's writer, the native WritePrivateProfileStringA and
// VNAddComment write exactly what these plans say).
#include <gtest/gtest.h>

#include <string>

#include "platform/runtime/profile_parser.h"

namespace {

// The content a plan makes of the old text.
std::string Apply(const std::string& before, const profile::Plan& plan) {
    // A Text holds a pointer and a length, so `before` has to stay alive and unchanged until the
    // pieces have been appended below.
    profile::Text text = {before.data(), before.size()};
    // PlannedContent is handed no room for this array, so it must have kMostContentPieces entries;
    // a smaller one could be written past its end.
    profile::Piece pieces[profile::kMostContentPieces];
    size_t count = profile::PlannedContent(text, plan, pieces);
    std::string after;
    for (size_t i = 0; i < count; ++i) after.append(pieces[i].bytes, pieces[i].length);
    // The length computed from the plan alone must match the bytes the pieces really give, so each
    // row run through Apply checks both functions. For the first row below that is 10: "[S]", CR
    // LF, "k=v", CR LF. It is an EXPECT because an ASSERT cannot be used in a function that
    // returns a value.
    EXPECT_EQ(after.size(), profile::PlannedLength(text, plan));
    return after;
}

// One edit by PlanSetKey. The texts end at their first NUL, so a file with NUL bytes inside cannot
// be stated here. Rows that delete a section leave both key and value null.
struct SetKeyCase {
    const char* what;
    const char* before;
    const char* section;
    const char* key;    // nullptr: delete the section
    const char* value;  // nullptr: delete the key
    // Null also demands that the plan reports no change, while a text equal to `before` would
    // demand a reported change.
    const char* after;  // nullptr: nothing changes
};

// Names match without regard to case, and the first match wins. A changed line keeps its own line
// break, but an added line ends in CR LF even in an LF file. A new key goes above the section's
// trailing blank lines: in "[A]\r\na=1\r\n\r\n[B]\r\n" the header and a=1 take 5 bytes each, so
// "n=v\r\n" lands at offset 10, before the blank line.
const SetKeyCase kSetKeyCases[] = {
    {"empty file gets the section and the key", "", "S", "k", "v", "[S]\r\nk=v\r\n"},
    {"value replaced, the key spelled as in the file, blanks around it gone", "[A]\r\n  Key = 1  \r\nx=2\r\n", "a",
     "KEY", "2", "[A]\r\nKey=2\r\nx=2\r\n"},
    {"leading blanks of the value dropped, trailing ones kept", "[A]\r\nk=1\r\n", "A", "k", " \t v  ",
     "[A]\r\nk=v  \r\n"},
    {"names given with blanks are trimmed", "[A]\r\nk=1\r\n", " A\t", " k ", "2", "[A]\r\nk=2\r\n"},
    {"new key behind the last line that is not blank", "[A]\r\na=1\r\n\r\n[B]\r\n", "A", "n", "v",
     "[A]\r\na=1\r\nn=v\r\n\r\n[B]\r\n"},
    {"new key into a last line without line break", "[A]\r\na=1", "A", "b", "2", "[A]\r\na=1\r\nb=2\r\n"},
    {"new key right behind the header of an empty section", "[A]\r\n[B]\r\n", "A", "k", "v", "[A]\r\nk=v\r\n[B]\r\n"},
    {"new key behind a header that ends the file without line break", "[A]", "A", "k", "v", "[A]\r\nk=v\r\n"},
    {"missing section at the end of a file without final line break", "[A]\r\na=1", "N", "k", "v",
     "[A]\r\na=1\r\n[N]\r\nk=v\r\n"},
    {"missing section at the end of a file with a final line break", "[A]\na=1\n", "N", "k", "v",
     "[A]\na=1\n[N]\r\nk=v\r\n"},
    {"first of duplicate sections written", "[s]\r\na=1\r\n[S]\r\nb=2\r\n", "S", "b", "3",
     "[s]\r\na=1\r\nb=3\r\n[S]\r\nb=2\r\n"},
    {"first of duplicate keys written", "[A]\r\nk=1\r\nK=2\r\n", "A", "k", "9", "[A]\r\nk=9\r\nK=2\r\n"},
    {"first of duplicate keys deleted", "[A]\r\nk=1\r\nK=2\r\n", "A", "k", nullptr, "[A]\r\nK=2\r\n"},
    {"header with blanks around it and its name", "  [ Core ]\t\r\nScore=1\r\n", "core", "Score", "2",
     "  [ Core ]\t\r\nScore=2\r\n"},
    {"a header is the line's first non-blank [ and its last ]", "[A] x ]\r\nk=1\r\n", "A] x", "k", "2",
     "[A] x ]\r\nk=2\r\n"},
    {"a [ inside a line starts no header", "[A]\r\nx=[B]\r\n", "B", "k", "v", "[A]\r\nx=[B]\r\n[B]\r\nk=v\r\n"},
    {"LF line breaks kept, the new line gets CR LF", "[A]\na=1\n\n[B]\nb=2\n", "A", "n", "v",
     "[A]\na=1\nn=v\r\n\n[B]\nb=2\n"},
    {"CR line breaks kept", "[A]\ra=1\r[B]\r", "A", "a", "2", "[A]\ra=2\r[B]\r"},
    {"key deleted with its line break", "[A]\r\na=1\r\nb=2\n[B]\r\n", "A", "a", nullptr, "[A]\r\nb=2\n[B]\r\n"},
    {"key of the last line deleted", "[A]\na=1", "A", "a", nullptr, "[A]\n"},
    {"missing key deleted: nothing changes", "[A]\n\na=1\n", "A", "zz", nullptr, nullptr},
    {"key in a missing section deleted: nothing changes", "[A]\na=1\n", "B", "a", nullptr, nullptr},
    {"section deleted up to the next header", "[A]\r\na=1\r\n[B]\r\nb=2\r\n\r\n[C]\r\nc=3\r\n", "b", nullptr, nullptr,
     "[A]\r\na=1\r\n[C]\r\nc=3\r\n"},
    {"last section deleted to the end", "[A]\na=1\n[B]\nb=2", "B", nullptr, nullptr, "[A]\na=1\n"},
    {"first of duplicate sections deleted", "[A]\na=1\n[a]\nb=2\n", "A", nullptr, nullptr, "[a]\nb=2\n"},
    {"missing section deleted: nothing changes", "[A]\na=1\n", "B", nullptr, nullptr, nullptr},
    {"section deleted from an empty file: nothing changes", "", "S", nullptr, nullptr, nullptr},
    {"key deleted from an empty file: nothing changes", "", "S", "k", nullptr, nullptr},
};

TEST(PlanSetKey, CutsAndAddsWhatWritePrivateProfileStringDoes) {
    for (const SetKeyCase& c : kSetKeyCases) {
        SCOPED_TRACE(c.what);
        std::string before = c.before;
        // The null key or value of a row is passed on as it is, since that is what asks for a
        // deletion.
        profile::Plan plan =
            profile::PlanSetKey(profile::Text{before.data(), before.size()}, c.section, c.key, c.value);
        EXPECT_EQ(plan.changes, c.after != nullptr);
        // The cut runs from cutStart up to but not including cutEnd. Equal bounds are allowed, as
        // an edit that only adds has nothing to cut, and cutEnd may be the file's size: deleting
        // the last section of "[A]\na=1\n[B]\nb=2" takes bytes 8 to 15 of 15.
        EXPECT_LE(plan.cutStart, plan.cutEnd);
        EXPECT_LE(plan.cutEnd, before.size());
        // A plan without changes must still give back the old content byte for byte.
        EXPECT_EQ(Apply(before, plan), c.after ? c.after : c.before);
    }
}

// One section replacement. A null `before` and an empty one differ: a missing file starts with the
// header, an empty file gets a CR LF ahead of it.
struct ReplaceCase {
    const char* what;
    const char* before;  // nullptr: the file does not exist
    const char* section;
    const char* body;
    const char* after;
};

// The header is written anew with CR LF, and the body goes in without a break added behind it.
// What parts it from the next header is the old break kept there: of "old\r\n\r\n" before [B] only
// "old\r\n" goes, so "new" is followed by the remaining CR LF. At the end of the file nothing is
// kept, and the result ends with the body.
const ReplaceCase kReplaceCases[] = {
    {"missing file gets the section alone", nullptr, "S", "b=1", "[S]\r\nb=1"},
    {"empty file gets a line break and the section", "", "S", "b=1", "\r\n[S]\r\nb=1"},
    {"missing section appended after a line break of its own", "[A]\r\na=1\r\n", "S", "x",
     "[A]\r\na=1\r\n\r\n[S]\r\nx"},
    {"missing section at the end of a file without final line break", "[A]\r\na=1", "S", "x", "[A]\r\na=1\r\n[S]\r\nx"},
    {"body up to the next header replaced, its last line break kept", "[A]\r\na=1\r\n[S]\r\nold\r\n\r\n[B]\r\nb\r\n",
     "S", "new", "[A]\r\na=1\r\n[S]\r\nnew\r\n[B]\r\nb\r\n"},
    {"last section replaced to the end", "[A]\r\n[S]\r\nold\r\nolder", "S", "new", "[A]\r\n[S]\r\nnew"},
    {"empty body before the next header: the header's line break stays", "[S]\r\n[B]\r\n", "S", "x",
     "[S]\r\nx\r\n[B]\r\n"},
    {"LF before the next header kept", "[S]\nold\n[B]\n", "S", "new", "[S]\r\nnew\n[B]\n"},
    {"CR before the next header kept", "[S]\rold\r[B]\r", "S", "new", "[S]\r\nnew\r[B]\r"},
    {"first of duplicate sections replaced", "[S]\r\none\r\n[s]\r\ntwo\r\n", "s", "new",
     "[s]\r\nnew\r\n[s]\r\ntwo\r\n"},
    {"header with blanks found and written as given", "  [ s ]  \r\nold\r\n", "S", "new", "[S]\r\nnew"},
    {"empty body", "[S]\r\nold\r\n[B]\r\n", "S", "", "[S]\r\n\r\n[B]\r\n"},
};

TEST(PlanReplaceSection, KeepsEverythingAroundTheSection) {
    for (const ReplaceCase& c : kReplaceCases) {
        SCOPED_TRACE(c.what);
        // A missing file becomes an empty text here, so whether it exists has to reach the plan as
        // an argument of its own below.
        std::string before = c.before ? c.before : "";
        profile::Text text = {before.data(), before.size()};
        // The name searched for and the header written are separate: "S" finds "  [ s ]  ", and
        // the plan then writes "[S]" from `header`.
        profile::Text name = profile::TrimmedName(c.section);
        profile::Section section = profile::FindSection(text, name.bytes, name.length);
        // The temporary string serves only to measure; the piece points at the table's literal,
        // which outlives the plan.
        profile::Piece body = {c.body, std::string(c.body).size()};
        profile::Text header = {c.section, std::string(c.section).size()};
        profile::Plan plan = profile::PlanReplaceSection(text, c.before != nullptr, section, header, &body, 1);
        EXPECT_TRUE(plan.changes);
        EXPECT_EQ(Apply(before, plan), c.after);
    }
}

// VNAddComment hands the stored body, line breaks and its record as pieces
// of their own; they follow one another in the order given.
TEST(PlanReplaceSection, BodyPiecesFollowOneAnother) {
    std::string before = "[comments]\r\n<1>a<e.1>\r\n[Core]\r\nx=1\r\n";
    profile::Text text = {before.data(), before.size()};
    profile::Section section = profile::FindSection(text, "comments", 8);
    // The end lies before the line break that precedes the next header. Here the body starts at
    // 12, behind "[comments]\r\n", and ends at 21, while [Core] starts at 23. The stored text
    // therefore has no break of its own, and one must be handed in as a piece between the two
    // records.
    size_t rest = profile::ReplacedSectionEnd(text, section);
    ASSERT_TRUE(section.found);
    std::string stored = before.substr(section.bodyStart, rest - section.bodyStart);
    EXPECT_EQ(stored, "<1>a<e.1>");
    // Pieces are joined with nothing put between them, and each length must be the exact byte
    // count, 9 for the second record. The array and `stored` stay in scope until Apply has read
    // the plan.
    const profile::Piece body[] = {{stored.data(), stored.size()}, {"\r\n", 2}, {"<2>b<e.2>", 9}};
    profile::Plan plan = profile::PlanReplaceSection(text, true, section, profile::Text{"comments", 8}, body, 3);
    // The CR LF behind the second record is the old one from offset 21, not one of the pieces.
    EXPECT_EQ(Apply(before, plan), "[comments]\r\n<1>a<e.1>\r\n<2>b<e.2>\r\n[Core]\r\nx=1\r\n");
}

}  // namespace

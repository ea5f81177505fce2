// String handles and line-break conversions at the host boundary.
#include <gtest/gtest.h>

#include <string>

#include "cmi/boundary.h"
#include "support/handles.h"

namespace {

struct Conversion {
    const char* input;
    const char* output;
};

TEST(ToFileLineBreaks, TurnsEveryLoneCarriageReturnIntoCrLf) {
    // In "\r\n\r" the first pair stays whole and just the final return gains a line feed; in
    // "\n\r" the order is no pair, so the return still counts as lone.
    const Conversion cases[] = {
        {"a\rb", "a\r\nb"}, {"a\r\nb", "a\r\nb"}, {"a\r", "a\r\n"},       {"a\nb", "a\nb"},
        {"", ""},           {"\r\r", "\r\n\r\n"}, {"\r\n\r", "\r\n\r\n"}, {"x\n\ry", "x\n\r\ny"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.input);
        EXPECT_EQ(test::TakeString(ToFileLineBreaks(c.input)), c.output);
    }
    // A null text gives a null handle, unlike "", which gives a handle to an empty string.
    EXPECT_EQ(ToFileLineBreaks(nullptr), nullptr);
}

// Line breaks at every place of the eight-byte words the conversion reads,
// and texts that end inside a word, against a byte-by-byte model.
TEST(ToFileLineBreaks, GivesTheByteByByteResultWhereverTheBreaksFall) {
    // The model adds a line feed after a return that ends the text or is followed by anything but
    // a line feed, so "\r\r" gains two.
    auto model = [](const std::string& text) {
        std::string out;
        for (size_t i = 0; i < text.size(); ++i) {
            out += text[i];
            if (text[i] == '\r' && (i + 1 == text.size() || text[i + 1] != '\n')) out += '\n';
        }
        return out;
    };
    const char* const breaks[] = {"\r", "\r\n", "\n", "\r\r", "\n\r"};
    // Lengths up to 40 span five eight-byte words, so each break falls at every offset within a
    // word.
    for (size_t length = 0; length <= 40; ++length)
        for (const char* lineBreak : breaks)
            for (size_t place = 0; place <= length; ++place) {
                std::string text(length, 'x');
                text.insert(place, lineBreak);
                // The second break starts nine bytes after the first, one word and one byte on, so
                // the two sit at different offsets in their words. The condition leaves at least
                // two bytes after the insertion point.
                if (place + 11 <= text.size()) text.insert(place + 9, lineBreak);
                SCOPED_TRACE(::testing::Message() << "length " << length << ", break at " << place);
                ASSERT_EQ(test::TakeString(ToFileLineBreaks(text.c_str())), model(text));
            }
    // Of the 300 pieces, 100 are "ab\r\n" and 200 are lone returns, so 600 bytes must grow to 800.
    std::string many;
    for (int i = 0; i < 300; ++i) many += i % 3 ? "\r" : "ab\r\n";
    EXPECT_EQ(test::TakeString(ToFileLineBreaks(many.c_str())), model(many));
}

TEST(ToHostLineBreaks, RemovesEveryLineFeedInPlace) {
    const Conversion cases[] = {
        {"a\r\nb", "a\rb"}, {"a\n\nb", "ab"}, {"\n\n\n", ""}, {"\r\r", "\r\r"}, {"", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.input);
        HGLOBAL handle = NewStringHandle(c.input, strlen(c.input));
        // Taken before the conversion, since the text shortens inside the block while the block
        // itself must not shrink.
        SIZE_T size = GlobalSize(handle);
        ToHostLineBreaks(handle);
        EXPECT_EQ(GlobalSize(handle), size) << "the block keeps its size";
        EXPECT_EQ(test::TakeString(handle), c.output);
    }
    ToHostLineBreaks(nullptr);  // tolerated
}

TEST(HandleHelpers, AcceptTheNullHandleWithoutAPlatformCall) {
    EXPECT_EQ(HandleReAlloc(nullptr, 10), nullptr);
    EXPECT_EQ(HandleLock(nullptr), nullptr);
    EXPECT_EQ(HandleSize(nullptr), 0u);
    HandleUnlock(nullptr);
    HandleFree(nullptr);
}

TEST(HandleHelpers, AllocateMovableZeroedBlocksThatGrowWithZeroes) {
    HGLOBAL handle = HandleAlloc(8);
    ASSERT_NE(handle, nullptr);
    // At least 8, not exactly 8, because the allocator may round a block up.
    EXPECT_GE(HandleSize(handle), 8u);
    char* bytes = static_cast<char*>(HandleLock(handle));
    ASSERT_NE(bytes, nullptr);
    for (int i = 0; i < 8; ++i) EXPECT_EQ(bytes[i], 0);
    // Eight bytes include the NUL, which fills the requested size and lets the text be compared
    // after the growth.
    memcpy(bytes, "abcdefg", 8);
    HandleUnlock(handle);
    HGLOBAL grown = HandleReAlloc(handle, 4096);
    ASSERT_NE(grown, nullptr);
    // Locked afresh because growing a movable block may move it, which leaves the earlier pointer
    // stale.
    bytes = static_cast<char*>(HandleLock(grown));
    EXPECT_STREQ(bytes, "abcdefg");
    // Starts at 8, just past the copied text, so it checks the bytes that the growth added.
    for (int i = 8; i < 4096; ++i) ASSERT_EQ(bytes[i], 0) << i;
    HandleUnlock(grown);
    HandleFree(grown);
}

}  // namespace

// String handles and line-break conversions at the host boundary.
#include <gtest/gtest.h>

#include "cmi/boundary.h"
#include "support/handles.h"

namespace {

struct Conversion {
    const char* input;
    const char* output;
};

TEST(ToFileLineBreaks, TurnsEveryLoneCarriageReturnIntoCrLf) {
    const Conversion cases[] = {
        {"a\rb", "a\r\nb"},     {"a\r\nb", "a\r\nb"}, {"a\r", "a\r\n"},   {"a\nb", "a\nb"},
        {"", ""},               {"\r\r", "\r\n\r\n"}, {"\r\n\r", "\r\n\r\n"}, {"x\n\ry", "x\n\r\ny"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.input);
        EXPECT_EQ(test::TakeString(ToFileLineBreaks(c.input)), c.output);
    }
    EXPECT_EQ(ToFileLineBreaks(nullptr), nullptr);
}

TEST(ToHostLineBreaks, RemovesEveryLineFeedInPlace) {
    const Conversion cases[] = {
        {"a\r\nb", "a\rb"}, {"a\n\nb", "ab"}, {"\n\n\n", ""}, {"\r\r", "\r\r"}, {"", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.input);
        HGLOBAL handle = NewStringHandle(c.input, strlen(c.input));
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
    EXPECT_GE(HandleSize(handle), 8u);
    char* bytes = static_cast<char*>(HandleLock(handle));
    ASSERT_NE(bytes, nullptr);
    for (int i = 0; i < 8; ++i) EXPECT_EQ(bytes[i], 0);
    memcpy(bytes, "abcdefg", 8);
    HandleUnlock(handle);
    HGLOBAL grown = HandleReAlloc(handle, 4096);
    ASSERT_NE(grown, nullptr);
    bytes = static_cast<char*>(HandleLock(grown));
    EXPECT_STREQ(bytes, "abcdefg");
    for (int i = 8; i < 4096; ++i) ASSERT_EQ(bytes[i], 0) << i;
    HandleUnlock(grown);
    HandleFree(grown);
}

}  // namespace

// ByteBuffer's limit and its hand-over as a global block. Its growth from
// the storage into a block is tested with the C-library subset
// (runtime_test.cpp).
#include <gtest/gtest.h>

#include <string>

#include "platform/runtime/byte_buffer.h"
#include "support/handles.h"

namespace {

std::string BlockBytes(HGLOBAL block) {
    std::string bytes;
    const char* data = static_cast<const char*>(GlobalLock(block));
    if (data) bytes.assign(data, GlobalSize(block));
    GlobalUnlock(block);
    return bytes;
}

// Release hands on exactly the bytes held, from the storage (a copy) and
// from a block (that block, cut to them) alike; the buffer is empty and
// usable again afterwards.
TEST(ByteBuffer, ReleaseHandsOnTheBytesAsAnUnlockedBlockOfTheirSize) {
    struct ReleaseCase {
        const char* label;
        bool ownStorage;  // an InlineBuffer, else a BlockBuffer
        size_t held;
    } cases[] = {
        {"in the storage", true, 5},
        {"an empty storage", true, 0},
        {"grown into a block", true, 5000},
        {"a block from the first byte", false, 100},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        InlineBuffer<16> inlineBuffer;
        BlockBuffer blockBuffer;
        ByteBuffer& buffer = c.ownStorage ? static_cast<ByteBuffer&>(inlineBuffer) : blockBuffer;
        std::string expected;
        for (size_t at = 0; at < c.held; ++at) expected += static_cast<char>('a' + at % 26);
        buffer.Add(expected.data(), expected.size());
        HGLOBAL block = buffer.Release();
        ASSERT_NE(block, nullptr);
        EXPECT_EQ(GlobalFlags(block) & GMEM_LOCKCOUNT, 0u);
        EXPECT_EQ(GlobalSize(block), c.held > 0 ? c.held : 1);
        if (c.held > 0) EXPECT_EQ(BlockBytes(block), expected);
        GlobalFree(block);
        EXPECT_EQ(buffer.Size(), 0u);
        buffer.Add("again", 5);
        EXPECT_EQ(std::string(buffer.Data(), buffer.Size()), "again");
    }
}

// Room past the limit is refused without the buffer failing, and the room
// that is had never passes the limit; a failed buffer hands nothing on.
TEST(ByteBuffer, TheLimitRefusesRoomPastItAndCapsTheBlock) {
    struct LimitCase {
        size_t limit, first, second;
        bool secondFits;
    } cases[] = {
        {3000, 2000, 1000, true}, {3000, 2000, 1001, false},
        {3000, 3000, 1, false},   {10, 4, 6, true},  // within the storage
        {10, 4, 7, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.first) + " + " + std::to_string(c.second) + " of " + std::to_string(c.limit));
        InlineBuffer<16> buffer;
        buffer.SetLimit(c.limit);
        buffer.Add(std::string(c.first, 'f').data(), c.first);
        ASSERT_EQ(buffer.Size(), c.first);
        EXPECT_EQ(buffer.Fits(c.second), c.secondFits);
        EXPECT_EQ(buffer.Reserve(c.second), c.secondFits);
        buffer.Add(std::string(c.second, 's').data(), c.second);
        EXPECT_EQ(buffer.Size(), c.first + (c.secondFits ? c.second : 0));
        EXPECT_FALSE(buffer.Failed());
        if (buffer.Capacity() > 16) EXPECT_LE(buffer.Capacity(), c.limit);
        buffer.Truncate(1);
        EXPECT_EQ(std::string(buffer.Data(), buffer.Size()), "f");
    }
    InlineBuffer<8> failed;
    failed.Add("kept", 4);
    EXPECT_FALSE(failed.Reserve(~size_t(0) - 2));
    EXPECT_EQ(failed.Release(), nullptr);
    EXPECT_EQ(std::string(failed.Data(), failed.Size()), "kept");
}

}  // namespace

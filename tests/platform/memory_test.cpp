// Global memory handles, as the libraries use them: movable, zero-initialised
// blocks that are locked only while in use. Observed under Wine 8.0:
// GlobalSize reports the exact size asked for (no rounding); a locked movable
// block grows only when GMEM_MOVEABLE allows it to move, and keeps its handle;
// GlobalFree frees a block that is still locked.
#include <gtest/gtest.h>

#include <string.h>

#include <initializer_list>
#include <string>

#include "windows_api.h"

namespace {

// Stops at the first non-zero byte, and a count of 0 yields true. The caller must pass a count no
// larger than the block, because every byte up to it may be read.
bool AllZero(const char* bytes, size_t count) {
    for (size_t i = 0; i < count; ++i)
        if (bytes[i] != 0) return false;
    return true;
}

TEST(GlobalMemory, ZeroInitialisedBlockHasTheExactSizeAskedFor) {
    // Sizes 1, 3 and 7 would expose an implementation that reports a rounded-up size, since an
    // allocator normally hands out larger units.
    for (SIZE_T size : {1, 3, 7, 100, 65535}) {
        HGLOBAL memory = GlobalAlloc(GHND, size);
        ASSERT_NE(memory, nullptr);
        EXPECT_EQ(GlobalSize(memory), size);
        // GHND combines GMEM_MOVEABLE with GMEM_ZEROINIT, so the handle is not an address and the
        // bytes can be reached only through GlobalLock.
        char* bytes = static_cast<char*>(GlobalLock(memory));
        ASSERT_NE(bytes, nullptr);
        EXPECT_TRUE(AllZero(bytes, size)) << size;
        GlobalUnlock(memory);
        // GlobalFree returns null on success and the handle itself on failure.
        EXPECT_EQ(GlobalFree(memory), nullptr);
    }
}

TEST(GlobalMemory, ReAllocKeepsHandleAndContentAndZeroesTheGrowth) {
    HGLOBAL memory = GlobalAlloc(GHND, 8);
    char* bytes = static_cast<char*>(GlobalLock(memory));
    // Seven letters and the NUL fill all 8 bytes, so after the growth the new bytes begin exactly
    // at offset 8.
    memcpy(bytes, "content", 8);
    GlobalUnlock(memory);

    EXPECT_EQ(GlobalReAlloc(memory, 100000, GMEM_MOVEABLE | GMEM_ZEROINIT), memory);
    EXPECT_EQ(GlobalSize(memory), 100000u);
    // The handle is unchanged but the memory may have moved, so the earlier pointer is stale and
    // the block must be locked again.
    bytes = static_cast<char*>(GlobalLock(memory));
    EXPECT_STREQ(bytes, "content");
    EXPECT_TRUE(AllZero(bytes + 8, 100000 - 8));
    GlobalUnlock(memory);

    EXPECT_EQ(GlobalReAlloc(memory, 4, GMEM_MOVEABLE), memory);
    EXPECT_EQ(GlobalSize(memory), 4u);
    bytes = static_cast<char*>(GlobalLock(memory));
    // Shrinking to 4 bytes cuts off the terminating NUL, so the string is built with an explicit
    // length instead of being read as a C string.
    EXPECT_EQ(std::string(bytes, 4), "cont");
    GlobalUnlock(memory);
    GlobalFree(memory);
}

TEST(GlobalMemory, LockCountShowsInFlagsAndUnlockReportsWhetherStillLocked) {
    HGLOBAL memory = GlobalAlloc(GHND, 16);
    // GMEM_LOCKCOUNT masks the part of the flags that holds the number of outstanding locks.
    EXPECT_EQ(GlobalFlags(memory) & GMEM_LOCKCOUNT, 0u);
    void* first = GlobalLock(memory);
    void* second = GlobalLock(memory);
    EXPECT_EQ(first, second);
    EXPECT_EQ(GlobalFlags(memory) & GMEM_LOCKCOUNT, 2u);

    EXPECT_TRUE(GlobalUnlock(memory));
    EXPECT_EQ(GlobalFlags(memory) & GMEM_LOCKCOUNT, 1u);
    // GlobalUnlock returns FALSE both when the last lock goes and when nothing was locked; only
    // the last error tells the two apart. Presetting 12345 proves that the call itself stores
    // NO_ERROR.
    SetLastError(12345);
    EXPECT_FALSE(GlobalUnlock(memory));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(NO_ERROR));
    EXPECT_EQ(GlobalFlags(memory) & GMEM_LOCKCOUNT, 0u);
    EXPECT_FALSE(GlobalUnlock(memory));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NOT_LOCKED));
    GlobalFree(memory);
}

TEST(GlobalMemory, LockedBlockGrowsOnlyWhenAllowedToMove) {
    HGLOBAL memory = GlobalAlloc(GHND, 16);
    char* bytes = static_cast<char*>(GlobalLock(memory));
    strcpy(bytes, "kept");

    // Without GMEM_MOVEABLE the locked block would have to grow from 16 to 100000 bytes in place.
    // The request fails, and the pointer already held stays usable.
    EXPECT_EQ(GlobalReAlloc(memory, 100000, GMEM_ZEROINIT), nullptr);
    EXPECT_EQ(GlobalSize(memory), 16u) << "a failed GlobalReAlloc leaves the block as it was";
    EXPECT_STREQ(bytes, "kept");

    EXPECT_EQ(GlobalReAlloc(memory, 100000, GMEM_MOVEABLE | GMEM_ZEROINIT), memory);
    EXPECT_EQ(GlobalFlags(memory) & GMEM_LOCKCOUNT, 1u);
    // This lock fetches the current address, since the block may have moved, and raises the count
    // from 1 to 2. That is why two unlocks follow.
    EXPECT_STREQ(static_cast<char*>(GlobalLock(memory)), "kept");
    GlobalUnlock(memory);
    GlobalUnlock(memory);
    GlobalFree(memory);
}

TEST(GlobalMemory, ZeroSizedMovableBlockIsDiscarded) {
    // A movable allocation of 0 bytes still yields a valid handle, but one without memory: locking
    // it fails, and it must still be freed.
    HGLOBAL empty = GlobalAlloc(GMEM_MOVEABLE, 0);
    ASSERT_NE(empty, nullptr);
    SetLastError(0);
    EXPECT_EQ(GlobalLock(empty), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_DISCARDED));
    EXPECT_EQ(GlobalSize(empty), 0u);
    EXPECT_NE(GlobalFlags(empty) & GMEM_DISCARDED, 0u);
    EXPECT_EQ(GlobalFree(empty), nullptr);

    HGLOBAL memory = GlobalAlloc(GHND, 10);
    GlobalLock(memory);
    EXPECT_EQ(GlobalReAlloc(memory, 0, GMEM_MOVEABLE), nullptr) << "a locked block is not discarded";
    GlobalUnlock(memory);
    // With the lock gone, reallocating to 0 drops the memory and keeps the handle. The later
    // reallocation to 50 bytes gives that same handle new memory and clears the discarded flag.
    EXPECT_EQ(GlobalReAlloc(memory, 0, GMEM_MOVEABLE), memory);
    EXPECT_NE(GlobalFlags(memory) & GMEM_DISCARDED, 0u);
    EXPECT_EQ(GlobalLock(memory), nullptr);
    EXPECT_EQ(GlobalReAlloc(memory, 50, GMEM_MOVEABLE | GMEM_ZEROINIT), memory);
    EXPECT_EQ(GlobalFlags(memory) & GMEM_DISCARDED, 0u);
    EXPECT_EQ(GlobalSize(memory), 50u);
    char* bytes = static_cast<char*>(GlobalLock(memory));
    ASSERT_NE(bytes, nullptr);
    EXPECT_TRUE(AllZero(bytes, 50));
    GlobalUnlock(memory);
    GlobalFree(memory);
}

TEST(GlobalMemory, InvalidHandlesAreReportedNotFollowed) {
    HGLOBAL freed = GlobalAlloc(GHND, 10);
    ASSERT_EQ(GlobalFree(freed), nullptr);
    HGLOBAL locked = GlobalAlloc(GHND, 10);
    GlobalLock(locked);
    EXPECT_EQ(GlobalFree(locked), nullptr) << "a locked block is freed too";

    struct Case {
        const char* what;
        HGLOBAL handle;
    } cases[] = {
        {"freed handle", freed},
        {"freed while locked", locked},
        {"made-up value", reinterpret_cast<HGLOBAL>(static_cast<ULONG_PTR>(0x1234))},
    };
    // Both real handles are freed before the loop and the test allocates no further block, so
    // neither value can come back to life through a new GlobalAlloc here.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(GlobalLock(c.handle), nullptr);
        EXPECT_EQ(GlobalFlags(c.handle), static_cast<UINT>(GMEM_INVALID_HANDLE));
        EXPECT_EQ(GlobalSize(c.handle), 0u);
        EXPECT_EQ(GlobalReAlloc(c.handle, 20, GMEM_MOVEABLE), nullptr);
        SetLastError(0);
        EXPECT_EQ(GlobalFree(c.handle), c.handle);
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
    }
    EXPECT_EQ(GlobalLock(nullptr), nullptr);
    // For null, the returned value is the same as for a successful free.
    EXPECT_EQ(GlobalFree(nullptr), nullptr);
}

TEST(GlobalMemory, FixedBlockIsItsOwnAddress) {
    char* bytes = static_cast<char*>(GlobalAlloc(GMEM_FIXED | GMEM_ZEROINIT, 32));
    ASSERT_NE(bytes, nullptr);
    EXPECT_TRUE(AllZero(bytes, 32));
    strcpy(bytes, "fixed");
    // A fixed block has no lock count: locking returns the address passed in, the flags stay 0,
    // and unlocking reports TRUE although nothing is counted down.
    EXPECT_EQ(GlobalLock(bytes), bytes);
    EXPECT_EQ(GlobalFlags(bytes), 0u);
    EXPECT_EQ(GlobalSize(bytes), 32u);
    EXPECT_TRUE(GlobalUnlock(bytes));
    EXPECT_EQ(GlobalFree(bytes), nullptr);
}

TEST(GlobalMemory, ImpossibleSizeFailsWithNotEnoughMemory) {
    SetLastError(0);
    EXPECT_EQ(GlobalAlloc(GHND, 0x7FFFFFFF), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NOT_ENOUGH_MEMORY));
    HGLOBAL memory = GlobalAlloc(GHND, 10);
    EXPECT_EQ(GlobalReAlloc(memory, 0x7FFFFFFF, GMEM_MOVEABLE), nullptr);
    // A failed reallocation leaves the old block and its handle intact, so the caller still owns
    // it and has to free it.
    EXPECT_EQ(GlobalSize(memory), 10u);
    GlobalFree(memory);
}

}  // namespace

// Global memory: blocks addressed by handles, as Windows gives them.
//
// Every block is an entry of one table. A movable block's handle is the
// value (index + 1) * 4: never 0, never a pointer (the table stops long
// before the lowest address the C library hands out), and distinct from
// the layer's file handles (2 modulo 4) and window handles (odd). A handle
// is looked up before it is used, so a bogus or freed one is reported as
// invalid instead of being followed.
//
// GMEM_FIXED gives a plain pointer, as on Windows, so that code casting
// the result of GlobalAlloc(GMEM_FIXED, ...) works. Such a block has an
// entry too; a value that is not a movable handle is looked for among the
// fixed entries, which costs a scan only while fixed blocks exist.
#include <string.h>

#include "platform/native/internal.h"
#include "platform/native/os_calls.h"

namespace {

struct Block {
    void* data;   // NULL for a discarded (zero-sized) movable block
    SIZE_T size;  // the size asked for, which GlobalSize reports
    UINT lockCount;
    bool used;
    bool fixed;
    uint32_t nextFree;  // the free list, in the order blocks were freed
};

const uint32_t kMaximumBlocks = 0x10000;
const uint32_t kNoBlock = 0xFFFFFFFFu;
// Larger requests fail, as they do in a 32-bit Windows process.
const SIZE_T kMaximumSize = 0x40000000;

pthread_mutex_t tableMutex = PTHREAD_MUTEX_INITIALIZER;
Block* blocks = nullptr;
uint32_t capacity = 0;
uint32_t highWater = 0;  // entries [0, highWater) have been used once
uint32_t freeHead = kNoBlock;
uint32_t freeTail = kNoBlock;
uint32_t fixedCount = 0;

HGLOBAL HandleOf(uint32_t index) { return reinterpret_cast<HGLOBAL>(static_cast<ULONG_PTR>(index + 1) * 4); }

// The entry of a handle or fixed pointer, or NULL. Call with the table locked.
Block* Lookup(HGLOBAL memory) {
    ULONG_PTR value = reinterpret_cast<ULONG_PTR>(memory);
    if (value == 0) return nullptr;
    if (value % 4 == 0 && value / 4 - 1 < highWater) {
        Block* block = &blocks[value / 4 - 1];
        if (block->used && !block->fixed) return block;
    }
    if (fixedCount == 0) return nullptr;
    for (uint32_t i = 0; i < highWater; ++i)
        if (blocks[i].used && blocks[i].fixed && blocks[i].data == memory) return &blocks[i];
    return nullptr;
}

// The entry of a handle once the table's lock is held, or NULL with
// ERROR_INVALID_HANDLE set when the lock could not be had or the handle
// names no block.
Block* LookupHeld(const os::MutexGuard& guard, HGLOBAL memory) {
    Block* block = guard.held ? Lookup(memory) : nullptr;
    if (!block) SetLastError(ERROR_INVALID_HANDLE);
    return block;
}

// A fresh entry, or kNoBlock when the table cannot grow. Freed entries are
// reused oldest first, so that a stale handle stays invalid for a while.
uint32_t TakeEntry() {
    uint32_t index;
    if (freeHead != kNoBlock) {
        index = freeHead;
        freeHead = blocks[index].nextFree;
        if (freeHead == kNoBlock) freeTail = kNoBlock;
    } else {
        if (highWater == capacity) {
            if (capacity == kMaximumBlocks) return kNoBlock;
            uint32_t grown = capacity ? capacity * 2 : 64;
            void* moved = os::SystemCalls.realloc(blocks, grown * sizeof(Block));
            if (!moved) return kNoBlock;
            blocks = static_cast<Block*>(moved);
            capacity = grown;
        }
        index = highWater++;
    }
    blocks[index] = Block{nullptr, 0, 0, true, false, kNoBlock};
    return index;
}

void ReleaseEntry(Block* block) {
    uint32_t index = static_cast<uint32_t>(block - blocks);
    if (block->fixed) --fixedCount;
    *block = Block{nullptr, 0, 0, false, false, kNoBlock};
    if (freeTail == kNoBlock) freeHead = index;
    else blocks[freeTail].nextFree = index;
    freeTail = index;
}

}  // namespace

extern "C" {

PLATFORM_API HGLOBAL WINAPI GlobalAlloc(UINT flags, SIZE_T bytes) {
    if (bytes > kMaximumSize) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    bool fixed = (flags & GMEM_MOVEABLE) == 0;
    void* data = nullptr;
    // A movable block of size 0 is born discarded; a fixed one still needs
    // an address of its own.
    if (bytes > 0 || fixed) {
        data = os::SystemCalls.malloc(bytes > 0 ? bytes : 1);
        if (!data) {
            SetLastError(ERROR_NOT_ENOUGH_MEMORY);
            return nullptr;
        }
        if (flags & GMEM_ZEROINIT) memset(data, 0, bytes);
    }
    os::MutexGuard guard(&tableMutex);
    uint32_t index = guard.held ? TakeEntry() : kNoBlock;
    if (index == kNoBlock) {
        os::SystemCalls.free(data);
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    Block* block = &blocks[index];
    block->data = data;
    block->size = bytes;
    block->fixed = fixed;
    if (fixed) {
        ++fixedCount;
        return data;
    }
    return HandleOf(index);
}

PLATFORM_API HGLOBAL WINAPI GlobalReAlloc(HGLOBAL memory, SIZE_T bytes, UINT flags) {
    os::MutexGuard guard(&tableMutex);
    Block* block = LookupHeld(guard, memory);
    if (!block) return nullptr;
    if (flags & GMEM_MODIFY) return memory;
    if (bytes > kMaximumSize) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    bool mayMove = (flags & GMEM_MOVEABLE) != 0 || (!block->fixed && block->lockCount == 0);
    if (bytes == 0 && !block->fixed) {
        // Windows discards a movable block asked to shrink to nothing, but
        // only when told it may (GMEM_MOVEABLE) and nobody holds it locked;
        // a locked block is refused without an error code.
        if (block->lockCount > 0) return nullptr;
        if (!(flags & GMEM_MOVEABLE)) {
            SetLastError(ERROR_INVALID_PARAMETER);
            return nullptr;
        }
        os::SystemCalls.free(block->data);
        block->data = nullptr;
        block->size = 0;
        return memory;
    }
    if (block->data && bytes <= block->size && !mayMove) {
        // Shrinking in place keeps the address that the lock handed out.
        block->size = bytes;
        return memory;
    }
    if (!mayMove) {
        // Growing would move a block that must stay where it is.
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    void* moved = os::SystemCalls.realloc(block->data, bytes > 0 ? bytes : 1);
    if (!moved) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    if ((flags & GMEM_ZEROINIT) && bytes > block->size)
        memset(static_cast<char*>(moved) + block->size, 0, bytes - block->size);
    block->data = moved;
    block->size = bytes;
    return block->fixed ? moved : memory;
}

PLATFORM_API LPVOID WINAPI GlobalLock(HGLOBAL memory) {
    os::MutexGuard guard(&tableMutex);
    Block* block = LookupHeld(guard, memory);
    if (!block) return nullptr;
    if (block->fixed) return block->data;
    // A discarded block has no memory to lock.
    if (!block->data) {
        SetLastError(ERROR_DISCARDED);
        return nullptr;
    }
    ++block->lockCount;
    return block->data;
}

PLATFORM_API BOOL WINAPI GlobalUnlock(HGLOBAL memory) {
    os::MutexGuard guard(&tableMutex);
    Block* block = LookupHeld(guard, memory);
    if (!block) return FALSE;
    if (block->fixed) return TRUE;
    if (block->lockCount == 0) {
        SetLastError(ERROR_NOT_LOCKED);
        return FALSE;
    }
    if (--block->lockCount > 0) return TRUE;
    SetLastError(NO_ERROR);
    return FALSE;
}

PLATFORM_API HGLOBAL WINAPI GlobalFree(HGLOBAL memory) {
    if (!memory) return nullptr;
    os::MutexGuard guard(&tableMutex);
    Block* block = LookupHeld(guard, memory);
    if (!block) return memory;
    // Windows frees a block even while it is locked.
    os::SystemCalls.free(block->data);
    ReleaseEntry(block);
    return nullptr;
}

PLATFORM_API SIZE_T WINAPI GlobalSize(HGLOBAL memory) {
    os::MutexGuard guard(&tableMutex);
    Block* block = LookupHeld(guard, memory);
    if (!block) return 0;
    return block->size;
}

PLATFORM_API UINT WINAPI GlobalFlags(HGLOBAL memory) {
    os::MutexGuard guard(&tableMutex);
    Block* block = LookupHeld(guard, memory);
    if (!block) return GMEM_INVALID_HANDLE;
    if (block->fixed) return 0;
    UINT locks = block->lockCount < GMEM_LOCKCOUNT ? block->lockCount : GMEM_LOCKCOUNT;
    return locks | (block->data ? 0 : GMEM_DISCARDED);
}

}  // extern "C"

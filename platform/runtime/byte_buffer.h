// A growable run of bytes for the libraries, which have no containers of
// the C++ library: a text or a list built piece by piece whose length is not
// known in advance.
//
// The bytes go first into storage of the buffer itself (InlineBuffer, which
// holds it on the stack), so that the common short case allocates nothing;
// past it, into one movable global block that stays locked while the buffer
// lives and is unlocked and freed when it ends, on every way out of the
// scope. Growing at least doubles the room, from 1024 bytes up, so that many
// small pieces cost a few copies, not one per piece. Once growing fails
// (no memory, or a size past what a size_t counts), Failed() is true for
// good: nothing more is added, and the bytes held so far stay as they were
// (unless the grown block could not even be locked again: then the buffer
// is empty).
//
// A buffer may be given a limit, the most bytes it ever holds: room past it
// is refused without the buffer failing, and a block never grows past it.
// Release hands the used bytes on as one movable global block of their
// size, which the caller then owns (ODBCExecute's result text is one).
#pragma once

#include <stddef.h>

#include "handle_guards.h"
#include "windows_api.h"

class ByteBuffer {
  public:
    ByteBuffer(const ByteBuffer&) = delete;
    ByteBuffer& operator=(const ByteBuffer&) = delete;

    // Makes room for `extra` more bytes behind the used ones: true when
    // the room is there, false when it cannot be had (and after any earlier
    // failure).
    bool Reserve(size_t extra);
    // Appends the bytes, or nothing when the room for them cannot be had.
    void Add(const char* bytes, size_t count);
    void Add(char c) { Add(&c, 1); }
    // The first byte behind the used ones, where a caller writes straight
    // into room it has reserved; Grow then counts the bytes it wrote.
    char* End() const { return data_ + used_; }
    void Grow(size_t count) { used_ += count; }
    // Cuts the used bytes back to the first `count` (no more than held).
    void Truncate(size_t count) {
        if (count < used_) used_ = count;
    }

    // The most bytes the buffer may hold; no limit unless one is set, and
    // one below the bytes held keeps them but takes no more.
    void SetLimit(size_t limit) { limit_ = limit; }
    // Whether `extra` more bytes stay within the limit.
    bool Fits(size_t extra) const { return used_ <= limit_ && extra <= limit_ - used_; }

    // Hands the used bytes on as an unlocked movable global block of
    // exactly their size (of one byte when there are none), which the caller
    // then frees; the buffer is empty again. A block that cannot be cut to
    // the bytes is handed on larger, with the bytes whole. Null, with the
    // bytes kept, once the buffer failed or when no block can be had for
    // bytes still in the storage.
    HGLOBAL Release();

    // The used bytes, which move when the buffer grows; 8-byte aligned (as
    // a global memory block is on 32-bit Windows), so that records of
    // integers, sizes and pointers may be kept in them.
    char* Data() { return data_; }
    const char* Data() const { return data_; }
    size_t Size() const { return used_; }
    // The bytes there is room for before the buffer grows again.
    size_t Capacity() const { return capacity_; }
    bool Failed() const { return failed_; }

  protected:
    // The storage is the caller's, `capacity` bytes, 8-byte aligned.
    ByteBuffer(char* storage, size_t capacity)
        : inline_(storage), inlineCapacity_(capacity), data_(storage), capacity_(capacity) {}
    ~ByteBuffer() = default;

  private:
    char* inline_;
    size_t inlineCapacity_;
    // The block once the bytes outgrow the storage; its lock ends before
    // the block is freed (members end in the reverse order).
    OwnedHandle block_;
    LockedBlock<char> lock_{nullptr};
    char* data_;
    size_t used_ = 0;
    size_t capacity_;
    size_t limit_ = ~size_t(0);
    bool failed_ = false;
};

// A buffer without storage of its own: its bytes are in a block from the
// first byte on, so that Release hands that block on without a copy.
class BlockBuffer : public ByteBuffer {
  public:
    BlockBuffer() : ByteBuffer(nullptr, 0) {}
};

// A buffer whose first `Inline` bytes are its own.
template <size_t Inline>
class InlineBuffer : public ByteBuffer {
  public:
    InlineBuffer() : ByteBuffer(storage_, Inline) {}

  private:
    alignas(8) char storage_[Inline];
};

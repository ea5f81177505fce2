#include "platform/runtime/byte_buffer.h"

#include "runtime.h"

namespace {

// The least room of a block, so that a buffer that outgrows a small
// storage does not grow again a few bytes later.
const size_t kLeastBlockSize = 1024;

}  // namespace

bool ByteBuffer::Reserve(size_t extra) {
    if (failed_) return false;
    if (extra > ~size_t(0) - used_) {  // the count does not fit a size_t
        failed_ = true;
        return false;
    }
    // Room past the limit is refused; room within it is had, but never in a
    // block larger than the limit.
    if (!Fits(extra)) return false;
    if (extra <= capacity_ - used_) return true;
    size_t wanted = capacity_ * 2 > kLeastBlockSize ? capacity_ * 2 : kLeastBlockSize;
    if (wanted - used_ < extra) wanted = used_ + extra;
    if (wanted > limit_) wanted = limit_;
    // The block is unlocked while it is reallocated; one that cannot grow
    // stays whole and is locked again, so that the bytes held stay readable.
    const bool wasInline = data_ == inline_;
    lock_.Unlock();
    if (block_.get()) {
        HGLOBAL grown = GlobalReAlloc(block_.get(), wanted, GMEM_MOVEABLE);
        if (grown) block_.Reallocated(grown);
    } else {
        block_.reset(GlobalAlloc(GMEM_MOVEABLE, wanted));
    }
    char* moved = lock_.Lock(block_.get()) ? lock_.get() : nullptr;
    if (!moved) {
        // Without a first block the bytes are still those of the storage; a
        // block that cannot be locked again has taken its bytes with it.
        if (!wasInline) used_ = 0;
        data_ = inline_;
        failed_ = true;
        return false;
    }
    if (GlobalSize(block_.get()) < wanted) {
        // The old block, which could not grow, and still holds the bytes.
        if (!wasInline) data_ = moved;
        failed_ = true;
        return false;
    }
    if (wasInline) MemoryCopy(moved, inline_, used_);
    data_ = moved;
    capacity_ = wanted;
    return true;
}

void ByteBuffer::Add(const char* bytes, size_t count) {
    if (!Reserve(count)) return;
    MemoryCopy(data_ + used_, bytes, count);
    used_ += count;
}

HGLOBAL ByteBuffer::Release() {
    if (failed_) return nullptr;
    const size_t size = used_ > 0 ? used_ : 1;
    if (data_ == inline_) {
        OwnedHandle copy(GlobalAlloc(GMEM_MOVEABLE, size));
        {
            HandleLockGuard bytes(copy.get());
            if (!bytes) return nullptr;
            MemoryCopy(bytes.get(), inline_, used_);
        }
        used_ = 0;
        return copy.release();
    }
    // Cutting the block cannot lose the bytes: should it fail, the larger
    // block still holds them whole.
    lock_.Unlock();
    HGLOBAL shrunk = GlobalReAlloc(block_.get(), size, GMEM_MOVEABLE);
    if (shrunk) block_.Reallocated(shrunk);
    data_ = inline_;
    used_ = 0;
    capacity_ = inlineCapacity_;
    return block_.release();
}

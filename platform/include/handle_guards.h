// Guards over Windows global memory blocks, for the libraries and the host
// alike: a lock held for the life of a scope, and a block freed at its end
// unless it was handed on; and, for the host, a loaded module unloaded at
// the end of its owner's life. Every guard accepts the null handle and then
// makes no platform call. Header-only and free of exceptions, so that the PE
// libraries use them without a C runtime. A block that is both owned and
// locked has its OwnedHandle declared before its LockedBlock, so that the
// lock ends first and the block is freed unlocked. The guards' accessors
// are spelled as those of the C++ library's smart pointers (get, release,
// reset); odbc/odbc_guards.h holds the guards of the same family over ODBC
// handles.
#pragma once

#include "windows_api.h"

// Keeps a block locked for the life of a scope, seen as a T. A null handle,
// or a lock that fails, gives a null pointer and nothing to unlock.
template <typename T>
class LockedBlock {
  public:
    explicit LockedBlock(HGLOBAL handle)
        : handle_(handle), pointer_(handle ? static_cast<T*>(GlobalLock(handle)) : nullptr) {}
    ~LockedBlock() { Unlock(); }
    T* get() const { return pointer_; }
    T* operator->() const { return pointer_; }
    explicit operator bool() const { return pointer_ != nullptr; }
    // Unlocks before the scope ends, e.g. before the block is freed or
    // reallocated.
    void Unlock() {
        if (pointer_) GlobalUnlock(handle_);
        pointer_ = nullptr;
    }
    // Unlocks the block held, if any, and locks this one in its place (a
    // block that grew and got a new handle); false when it cannot be locked.
    bool Lock(HGLOBAL handle) {
        Unlock();
        handle_ = handle;
        pointer_ = handle ? static_cast<T*>(GlobalLock(handle)) : nullptr;
        return pointer_ != nullptr;
    }
    LockedBlock(const LockedBlock&) = delete;
    LockedBlock& operator=(const LockedBlock&) = delete;

  private:
    HGLOBAL handle_;
    T* pointer_;
};

// The lock of a block of text (a string handle).
using HandleLockGuard = LockedBlock<char>;

// The empty handle of most kinds: null.
template <typename Handle>
Handle NullHandle() {
    return Handle();
}

// Owns one handle and gives it back to the system with Release when the
// owner's life ends, unless it was handed on with release() or given back
// early with Free(). The empty handle (what Empty gives: null, or for a
// kind whose empty value is another, such as INVALID_HANDLE_VALUE, that
// value) owns nothing and is never passed to Release. Movable, so that
// owners can be kept in a container; the moved-from owner holds nothing.
// Every owner of a handle in cmi/, odbc/, host/ and platform/runtime/ is
// one of these, with the call that gives its kind of handle back.
template <typename Handle, auto Release, Handle (*Empty)() = NullHandle<Handle>>
class OwnedResource {
  public:
    static Handle None() { return Empty(); }
    explicit OwnedResource(Handle handle = None()) : handle_(handle) {}
    ~OwnedResource() {
        if (handle_ != None()) Release(handle_);
    }
    OwnedResource(OwnedResource&& other) noexcept : handle_(other.release()) {}
    OwnedResource& operator=(OwnedResource&& other) noexcept {
        reset(other.release());
        return *this;
    }
    OwnedResource(const OwnedResource&) = delete;
    OwnedResource& operator=(const OwnedResource&) = delete;

    Handle get() const { return handle_; }
    explicit operator bool() const { return handle_ != None(); }
    // Hands the handle on: the owner no longer gives it back.
    Handle release() {
        Handle handle = handle_;
        handle_ = None();
        return handle;
    }
    // Gives back the handle held (unless it is the same one) and owns this one.
    void reset(Handle handle = None()) {
        if (handle_ != None() && handle != handle_) Release(handle_);
        handle_ = handle;
    }
    // Gives the handle back now and returns the system's answer, for callers
    // that report a failure to free (an ODBC driver's SQLFreeConnect).
    auto Free() {
        Handle handle = release();
        return Release(handle);
    }
    // Owns the handle that GlobalReAlloc gave for the block held: the same
    // block under a new name, so the old handle is not given back.
    void Reallocated(Handle handle) { handle_ = handle; }

  private:
    Handle handle_;
};

inline HGLOBAL FreeGlobalBlock(HGLOBAL handle) { return GlobalFree(handle); }
inline BOOL UnloadModule(HMODULE module) { return FreeLibrary(module); }

// A global memory block, freed at the end of a scope.
using OwnedHandle = OwnedResource<HGLOBAL, FreeGlobalBlock>;
// A module that LoadLibraryA loaded, unloaded at the end of its owner's life.
using OwnedModule = OwnedResource<HMODULE, UnloadModule>;

inline HANDLE NoFile() { return INVALID_HANDLE_VALUE; }
inline BOOL CloseFile(HANDLE file) { return CloseHandle(file); }
// A file that CreateFileA opened, closed at the end of its owner's life;
// INVALID_HANDLE_VALUE, a failed open, owns nothing.
using OwnedFile = OwnedResource<HANDLE, CloseFile, NoFile>;

inline BOOL EndSearch(HANDLE search) { return FindClose(search); }
// A search that FindFirstFileA began, ended at the end of its owner's life.
using OwnedSearch = OwnedResource<HANDLE, EndSearch, NoFile>;

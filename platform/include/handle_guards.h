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

// Frees a block at the end of a scope unless it was handed on with release().
class OwnedHandle {
public:
    explicit OwnedHandle(HGLOBAL handle = nullptr) : handle_(handle) {}
    ~OwnedHandle() { Free(handle_); }
    HGLOBAL get() const { return handle_; }
    HGLOBAL release() {
        HGLOBAL handle = handle_;
        handle_ = nullptr;
        return handle;
    }
    void reset(HGLOBAL handle) {
        if (handle != handle_) Free(handle_);
        handle_ = handle;
    }
    // Takes the handle that GlobalReAlloc gave for the block held: the same
    // block, so the old handle is not freed.
    void Reallocated(HGLOBAL handle) { handle_ = handle; }
    OwnedHandle(const OwnedHandle&) = delete;
    OwnedHandle& operator=(const OwnedHandle&) = delete;

private:
    static void Free(HGLOBAL handle) {
        if (handle) GlobalFree(handle);
    }
    HGLOBAL handle_;
};

// Unloads a module (LoadLibraryA's) at the end of its owner's life unless it
// was handed on with release(). Movable, so that owners can be kept in a
// container; the moved-from guard owns nothing.
class OwnedModule {
public:
    explicit OwnedModule(HMODULE module = nullptr) : module_(module) {}
    ~OwnedModule() { Free(module_); }
    OwnedModule(OwnedModule&& other) noexcept : module_(other.release()) {}
    OwnedModule& operator=(OwnedModule&& other) noexcept {
        reset(other.release());
        return *this;
    }
    HMODULE get() const { return module_; }
    explicit operator bool() const { return module_ != nullptr; }
    HMODULE release() {
        HMODULE module = module_;
        module_ = nullptr;
        return module;
    }
    void reset(HMODULE module) {
        if (module != module_) Free(module_);
        module_ = module;
    }
    OwnedModule(const OwnedModule&) = delete;
    OwnedModule& operator=(const OwnedModule&) = delete;

private:
    static void Free(HMODULE module) {
        if (module) FreeLibrary(module);
    }
    HMODULE module_;
};

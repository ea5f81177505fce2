/*
 * Gathers text in a growing memory block and writes it out when the file is closed, with each line
 * feed turned into CR LF on the way in. TextFileOpen makes the object, its block and the file
 * handle; TextFileWrite adds to the block; TextFileClose writes the block and releases all three,
 * so the pointer is dead afterwards. A write that finds no memory marks the file as failed for
 * good, and the close then writes nothing and returns false.
 */
#include "runtime.h"

// What is written is gathered in one block and goes to the file in one write
// at close, so that a reader of the file never sees part of a line.
struct TextFile {
    HANDLE handle;
    // The block this struct lives in. It stays locked from open to close, which keeps the caller's
    // pointer valid although the block is movable.
    HGLOBAL self;
    HGLOBAL bufferBlock;
    // Bytes in the buffer, counted after the line feeds were widened. The capacity is not stored:
    // Reserve asks GlobalSize for it.
    size_t used;
    bool failed;
};

namespace {

const size_t kInitialBuffer = 1024;

// Makes room for `extra` more bytes. With 1000 bytes used of 1024, 100 more double the block to
// 2048, while 3000 more ask for exactly 4000. The block must be unlocked here, as growing may move
// it; on failure the old block stays with the file.
bool Reserve(TextFile* file, size_t extra) {
    size_t capacity = GlobalSize(file->bufferBlock);
    if (file->used + extra <= capacity) return true;
    size_t wanted = capacity * 2;
    if (wanted < file->used + extra) wanted = file->used + extra;
    HGLOBAL grown = GlobalReAlloc(file->bufferBlock, wanted, GMEM_MOVEABLE | GMEM_ZEROINIT);
    if (!grown) return false;
    file->bufferBlock = grown;
    return true;
}

}  // namespace

// Only the first letter of the mode counts. With "w" the old content is gone from the open on,
// even if nothing is written later.
TextFile* TextFileOpen(const char* path, const char* mode) {
    if (!path || !*path || !mode) return nullptr;
    DWORD access, disposition;
    if (mode[0] == 'r') {
        access = GENERIC_READ;
        disposition = OPEN_EXISTING;
    } else if (mode[0] == 'w') {
        access = GENERIC_WRITE;
        disposition = CREATE_ALWAYS;
    } else if (mode[0] == 'a') {
        access = FILE_APPEND_DATA;
        disposition = OPEN_ALWAYS;
    } else {
        return nullptr;
    }
    // A read-only file is not written, also where the system would let it
    // be (Wine running as root does).
    DWORD attributes = GetFileAttributesA(path);
    if (access != GENERIC_READ && attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY)) {
        SetLastError(ERROR_ACCESS_DENIED);
        return nullptr;
    }
    HGLOBAL self = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, sizeof(TextFile));
    TextFile* file = static_cast<TextFile*>(GlobalLock(self));
    // One test covers both a failed allocation and a failed lock.
    if (!file) {
        GlobalFree(self);
        return nullptr;
    }
    file->self = self;
    file->bufferBlock = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, kInitialBuffer);
    if (!file->bufferBlock) {
        GlobalUnlock(self);
        GlobalFree(self);
        return nullptr;
    }
    file->handle = CreateFileA(path, access, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                               disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file->handle == INVALID_HANDLE_VALUE) {
        GlobalFree(file->bufferBlock);
        GlobalUnlock(self);
        GlobalFree(self);
        return nullptr;
    }
    return file;
}

bool TextFileWrite(TextFile* file, const char* text, size_t length) {
    if (!file) return false;
    if (file->failed) return false;
    // Counted first, so that the room is reserved once and before the lock: "a\nb" takes 4 bytes.
    // A CR already in the text is copied as it is, so callers pass bare line feeds.
    size_t lineFeeds = 0;
    for (size_t i = 0; i < length; ++i) lineFeeds += text[i] == '\n';
    if (!Reserve(file, length + lineFeeds)) {
        file->failed = true;
        return false;
    }
    char* out = static_cast<char*>(GlobalLock(file->bufferBlock));
    if (!out) {
        file->failed = true;
        return false;
    }
    out += file->used;
    for (size_t i = 0; i < length; ++i) {
        if (text[i] == '\n') *out++ = '\r';
        *out++ = text[i];
    }
    file->used += length + lineFeeds;
    GlobalUnlock(file->bufferBlock);
    return true;
}

bool TextFileWriteText(TextFile* file, const char* text) { return TextFileWrite(file, text, TextLength(text)); }

bool TextFileClose(TextFile* file) {
    if (!file) return false;
    bool ok = !file->failed;
    if (ok && file->used) {
        const char* bytes = static_cast<const char*>(GlobalLock(file->bufferBlock));
        DWORD written = 0;
        // The length must fit the DWORD that WriteFile takes, and a short write counts as a
        // failure.
        ok = bytes && file->used <= 0xFFFFFFFFu &&
             WriteFile(file->handle, bytes, static_cast<DWORD>(file->used), &written, nullptr) &&
             written == file->used;
        GlobalUnlock(file->bufferBlock);
    }
    if (!CloseHandle(file->handle)) ok = false;
    GlobalFree(file->bufferBlock);
    // Read out before the unlock, because the struct lies in the very block that is freed.
    HGLOBAL self = file->self;
    GlobalUnlock(self);
    GlobalFree(self);
    return ok;
}

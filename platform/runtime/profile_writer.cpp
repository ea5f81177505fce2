// The one writer of profile files that the libraries use, the same code on
// both builds: "set this key", "replace this section's body" and "replace
// this file". Each takes the target's lock (target_lock.cpp), reads the old
// file whole (LoadWholeFile), asks the profile parser for the plan of the
// edit (PlanSetKey, PlanReplaceSection) and has ReplaceWhole write the
// planned content to a temporary file of its own in the target's folder
// and move that over the target in one step (file_replace.cpp), and only
// then lets the lock go. A failure at any step leaves the old file as it
// was; nothing is ever rewritten in place.
#include "platform/runtime/file_replace.h"
#include "platform/runtime/profile_parser.h"
#include "runtime.h"
#include "runtime_files.h"
#include "target_lock.h"
#include "trace.h"

using runtime::IsPathSeparator;
using runtime::LoadedFile;
using runtime::LoadWholeFile;
using runtime::ReplaceWhole;

HGLOBAL ProfileFilePath(const char* name) {
    if (!name || !*name) return nullptr;
    bool bare = !(IsAsciiLetter(name[0]) && name[1] == ':');
    for (const char* p = name; *p && bare; ++p) bare = !IsPathSeparator(*p);
    size_t nameLength = TextLength(name);
    char probe[1];
    UINT needed = bare ? GetWindowsDirectoryA(probe, 0) : 0;  // the size with its NUL
    if (bare && needed == 0) return nullptr;
    OwnedHandle block(GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, needed + 1 + nameLength + 1));
    HandleLockGuard locked(block.get());
    char* path = locked.get();
    if (!path) return nullptr;
    size_t folderLength = 0;
    if (bare) {
        folderLength = GetWindowsDirectoryA(path, needed);
        if (folderLength == 0 || folderLength >= needed) return nullptr;
        if (!IsPathSeparator(path[folderLength - 1])) path[folderLength++] = '\\';
    }
    MemoryCopy(path + folderLength, name, nameLength + 1);
    locked.Unlock();
    return block.release();
}

namespace {

// Runs a write (read, plan, replace) again while its target changed between
// its read and its replace (kTargetChangedError: another writer went on
// without the lock), at most kMostWriteTries times; the trace says so.
template <typename Write>
bool WithRereads(const char* path, Write write) {
    for (int tries = 1;; ++tries) {
        if (write()) return true;
        if (GetLastError() != kTargetChangedError || tries >= kMostWriteTries) return false;
        if (const char* library = ActiveTraceLibrary())
            TraceLine("%s: %s was replaced by another writer since it was read: read again and written anew", library,
                      path);
    }
}

bool ReplaceContentLocked(const char* path, const void* content, size_t size) {
    LoadedFile old;
    if (!LoadWholeFile(path, &old, runtime::kLoadFacts)) return false;
    profile::Piece piece = {static_cast<const char*>(content), size};
    return ReplaceWhole(path, old.facts, &piece, 1);
}

// Writes the planned content over the target; a plan that changes nothing
// writes nothing.
bool ReplaceByPlan(const char* path, const LoadedFile& old, profile::Text text, const profile::Plan& plan) {
    if (!plan.changes) return true;
    profile::Piece pieces[profile::kMostContentPieces];
    size_t count = profile::PlannedContent(text, plan, pieces);
    return ReplaceWhole(path, old.facts, pieces, count);
}

bool SetKeyLocked(const char* path, const char* section, const char* key, const char* value) {
    LoadedFile old;
    if (!LoadWholeFile(path, &old, runtime::kLoadFactsAndContent)) return false;
    profile::Text text = {old.content.bytes, old.size};
    return ReplaceByPlan(path, old, text, profile::PlanSetKey(text, section, key, value));
}

bool ReplaceSectionLocked(const char* path, const char* section, const char* body, size_t bodyLength) {
    LoadedFile old;
    if (!LoadWholeFile(path, &old, runtime::kLoadFactsAndContent)) return false;
    profile::Text text = {old.content.bytes, old.size};
    profile::Text name = profile::TrimmedName(section);
    profile::Section found = profile::FindSection(text, name.bytes, name.length);
    // The header is written with the name as given.
    profile::Text header = {section, TextLength(section)};
    profile::Piece bodyPiece = {body, bodyLength};
    return ReplaceByPlan(path, old, text,
                         profile::PlanReplaceSection(text, old.facts.exists, found, header, &bodyPiece, 1));
}

bool EditSectionLocked(const char* path, const char* section, SectionBodyEdit edit, void* context) {
    LoadedFile old;
    if (!LoadWholeFile(path, &old, runtime::kLoadFactsAndContent)) return false;
    profile::Text text = {old.content.bytes, old.size};
    profile::Text name = profile::TrimmedName(section);
    profile::Section found = profile::FindSection(text, name.bytes, name.length);
    profile::Piece body[profile::kMostBodyPieces];
    size_t count = 0;
    if (!edit(text, old.facts.exists, found, body, &count, context)) return false;
    profile::Text header = {section, TextLength(section)};
    return ReplaceByPlan(path, old, text,
                         profile::PlanReplaceSection(text, old.facts.exists, found, header, body, count));
}

}  // namespace

bool FileReplaceContent(const char* path, const void* content, size_t size, const TargetLock* held) {
    if (!path || !*path) return false;
    if (held && held->Covers(path)) return WithRereads(path, [&] { return ReplaceContentLocked(path, content, size); });
    TargetLock lock(path);
    return lock.Granted() && WithRereads(path, [&] { return ReplaceContentLocked(path, content, size); });
}

bool ProfileSetKey(const char* path, const char* section, const char* key, const char* value, const TargetLock* held) {
    if (!path || !*path || !section || !key || !value) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return false;
    }
    if (held && held->Covers(path)) return WithRereads(path, [&] { return SetKeyLocked(path, section, key, value); });
    TargetLock lock(path);
    return lock.Granted() && WithRereads(path, [&] { return SetKeyLocked(path, section, key, value); });
}

bool ProfileReplaceSection(const char* path, const char* section, const char* body, size_t bodyLength,
                           const TargetLock* held) {
    if (!path || !*path || !section || !body) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return false;
    }
    if (held && held->Covers(path))
        return WithRereads(path, [&] { return ReplaceSectionLocked(path, section, body, bodyLength); });
    TargetLock lock(path);
    return lock.Granted() && WithRereads(path, [&] { return ReplaceSectionLocked(path, section, body, bodyLength); });
}

bool ProfileEditSection(const char* path, const char* section, SectionBodyEdit edit, void* context,
                        const TargetLock* held) {
    if (!path || !*path || !section || !edit) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return false;
    }
    if (held && held->Covers(path))
        return WithRereads(path, [&] { return EditSectionLocked(path, section, edit, context); });
    TargetLock lock(path);
    return lock.Granted() && WithRereads(path, [&] { return EditSectionLocked(path, section, edit, context); });
}

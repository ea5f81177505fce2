// Modules: shared objects opened with dlopen.
//
// An HMODULE is the dlopen handle, which with glibc is the module's entry
// in the dynamic linker's list of loaded objects (struct link_map). That
// lets FindResourceA map a module to its file and load address, and lets
// the layer check an HMODULE against the list before it trusts it.
#include <dlfcn.h>
#include <link.h>
#include <string.h>

#include "platform/native/internal.h"
#include "platform/native/os_calls.h"

namespace {

// The folder of the running executable, with a trailing slash.
bool ExecutableFolder(layer::NativePath* out) {
    ssize_t length = os::SystemCalls.readlink("/proc/self/exe", out->text, sizeof out->text - 1);
    if (length <= 0) return false;
    out->text[length] = '\0';
    char* slash = strrchr(out->text, '/');
    if (!slash) return false;
    slash[1] = '\0';
    return true;
}

bool JoinIfExists(const char* folder, const char* name, layer::NativePath* out) {
    size_t folderLength = strlen(folder), nameLength = strlen(name);
    if (folderLength + nameLength + 2 > sizeof out->text) return false;
    memmove(out->text, folder, folderLength);
    if (folderLength == 0 || out->text[folderLength - 1] != '/') out->text[folderLength++] = '/';
    memcpy(out->text + folderLength, name, nameLength + 1);
    struct stat status;
    return os::SystemCalls.stat(out->text, &status) == 0 && S_ISREG(status.st_mode);
}

struct link_map* MainProgram() {
    void* self = dlopen(nullptr, RTLD_NOW);
    struct link_map* map = nullptr;
    if (self && dlinfo(self, RTLD_DI_LINKMAP, &map) != 0) map = nullptr;
    // The handle of the main program needs no closing: it is never unloaded.
    return map;
}

}  // namespace

namespace layer {

bool FindModule(HMODULE module, ModuleInfo* info, NativePath* storage) {
    struct link_map* main = MainProgram();
    if (!main) return false;
    struct link_map* map = module ? nullptr : main;
    for (struct link_map* entry = main; entry && !map; entry = entry->l_next)
        if (reinterpret_cast<HMODULE>(entry) == module) map = entry;
    if (!map) {
        SetLastError(ERROR_MOD_NOT_FOUND);
        return false;
    }
    info->base = static_cast<ULONG_PTR>(map->l_addr);
    if (map == main || !map->l_name || !*map->l_name) {
        ssize_t length = os::SystemCalls.readlink("/proc/self/exe", storage->text, sizeof storage->text - 1);
        if (length <= 0) {
            SetLastError(ERROR_MOD_NOT_FOUND);
            return false;
        }
        storage->text[length] = '\0';
        info->path = storage->text;
    } else {
        info->path = map->l_name;
    }
    return true;
}

}  // namespace layer

extern "C" {

PLATFORM_API HMODULE WINAPI LoadLibraryA(LPCSTR fileName) {
    layer::NativePath name;
    if (!layer::ToNativePath(fileName, &name)) {
        SetLastError(ERROR_MOD_NOT_FOUND);
        return nullptr;
    }
    const char* opened = name.text;
    layer::NativePath found;
    if (!strchr(name.text, '/')) {
        // Windows looks beside the executable first, then in the current
        // folder, then along the system's search path.
        layer::NativePath folder;
        if (ExecutableFolder(&folder) && JoinIfExists(folder.text, name.text, &found)) opened = found.text;
        else if (JoinIfExists(".", name.text, &found)) opened = found.text;
    }
    void* handle = dlopen(opened, RTLD_NOW);
    if (!handle) {
        SetLastError(ERROR_MOD_NOT_FOUND);
        return nullptr;
    }
    return static_cast<HMODULE>(handle);
}

PLATFORM_API FARPROC WINAPI GetProcAddress(HMODULE module, LPCSTR name) {
    // Natively modules export names only; there are no ordinals.
    if (!name || IS_INTRESOURCE(name)) {
        SetLastError(ERROR_PROC_NOT_FOUND);
        return nullptr;
    }
    layer::ModuleInfo info;
    layer::NativePath storage;
    if (!layer::FindModule(module, &info, &storage)) return nullptr;
    void* handle = module ? static_cast<void*>(module) : dlopen(nullptr, RTLD_NOW);
    void* symbol = handle ? dlsym(handle, name) : nullptr;
    if (!symbol) {
        SetLastError(ERROR_PROC_NOT_FOUND);
        return nullptr;
    }
    FARPROC procedure;
    memcpy(&procedure, &symbol, sizeof procedure);
    return procedure;
}

PLATFORM_API BOOL WINAPI FreeLibrary(HMODULE module) {
    layer::ModuleInfo info;
    layer::NativePath storage;
    if (!module || !layer::FindModule(module, &info, &storage)) {
        SetLastError(ERROR_MOD_NOT_FOUND);
        return FALSE;
    }
    if (dlclose(module) != 0) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    return TRUE;
}

PLATFORM_API DWORD WINAPI GetModuleFileNameA(HMODULE module, LPSTR buffer, DWORD size) {
    layer::ModuleInfo info;
    layer::NativePath storage;
    if (!layer::FindModule(module, &info, &storage)) return 0;
    if (!buffer || size == 0) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return 0;
    }
    size_t length = strlen(info.path);
    // Windows cuts a name that does not fit, still ends it with a NUL, and
    // returns the buffer size with ERROR_INSUFFICIENT_BUFFER.
    if (length >= size) {
        memcpy(buffer, info.path, size - 1);
        buffer[size - 1] = '\0';
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return size;
    }
    memcpy(buffer, info.path, length + 1);
    return static_cast<DWORD>(length);
}

}  // extern "C"

#include "host/call.h"

#include <cstdint>
#include <cstring>

#include "handle_guards.h"

#if defined(_WIN32)
// Pushes count 32-bit words from last to first, calls the function and
// stores in *removed how many bytes of the stack the callee gave back. The
// stack pointer is restored from the frame afterwards, so a callee that
// breaks the contract cannot upset the host.
extern "C" std::uint32_t LessonHostCallStdcall(const void* function, const std::uint32_t* words, std::uint32_t count,
                                               std::uint32_t* removed);
asm(".text\n"
    ".globl _LessonHostCallStdcall\n"
    "_LessonHostCallStdcall:\n"
    ".intel_syntax noprefix\n"
    "    push ebp\n"
    "    mov ebp, esp\n"
    "    push ebx\n"
    "    push esi\n"
    "    push edi\n"
    "    sub esp, 4\n"  // [ebp-16]: the stack pointer at the call
    "    mov ecx, [ebp+16]\n"
    "    mov esi, [ebp+12]\n"
    "1:  test ecx, ecx\n"
    "    jz 2f\n"
    "    dec ecx\n"
    "    push dword ptr [esi+ecx*4]\n"
    "    jmp 1b\n"
    "2:  mov [ebp-16], esp\n"
    "    call dword ptr [ebp+8]\n"
    "    mov ecx, esp\n"
    "    sub ecx, [ebp-16]\n"
    "    mov edx, [ebp+20]\n"
    "    mov [edx], ecx\n"
    "    lea esp, [ebp-12]\n"
    "    pop edi\n"
    "    pop esi\n"
    "    pop ebx\n"
    "    pop ebp\n"
    "    ret\n"
    ".att_syntax prefix\n");
#endif

namespace host {

namespace {

// Wide enough for a pointer, since string arguments and returned handles travel as words as well.
typedef std::uintptr_t Word;

#if !defined(_WIN32)
// Natively every argument of the catalogue's types (integers, words and
// pointers) travels in a register or a stack slot of its own, so a callee
// declared with its real parameter types reads what a call through these
// types passes. The upper bits of a 32-bit result are not defined and are cut
// off by the caller.
const std::size_t kMostNativeArguments = 12;

Word CallNative(FARPROC function, const std::vector<Word>& w) {
    void* address;
    std::memcpy(&address, &function, sizeof address);
    switch (w.size()) {
    case 0: return reinterpret_cast<Word (*)()>(address)();
    case 1: return reinterpret_cast<Word (*)(Word)>(address)(w[0]);
    case 2: return reinterpret_cast<Word (*)(Word, Word)>(address)(w[0], w[1]);
    case 3: return reinterpret_cast<Word (*)(Word, Word, Word)>(address)(w[0], w[1], w[2]);
    case 4: return reinterpret_cast<Word (*)(Word, Word, Word, Word)>(address)(w[0], w[1], w[2], w[3]);
    case 5: return reinterpret_cast<Word (*)(Word, Word, Word, Word, Word)>(address)(w[0], w[1], w[2], w[3], w[4]);
    case 6:
        return reinterpret_cast<Word (*)(Word, Word, Word, Word, Word, Word)>(address)(w[0], w[1], w[2], w[3], w[4],
                                                                                       w[5]);
    case 7:
        return reinterpret_cast<Word (*)(Word, Word, Word, Word, Word, Word, Word)>(address)(w[0], w[1], w[2], w[3],
                                                                                             w[4], w[5], w[6]);
    case 8:
        return reinterpret_cast<Word (*)(Word, Word, Word, Word, Word, Word, Word, Word)>(address)(
            w[0], w[1], w[2], w[3], w[4], w[5], w[6], w[7]);
    case 9:
        return reinterpret_cast<Word (*)(Word, Word, Word, Word, Word, Word, Word, Word, Word)>(address)(
            w[0], w[1], w[2], w[3], w[4], w[5], w[6], w[7], w[8]);
    case 10:
        return reinterpret_cast<Word (*)(Word, Word, Word, Word, Word, Word, Word, Word, Word, Word)>(address)(
            w[0], w[1], w[2], w[3], w[4], w[5], w[6], w[7], w[8], w[9]);
    case 11:
        return reinterpret_cast<Word (*)(Word, Word, Word, Word, Word, Word, Word, Word, Word, Word, Word)>(address)(
            w[0], w[1], w[2], w[3], w[4], w[5], w[6], w[7], w[8], w[9], w[10]);
    default:
        return reinterpret_cast<Word (*)(Word, Word, Word, Word, Word, Word, Word, Word, Word, Word, Word, Word)>(
            address)(w[0], w[1], w[2], w[3], w[4], w[5], w[6], w[7], w[8], w[9], w[10], w[11]);
    }
}
#endif

const char* KindName(const Value& value) {
    switch (value.kind) {
    case Value::kInteger: return "an integer";
    case Value::kString: return "a string";
    default: return "null";
    }
}

// The machine word that passes one argument, or false with a message.
bool ArgumentWord(const CatalogueEntry& entry, std::size_t index, const Value& value, Word* word, std::string* error) {
    char letter = entry.arguments[index];
    std::string where = "argument " + std::to_string(index + 1) + " of " + entry.name;
    if (letter == 'S') {
        if (value.kind == Value::kInteger) {
            *error = where + " must be a string, not an integer";
            return false;
        }
        *word = reinterpret_cast<Word>(value.text.c_str());
        return true;
    }
    if (value.kind != Value::kInteger) {
        *error = where + " must be an integer, not " + std::string(KindName(value));
        return false;
    }
    if (letter == 'L' && (value.integer < INT32_MIN || value.integer > INT32_MAX)) {
        *error = where + " must lie between -2147483648 and 2147483647";
        return false;
    }
    if (letter == 'W' && (value.integer < 0 || value.integer > 0xFFFF)) {
        *error = where + " must lie between 0 and 65535";
        return false;
    }
    // L is passed as its 32-bit pattern, W zero-extended.
    *word = letter == 'L' ? static_cast<Word>(static_cast<std::uint32_t>(static_cast<std::int32_t>(value.integer)))
                          : static_cast<Word>(value.integer);
    return true;
}

}  // namespace

// Null counts as success, because a function may return no string. For other handles the lock
// state is read first, the text is copied next, and the checks that can fail come after that, once
// the library's locks have been undone.
bool TakeStringHandle(HGLOBAL handle, Value* result, std::string* error) {
    if (!handle) {
        *result = Value::Null();
        return true;
    }
    // Read before the host takes its own lock, so the count holds just the locks left by the
    // library.
    UINT flags = GlobalFlags(handle);
    // Returns before the guard exists, as there is no valid handle to free.
    if (flags == GMEM_INVALID_HANDLE) {
        *error = "gave a string result that is not a global memory handle";
        return false;
    }
    // The handle is the host's to free, whatever it holds.
    OwnedHandle owned(handle);
    UINT locks = flags & GMEM_LOCKCOUNT;
    bool lockable = false, terminated = false;
    std::string value;
    {
        LockedBlock<const char> text(handle);
        lockable = static_cast<bool>(text);
        // The search is bounded by the block's size, so the assignment below, which reads up to a
        // NUL, cannot run past the block.
        terminated = lockable && std::memchr(text.get(), '\0', GlobalSize(handle)) != nullptr;
        if (terminated) value = text.get();
    }
    // A locked result is still the host's to free; the locks that the
    // library left are undone before the guard frees it.
    for (UINT left = locks; left > 0; --left) GlobalUnlock(handle);
    // Reported ahead of the other two faults: a handle that is both locked and unterminated gets
    // the lock message.
    if (locks > 0) {
        *error = "gave a string handle that is still locked (lock count " + std::to_string(locks) + ")";
        return false;
    }
    if (!lockable) {
        *error = "gave a string handle that cannot be locked";
        return false;
    }
    if (!terminated) {
        *error = "gave a string handle whose block holds no terminating NUL";
        return false;
    }
    *result = Value::String(value);
    return true;
}

bool CallFunction(const CatalogueEntry& entry, const std::vector<Value>& arguments, Value* result, std::string* error) {
    std::string letters = PassedArguments(entry);
    if (arguments.size() != letters.size()) {
        *error = entry.name + " takes " + std::to_string(letters.size()) + " argument" +
                 (letters.size() == 1 ? "" : "s") + ", not " + std::to_string(arguments.size());
        return false;
    }
    std::vector<Word> words(letters.size());
    for (std::size_t i = 0; i < letters.size(); ++i) {
        if (!ArgumentWord(entry, i, arguments[i], &words[i], error)) return false;
    }

    Word raw;
#if defined(_WIN32)
    std::vector<std::uint32_t> pushed(words.begin(), words.end());
    std::uint32_t removed = 0;
    void* address;
    std::memcpy(&address, &entry.function, sizeof address);
    raw = LessonHostCallStdcall(address, pushed.data(), static_cast<std::uint32_t>(pushed.size()), &removed);
    std::uint32_t expected = 4 * static_cast<std::uint32_t>(pushed.size());
    if (removed != expected) {
        *error = entry.name + " removed " + std::to_string(static_cast<std::int32_t>(removed)) +
                 " bytes of arguments from the stack, not " + std::to_string(expected);
        return false;
    }
#else
    if (words.size() > kMostNativeArguments) {
        *error = entry.name + " takes more arguments than the host can pass";
        return false;
    }
    raw = CallNative(entry.function, words);
#endif

    switch (entry.result) {
    case 'L': *result = Value::Integer(static_cast<std::int32_t>(static_cast<std::uint32_t>(raw))); return true;
    case 'W': *result = Value::Integer(static_cast<std::uint16_t>(raw)); return true;
    case 'S':
        if (!TakeStringHandle(reinterpret_cast<HGLOBAL>(raw), result, error)) {
            *error = entry.name + " " + *error;
            return false;
        }
        return true;
    default: *result = Value::Null(); return true;
    }
}

}  // namespace host

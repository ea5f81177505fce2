// Every function that VNINT32.U32 exports, called the way the lesson host
// calls it: looked up by its catalogue name and given dummy arguments of the
// types its catalogue entry declares. On the 32-bit build the callee must
// remove exactly four bytes per argument, or the host's stack is corrupted.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "support/handles.h"
#include "support/test_files.h"
#include "windows_api.h"

#if defined(__i386__)
// Pushes count 32-bit arguments (the first one last, as stdcall wants),
// calls the function, and gives the result; *removed is the number of
// argument bytes that the callee took off the stack. ESP is restored from a
// callee-saved register whatever the callee did.
extern "C" uint32_t CallCountingStack(void* function, const uint32_t* arguments, int count, int32_t* removed);
asm(".text\n"
    ".globl _CallCountingStack\n"
    "_CallCountingStack:\n"
    "    pushl %ebp\n"
    "    movl %esp, %ebp\n"
    "    pushl %esi\n"
    "    pushl %edi\n"
    "    pushl %ebx\n"
    "    movl 8(%ebp), %eax\n"
    "    movl 12(%ebp), %esi\n"
    "    movl 16(%ebp), %ecx\n"
    "    movl %esp, %edi\n"
    "    movl %ecx, %ebx\n"
    "1:  testl %ecx, %ecx\n"
    "    jz 2f\n"
    "    decl %ecx\n"
    "    pushl (%esi,%ecx,4)\n"
    "    jmp 1b\n"
    "2:  call *%eax\n"
    "    movl %esp, %ecx\n"
    "    subl %edi, %ecx\n"
    "    leal (%ecx,%ebx,4), %ecx\n"
    "    movl 20(%ebp), %edx\n"
    "    movl %ecx, (%edx)\n"
    "    movl %edi, %esp\n"
    "    popl %ebx\n"
    "    popl %edi\n"
    "    popl %esi\n"
    "    popl %ebp\n"
    "    ret\n");
#endif

namespace {

const char kDummyText[] = "x";

std::string Resource(HMODULE module, LPCSTR name) {
    HRSRC found = FindResourceExA(module, "DLL_HEADER", name, MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US));
    if (!found) return "";
    const char* data = static_cast<const char*>(LockResource(LoadResource(module, found)));
    return data ? std::string(data, SizeofResource(module, found)) : "";
}

struct Entry {
    std::string name;
    char result;
    std::string arguments;  // empty for none
};

// The catalogue as the host reads it: the name list, then each entry.
std::vector<Entry> ReadCatalogue(HMODULE module) {
    std::vector<Entry> entries;
    std::string list = Resource(module, MAKEINTRESOURCEA(1));
    for (size_t at = 0; at < list.size() && list[at];) {
        std::string name = list.c_str() + at;
        at += name.size() + 1;
        std::string upper = name;
        for (char& c : upper)
            if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
        std::string entry = Resource(module, upper.c_str());
        // NUL, result letter, NUL, argument letters, NUL, help text, NUL.
        if (entry.size() < 5) {
            ADD_FAILURE() << "no catalogue entry for " << name;
            continue;
        }
        std::string arguments = entry.c_str() + 3;
        entries.push_back({name, entry[1], arguments == "V" ? "" : arguments});
    }
    return entries;
}

class ExportsTest : public ::testing::Test {
  protected:
    std::string folder = test::NewTempFolder();
    HMODULE module = nullptr;

    void SetUp() override {
        // Every call works on files of this test's own folder.
        ASSERT_TRUE(test::WriteFileBytes(test::ParamFilePath(),
                                         "[Core]\r\nOutput_file=" + test::JoinPath(folder, "output.cmi") +
                                             "\r\nLesson_Status=I\r\n[Evaluation]\r\nInteractions_file=" +
                                             test::JoinPath(folder, "interactions.csv") + "\r\n"));
        module = LoadLibraryA(test::BuiltFile("VNINT32.U32").c_str());
        ASSERT_NE(module, nullptr);
    }
    void TearDown() override {
        if (module) FreeLibrary(module);
        test::RemoveFile(test::ParamFilePath());
    }
};

TEST_F(ExportsTest, EveryCatalogueNameResolvesOnTheLoadedModule) {
    std::vector<Entry> catalogue = ReadCatalogue(module);
    EXPECT_EQ(catalogue.size(), 49u);
    for (const Entry& entry : catalogue)
        EXPECT_NE(GetProcAddress(module, entry.name.c_str()), nullptr) << entry.name << " is not exported";
}

TEST_F(ExportsTest, EveryExportRemovesFourBytesPerArgumentLetter) {
    std::vector<Entry> catalogue = ReadCatalogue(module);
    ASSERT_FALSE(catalogue.empty());
    size_t called = 0;
    for (const Entry& entry : catalogue) {
        FARPROC function = GetProcAddress(module, entry.name.c_str());
        if (!function) continue;  // not built yet
        ++called;
        SCOPED_TRACE(entry.name);
        uintptr_t result = 0;
#if defined(__i386__)
        std::vector<uint32_t> arguments;
        for (char letter : entry.arguments)
            arguments.push_back(letter == 'S' ? reinterpret_cast<uint32_t>(kDummyText) : 1u);
        int32_t removed = -1;
        result = CallCountingStack(reinterpret_cast<void*>(function), arguments.data(),
                                   static_cast<int>(arguments.size()), &removed);
        EXPECT_EQ(removed, static_cast<int32_t>(4 * entry.arguments.size()));
#else
        // Natively the callee never cleans the stack; only the call itself is
        // checked. Surplus integer arguments are ignored by the callee.
        intptr_t arguments[12] = {0};
        ASSERT_LE(entry.arguments.size(), 12u);
        for (size_t i = 0; i < entry.arguments.size(); ++i)
            arguments[i] = entry.arguments[i] == 'S' ? reinterpret_cast<intptr_t>(kDummyText) : 1;
        using Wide = uintptr_t (*)(intptr_t, intptr_t, intptr_t, intptr_t, intptr_t, intptr_t, intptr_t, intptr_t,
                                   intptr_t, intptr_t, intptr_t, intptr_t);
        result = reinterpret_cast<Wide>(function)(arguments[0], arguments[1], arguments[2], arguments[3], arguments[4],
                                                  arguments[5], arguments[6], arguments[7], arguments[8], arguments[9],
                                                  arguments[10], arguments[11]);
#endif
        if (entry.result == 'S') test::TakeString(reinterpret_cast<HGLOBAL>(result));
    }
    EXPECT_GT(called, 0u);
}

}  // namespace

// Loading a library, its DllMain notifications, and its resources, through
// the probe library PROBE.DLL that the build puts beside this test.
#include <gtest/gtest.h>

#include <string.h>

#include <string>

#include "support/test_files.h"
#include "windows_api.h"

#if !defined(_WIN32)
#include <dlfcn.h>
#endif

namespace {

// Checks module loading, exported procedures and resource lookup against a real library. Its
// attach and detach each append a letter to a file, and TakeEvents reads and then deletes that
// file, so a comparison covers the span since the previous call. The file outlives the module,
// which lets a test see a detach after the last free. Tests share this file: those that check
// letters drain it first, and those that load the library without checking drain it afterwards.
const char kProbeName[] = "PROBE.DLL";

std::string ProbePath() { return test::TestBuiltFile(kProbeName); }

std::string EventsPath() { return test::JoinPath(test::WindowsDirectory(), "probe-events.txt"); }

// The notifications that the probe's DllMain has recorded since the last call.
std::string TakeEvents() {
    // The tests rely on a missing file reading as an empty string, since the removal leaves none
    // until the next notification.
    std::string events = test::ReadFileBytes(EventsPath());
    test::RemoveFile(EventsPath());
    return events;
}

bool EndsWith(const std::string& text, const std::string& end) {
    // The size check must come first: the unsigned subtraction would wrap for a shorter text and
    // compare would throw. For a 20-character path and the 9 characters of PROBE.DLL, the
    // comparison starts at position 11.
    return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

// The caller must name the exact signature of the export, since nothing here checks it. A failed
// lookup comes back as null, so callers assert before calling.
template <typename Function>
Function Procedure(HMODULE module, const char* name) {
    FARPROC procedure = GetProcAddress(module, name);
    Function function = nullptr;
    // Copies the pointer's bits instead of casting between unrelated function types, which needs
    // both pointers to have the same size.
    memcpy(&function, &procedure, sizeof function);
    return function;
}

TEST(Modules, LoadLibraryDeliversAttachOnceAndDetachOnTheLastFree) {
    // Drops letters left by earlier activity, which would otherwise precede the "A" expected
    // below.
    TakeEvents();
    HMODULE module = LoadLibraryA(ProbePath().c_str());
    ASSERT_NE(module, nullptr);
    EXPECT_EQ(TakeEvents(), "A");
    HMODULE again = LoadLibraryA(ProbePath().c_str());
    EXPECT_EQ(again, module);
    EXPECT_EQ(TakeEvents(), "") << "a second load attaches nothing";

    auto instance = Procedure<HINSTANCE (*)()>(module, "ProbeInstance");
    ASSERT_NE(instance, nullptr);
    EXPECT_EQ(instance(), module) << "DllMain's instance is the module handle";
    auto add = Procedure<int (*)(int, int)>(module, "ProbeAdd");
    ASSERT_NE(add, nullptr);
    EXPECT_EQ(add(2, 3), 5);
    // Clears the last error so that a stale code cannot satisfy the check after the failed lookup.
    SetLastError(0);
    EXPECT_EQ(GetProcAddress(module, "NoSuchFunction"), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PROC_NOT_FOUND));

    char name[1024];
    DWORD length = GetModuleFileNameA(module, name, sizeof name);
    EXPECT_TRUE(EndsWith(std::string(name, length), kProbeName)) << name;

    // Two loads gave two references, so this free leaves one and no letter; the next free drops
    // the last and brings the "D".
    EXPECT_TRUE(FreeLibrary(again));
    EXPECT_EQ(TakeEvents(), "");
    EXPECT_TRUE(FreeLibrary(module));
    EXPECT_EQ(TakeEvents(), "D");
}

TEST(Modules, BareNameIsFoundBesideTheExecutable) {
    HMODULE module = LoadLibraryA(kProbeName);
    ASSERT_NE(module, nullptr);
    EXPECT_NE(GetProcAddress(module, "ProbeAdd"), nullptr);
    FreeLibrary(module);
    // The load and free above leave "AD" behind, which a later test must not find.
    TakeEvents();
}

TEST(Modules, MissingLibraryAndTheExecutablesName) {
    SetLastError(0);
    EXPECT_EQ(LoadLibraryA(test::TestBuiltFile("NOSUCH.DLL").c_str()), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_MOD_NOT_FOUND));
    EXPECT_EQ(LoadLibraryA(""), nullptr);
    EXPECT_FALSE(FreeLibrary(reinterpret_cast<HMODULE>(static_cast<ULONG_PTR>(0x1234))));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_MOD_NOT_FOUND));

    char name[1024];
    // A null module asks for the executable's own path.
    DWORD length = GetModuleFileNameA(nullptr, name, sizeof name);
    std::string executable(name, length);
    EXPECT_TRUE(EndsWith(executable, "platform_windows_services_test") ||
                EndsWith(executable, "platform_windows_services_test.exe"))
        << executable;
    // A cut name returns the buffer size. Wine leaves the cut name without a
    // NUL, as Windows XP did; later Windows and the native layer end it with one.
    char small[5];
    EXPECT_EQ(GetModuleFileNameA(nullptr, small, sizeof small), sizeof small);
}

#if !defined(_WIN32)
// A library opened without LoadLibraryA still gets its notifications.
TEST(Modules, PlainDlopenDeliversAttachAndDetach) {
    TakeEvents();
    void* library = dlopen(ProbePath().c_str(), RTLD_NOW);
    ASSERT_NE(library, nullptr) << dlerror();
    EXPECT_EQ(TakeEvents(), "A");
    dlclose(library);
    EXPECT_EQ(TakeEvents(), "D");
}
#endif

// The probe's PROBE_TEXT resources, as strings.
std::string ResourceText(HMODULE module, HRSRC resource) {
    // The placeholder texts tell a failed lookup from missing data when a comparison fails, and
    // keep a null pointer out of the string constructor.
    if (!resource) return "<not found>";
    HGLOBAL loaded = LoadResource(module, resource);
    const char* data = static_cast<const char*>(LockResource(loaded));
    // The length comes from the resource size because the data may contain NUL bytes, as resource
    // 7 does.
    return data ? std::string(data, SizeofResource(module, resource)) : "<no data>";
}

class Resources : public ::testing::Test {
  protected:
    void SetUp() override {
        module = LoadLibraryA(ProbePath().c_str());
        // A fatal failure here makes the framework skip the test body, so the tests can use module
        // unchecked.
        ASSERT_NE(module, nullptr);
    }
    void TearDown() override {
        // Freeing comes before draining, so that the "D" is removed along with the "A" from SetUp.
        FreeLibrary(module);
        TakeEvents();
    }
    HMODULE module = nullptr;
};

TEST_F(Resources, FindByNameOrIdIgnoringCaseWithLanguageChoice) {
    // The explicit length keeps the embedded NUL: 5 + 1 + 8 = 14 bytes. Without it the string
    // would stop at "seven".
    const std::string seven("seven\0with NUL", 14);
    struct Case {
        const char* what;
        LPCSTR name;
        LPCSTR type;
        std::string expected;
    } cases[] = {
        {"neutral language first", "GREETING", "PROBE_TEXT", "neutral"},
        {"names ignore case", "greeting", "probe_text", "neutral"},
        {"then US English", "NOTNEUTRAL", "PROBE_TEXT", "english"},
        {"then any language", "GERMANONLY", "PROBE_TEXT", "nur deutsch"},
        {"integer id", MAKEINTRESOURCEA(7), "PROBE_TEXT", seven},
        {"integer id written as #7", "#7", "PROBE_TEXT", seven},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(ResourceText(module, FindResourceA(module, c.name, c.type)), c.expected);
    }
}

TEST_F(Resources, FindResourceExMatchesTheLanguageGiven) {
    // MAKELANGID puts the sublanguage above the ten bits of the primary language, so 0x07 with
    // 0x01 gives 0x0407.
    struct Case {
        LPCSTR name;
        WORD language;
        const char* expected;
    } cases[] = {
        {"GREETING", MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US), "english"},
        {"GREETING", MAKELANGID(0x07, 0x01), "german"},
        {"NOTNEUTRAL", MAKELANGID(0x07, 0x01), "german"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expected);
        // FindResourceExA takes the type before the name, the reverse of FindResourceA.
        EXPECT_EQ(ResourceText(module, FindResourceExA(module, "PROBE_TEXT", c.name, c.language)), c.expected);
    }
    SetLastError(0);
    // FindResourceA finds this name through its any-language step; an explicit US English request
    // must not fall back to the German text.
    EXPECT_EQ(FindResourceExA(module, "PROBE_TEXT", "GERMANONLY", MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US)),
              nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_RESOURCE_LANG_NOT_FOUND));
}

TEST_F(Resources, MissingTypeOrNameIsReported) {
    SetLastError(0);
    // The name exists under another type, so the error must blame the type.
    EXPECT_EQ(FindResourceA(module, "GREETING", "NO_SUCH_TYPE"), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_RESOURCE_TYPE_NOT_FOUND));
    SetLastError(0);
    EXPECT_EQ(FindResourceA(module, "NO_SUCH_NAME", "PROBE_TEXT"), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_RESOURCE_NAME_NOT_FOUND));
    EXPECT_EQ(FindResourceA(module, "GREETINGS", "PROBE_TEXT"), nullptr) << "no prefix match";
}

TEST_F(Resources, DataStaysInTheModuleAndTheVersionRecordIsThere) {
    HRSRC resource = FindResourceA(module, "GREETING", "PROBE_TEXT");
    ASSERT_NE(resource, nullptr);
    const void* first = LockResource(LoadResource(module, resource));
    const void* second = LockResource(LoadResource(module, resource));
    EXPECT_EQ(first, second) << "the data is not copied";

    HRSRC version = FindResourceA(module, MAKEINTRESOURCEA(1), RT_VERSION);
    ASSERT_NE(version, nullptr);
    const unsigned char* record = static_cast<const unsigned char*>(LockResource(LoadResource(module, version)));
    ASSERT_NE(record, nullptr);
    // The record opens with its own length, low byte first: bytes 0x34 0x02 would give 0x0234, or
    // 564.
    WORD recordLength = static_cast<WORD>(record[0] | record[1] << 8);
    EXPECT_EQ(recordLength, SizeofResource(module, version));
    const char key[] = "VS_VERSION_INFO";
    // The key follows three 16-bit fields, hence offset 6, and is UTF-16, so the low bytes of "V"
    // and "S" lie at 6 and 8. The bound leaves out the terminating NUL.
    for (size_t i = 0; i < sizeof key - 1; ++i) EXPECT_EQ(record[6 + 2 * i], key[i]);
}

TEST(ResourcesOfTheExecutable, ModuleWithoutResourcesFindsNothing) {
    SetLastError(0);
    // The probe has this version resource but the executable has no resources at all, so the error
    // concerns the resource data, not the type or name.
    EXPECT_EQ(FindResourceA(nullptr, MAKEINTRESOURCEA(1), RT_VERSION), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_RESOURCE_DATA_NOT_FOUND));
}

}  // namespace

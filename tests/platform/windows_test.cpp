// Window classes and SendMessageA, as SQLGATE reaches the host's window.
#include <gtest/gtest.h>

#include "windows_api.h"

namespace {

// Registers a window class, creates a message-only window of it and checks what sending,
// destroying and unregistering do. The fixture makes class and window anew for each test; the
// procedure leaves its traces in the globals below, which the tests then compare with what they
// sent.
struct Received {
    HWND window;
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
};

Received lastMessage;
int creates = 0;
int destroys = 0;

// Messages below WM_USER go to the default handling and leave lastMessage alone, so creation and
// destruction show only in the counters. The added 1000 tells an answer of this procedure from the
// 0 of a failed send: wParam 7 gives 1007.
LRESULT CALLBACK RecordingProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_CREATE) ++creates;
    if (message == WM_DESTROY) ++destroys;
    if (message < WM_USER) return DefWindowProcA(window, message, wParam, lParam);
    lastMessage = Received{window, message, wParam, lParam};
    return static_cast<LRESULT>(wParam + 1000);
}

class WindowMessages : public ::testing::Test {
  protected:
    void SetUp() override {
        WNDCLASSA windowClass = {};
        windowClass.lpfnWndProc = RecordingProcedure;
        windowClass.lpszClassName = "PlatformTestWindow";
        ASSERT_NE(RegisterClassA(&windowClass), 0);
        // The counters outlive a test, and WM_CREATE arrives inside CreateWindowExA, so they are
        // cleared before that call.
        creates = destroys = 0;
        // The lower-case name must find the class registered in mixed case.
        window =
            CreateWindowExA(0, "platformtestwindow", "probe", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, nullptr, nullptr);
        ASSERT_NE(window, nullptr);
    }
    void TearDown() override {
        // A test may have destroyed the window itself; one still alive would keep the class from
        // being unregistered.
        if (IsWindow(window)) DestroyWindow(window);
        EXPECT_TRUE(UnregisterClassA("PlatformTestWindow", nullptr));
    }
    HWND window = nullptr;
};

TEST_F(WindowMessages, SendMessageCallsTheProcedureAndReturnsItsResult) {
    EXPECT_EQ(creates, 1) << "WM_CREATE reaches the procedure";
    EXPECT_TRUE(IsWindow(window));
    EXPECT_EQ(SendMessageA(window, 0x6009, 7, 12345), 1007);
    EXPECT_EQ(lastMessage.window, window);
    EXPECT_EQ(lastMessage.message, 0x6009u);
    EXPECT_EQ(lastMessage.wParam, 7u);
    EXPECT_EQ(lastMessage.lParam, 12345);
}

TEST_F(WindowMessages, HandleCutToSixteenBitsStillReachesTheWindow) {
    HWND cut = reinterpret_cast<HWND>(static_cast<ULONG_PTR>(LOWORD(window)));
    EXPECT_EQ(SendMessageA(cut, WM_USER + 1, 1, 0), 1001);
#if !defined(_WIN32)
    EXPECT_EQ(window, cut) << "natively a window handle fits in 16 bits";
#endif
}

TEST_F(WindowMessages, DestroyedWindowIsInvalid) {
    EXPECT_TRUE(DestroyWindow(window));
    EXPECT_EQ(destroys, 1);
    EXPECT_FALSE(IsWindow(window));
    // Cleared so that the error read below can only come from the send.
    SetLastError(0);
    EXPECT_EQ(SendMessageA(window, WM_USER, 1, 0), 0);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_WINDOW_HANDLE));
    EXPECT_FALSE(DestroyWindow(window));
}

TEST_F(WindowMessages, ClassRegisteredTwiceAndClassWithWindows) {
    WNDCLASSA windowClass = {};
    windowClass.lpfnWndProc = RecordingProcedure;
    windowClass.lpszClassName = "PLATFORMTESTWINDOW";
    SetLastError(0);
    EXPECT_EQ(RegisterClassA(&windowClass), 0);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_CLASS_ALREADY_EXISTS));
    // The refused call leaves the class registered, which TearDown relies on.
    EXPECT_FALSE(UnregisterClassA("PlatformTestWindow", nullptr)) << "the class still has a window";
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_CLASS_HAS_WINDOWS));
}

TEST(Windows, UnknownClassAndMadeUpHandle) {
    EXPECT_EQ(CreateWindowExA(0, "NoSuchClass", "", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, nullptr, nullptr), nullptr);
    EXPECT_FALSE(IsWindow(reinterpret_cast<HWND>(static_cast<ULONG_PTR>(0x7FFF))));
    EXPECT_EQ(SendMessageA(nullptr, WM_USER, 0, 0), 0);
    EXPECT_EQ(DefWindowProcA(nullptr, WM_USER + 5, 1, 2), 0);
}

}  // namespace

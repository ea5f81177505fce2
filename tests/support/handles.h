// Taking string handles as the host does: check that the handle comes back
// unlocked, read its string, free it.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "windows_api.h"

namespace test {

// The string of a string handle, which is then freed. A null handle gives
// the text "<null>", so that tests can tell it from the empty string.
inline std::string TakeString(HGLOBAL handle) {
    if (!handle) return "<null>";
    EXPECT_EQ(GlobalFlags(handle) & GMEM_LOCKCOUNT, 0u) << "a string handle must come back unlocked";
    const char* text = static_cast<const char*>(GlobalLock(handle));
    std::string value = text ? std::string(text) : std::string("<unlockable>");
    GlobalUnlock(handle);
    GlobalFree(handle);
    return value;
}

// True when the platform is our native layer; whole-file comparisons after a
// private-profile write hold only there (Wine rewrites the file normalised).
constexpr bool IsNativeBuild() {
#if defined(_WIN32)
    return false;
#else
    return true;
#endif
}

}  // namespace test

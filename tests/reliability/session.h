// The example lesson session as a list of exported calls: every read of the
// start-up data, the handshake, and every kind of result written.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "reliability/lesson_module.h"

namespace reliability {

struct SessionCall {
    const char* name;
    // Makes the call; gives its string result, or null for other results.
    std::function<HGLOBAL(const Lesson&)> run;
};

std::vector<SessionCall> ExampleSession();

}  // namespace reliability

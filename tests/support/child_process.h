// Copies of the running test program as child processes: the reliability
// suites start them as separate writers, kill them at chosen moments and
// wait for their end, the same way on both builds.
#pragma once

#include <string>

#if defined(_WIN32)
#include <windows.h>
#else
#include <sys/types.h>
#endif

namespace test {

struct Child {
#if defined(_WIN32)
    PROCESS_INFORMATION process{};
#else
    pid_t pid = -1;
#endif
};

// Starts this test program again, running only the tests that gtestFilter
// names, with the environment variable set to value for the child alone (it
// takes its orders from there). A start that fails is a test failure.
Child StartChild(const std::string& gtestFilter, const char* variable, const std::string& value);
// Waits for the child's end, at most timeoutMs on Windows (natively until
// it ends: the suite's own time bound covers a hang); true when it ran to
// its end and passed. Releases what the start took.
bool WaitChild(Child& child, unsigned long timeoutMs);
// Ends the child at once (SIGKILL, TerminateProcess); wait for it afterwards.
void KillChild(Child& child);

}  // namespace test

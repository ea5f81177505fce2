/*
 * Runs the current test executable again as a child process and turns its exit code into pass or
 * fail. StartChild fills a Child, KillChild may end that process early, and WaitChild collects it
 * and empties the Child. An empty Child is ignored by a kill and gives false from a wait.
 */
#include "support/child_process.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#if !defined(_WIN32)
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
extern char** environ;
#endif

namespace test {

Child StartChild(const std::string& gtestFilter, const char* variable, const std::string& value) {
    Child child;
    std::string filter = "--gtest_filter=" + gtestFilter;
#if defined(_WIN32)
    // The child inherits this process's environment, so the variable is set just for the start,
    // then removed rather than put back to an earlier value.
    SetEnvironmentVariableA(variable, value.c_str());
    char program[MAX_PATH];
    GetModuleFileNameA(nullptr, program, sizeof program);
    std::string command = std::string("\"") + program + "\" " + filter;
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    if (!CreateProcessA(program, &command[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &child.process))
        ADD_FAILURE() << "CreateProcessA failed: " << GetLastError();
    SetEnvironmentVariableA(variable, nullptr);
#else
    setenv(variable, value.c_str(), 1);
    std::string program = std::filesystem::read_symlink("/proc/self/exe").string();
    char* arguments[] = {&program[0], &filter[0], nullptr};
    if (posix_spawn(&child.pid, program.c_str(), nullptr, nullptr, arguments, environ) != 0)
        ADD_FAILURE() << "posix_spawn failed";
    unsetenv(variable);
#endif
    return child;
}

bool WaitChild(Child& child, unsigned long timeoutMs) {
#if defined(_WIN32)
    if (!child.process.hProcess) return false;
    WaitForSingleObject(child.process.hProcess, timeoutMs);
    // After a timeout the code reads STILL_ACTIVE (259), so a child still running counts as
    // failed.
    DWORD code = 1;
    GetExitCodeProcess(child.process.hProcess, &code);
    CloseHandle(child.process.hProcess);
    CloseHandle(child.process.hThread);
    child.process = PROCESS_INFORMATION{};
    return code == 0;
#else
    (void)timeoutMs;
    if (child.pid <= 0) return false;
    int status = 0;
    waitpid(child.pid, &status, 0);
    // Once reaped, the number may pass to another process, which a later KillChild would hit.
    child.pid = -1;
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
#endif
}

void KillChild(Child& child) {
#if defined(_WIN32)
    if (child.process.hProcess) TerminateProcess(child.process.hProcess, 9);
#else
    if (child.pid > 0) kill(child.pid, SIGKILL);
#endif
}

}  // namespace test

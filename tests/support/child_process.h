// Test support: real child processes and throwaway folders.
// A test binary built with test_main.cpp re-runs itself as a child in a named role.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace vantric::test {

using ChildRole = std::function<int(const std::vector<std::string>& args)>;

// Registers a role at static-initialisation time; see VANTRIC_CHILD_ROLE.
bool RegisterChildRole(const std::string& name, ChildRole role);
// Runs the role named on the command line, if any; returns -1 when none was asked for.
int RunChildRoleFromArgs(int argc, char** argv);

#define VANTRIC_CHILD_ROLE(name)                                                                                 \
    static int ChildRole_##name(const std::vector<std::string>& args);                                           \
    static const bool kChildRoleRegistered_##name = ::vantric::test::RegisterChildRole(#name, ChildRole_##name); \
    static int ChildRole_##name([[maybe_unused]] const std::vector<std::string>& args)

// This process's environment as name → value.
std::map<std::string, std::string> EnvironmentMap();

// Gone, or a zombie nobody reaps here.
bool ProcessEnded(pid_t pid);
// Waits up to `timeout` for ProcessEnded; kills a process that still runs then, and returns
// whether it had ended by itself.
bool WaitProcessEnded(pid_t pid, std::chrono::milliseconds timeout);

class ChildProcess {
public:
    // Starts this test binary again in the given role, with extra environment entries.
    ChildProcess(const std::string& role, const std::vector<std::string>& args = {},
                 const std::map<std::string, std::string>& env = {});
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    pid_t pid() const { return pid_; }
    void Kill(int signal);
    // Waits for the child and returns its exit code, or 128 + signal when a signal ended it.
    int Wait();

private:
    pid_t pid_ = -1;
    bool reaped_ = false;
    int status_ = 0;
};

class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::string& path() const { return path_; }

private:
    std::string path_;
};

}  // namespace vantric::test

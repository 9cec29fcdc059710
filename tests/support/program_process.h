// A built program of the tree as a child process of a test, with the test's environment
// plus or minus some variables, and optionally its output in a log file the test reads.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <map>
#include <string>
#include <vector>

namespace vantric::test {

// Every variable of a program's environment, none taken from the test's.
struct WholeEnvironment {
    std::map<std::string, std::string> variables;
};

class ProgramProcess {
public:
    // Starts `path` with `args` (after the program name) and the test's environment plus
    // `env` ("" removes a variable). pid() is -1 when it could not start. With `logPath`
    // its standard output and error are appended to that file.
    ProgramProcess(const std::string& path, const std::vector<std::string>& args,
                   const std::map<std::string, std::string>& env = {}, const std::string& logPath = {});
    // As above, with exactly the environment given.
    ProgramProcess(const WholeEnvironment& env, const std::string& path, const std::vector<std::string>& args,
                   const std::string& logPath = {});
    // Kills and reaps a program that still runs.
    ~ProgramProcess();
    ProgramProcess(const ProgramProcess&) = delete;
    ProgramProcess& operator=(const ProgramProcess&) = delete;

    pid_t pid() const { return pid_; }
    // Waits for the program to end by itself: its exit code (128 + signal when a signal
    // ended it), or -1 after the timeout.
    int WaitForExit(std::chrono::milliseconds timeout);
    bool Running();
    void Kill(int signal);
    // Asks the program to end (SIGTERM) and kills it when it did not within `grace`; its exit
    // code as WaitForExit gives it.
    int Stop(std::chrono::milliseconds grace);
    // The log so far, and whether it holds `text` within `timeout`.
    std::string Log() const;
    bool WaitForLog(const std::string& text, std::chrono::milliseconds timeout) const;

private:
    pid_t pid_ = -1;
    bool reaped_ = false;
    int exitCode_ = -1;
    std::string logPath_;
};

}  // namespace vantric::test

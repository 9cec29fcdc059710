// Running an outside program to its end with an exact argument vector (never a shell).
#pragma once

#include <string>
#include <vector>

namespace vantric::platform {

struct RunOptions {
    // "NAME=value" entries that replace or add to this process's environment.
    std::vector<std::string> environment;
    // Collects the program's standard output instead of passing it on.
    bool captureOutput = false;
    // The program, with what it started in its process group, is killed when it has not
    // ended by then; -1 waits for ever.
    int timeoutMs = -1;
};

struct RunResult {
    // The exit code; -1 when the program could not start, was ended by a signal or killed
    // at the time-out.
    int exitCode = -1;
    // The cause when it could not start (an errno value), else 0.
    int startError = 0;
    bool timedOut = false;
    std::string output;
};

// argv[0] is the program's absolute path.
RunResult RunCommand(const std::vector<std::string>& argv, const RunOptions& options = {});

// This process's environment with `overrides` ("NAME=value") replacing entries of the same name.
std::vector<std::string> EnvironmentWith(const std::vector<std::string>& overrides);

}  // namespace vantric::platform

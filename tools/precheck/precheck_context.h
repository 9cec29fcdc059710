// What the checker works with: where it and the service's unit lie, the settings store, the
// outside programs it runs and its pauses. main() fills it for this machine; tests put in
// temporary folders, a recording runner and a sleep that only records.
#pragma once

#include <chrono>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "base/runtime_config.h"
#include "platform/process/run_command.h"

namespace vantric::precheck {

// Runs argv (argv[0] an absolute path) to its end, never through a shell.
using ProcessRunner =
    std::function<platform::RunResult(const std::vector<std::string>& argv, const platform::RunOptions& options)>;
using Sleeper = std::function<void(std::chrono::milliseconds)>;
// "DISPLAY=..." and "XAUTHORITY=..." of the desktop session's display, or nothing.
using DisplaySource = std::function<std::vector<std::string>()>;

struct PrecheckContext {
    std::string exePath;     // this program's full path; its folder holds the other programs
    std::string storePath;   // the settings store
    std::string unitDir;     // where the service's "install" writes its systemd unit
    bool systemUnit = true;  // a unit of the system manager, else of the user's own
    // The folder that stands for "/" when looking at /run/systemd and /sys/module.
    std::string rootDir;
    ServicePorts ports;
    ProcessRunner run;
    Sleeper sleep;
    // drvcheck64 removes the virtual display from the session's display, which the
    // environment of an elevated checker does not name.
    DisplaySource sessionDisplay = [] { return std::vector<std::string>{}; };
    std::FILE* out = stdout;
};

// The folder of exePath, without a trailing slash.
std::string ProgramFolder(const PrecheckContext& context);

}  // namespace vantric::precheck

// Runs an outside program (modprobe, udevadm) with an argument vector, never a shell.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace vantric::drvcheck {

// argv[0] is the program's absolute path. The result is the exit code, -1 when it could not
// run or was ended by a signal.
using CommandRunner = std::function<int(const std::vector<std::string>& argv)>;

// Starts the program with this process's environment and waits for it.
int RunCommand(const std::vector<std::string>& argv);

}  // namespace vantric::drvcheck

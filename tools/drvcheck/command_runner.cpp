/*
 * Runs argv through the platform runner and returns only its exit code.
 */
#include "tools/drvcheck/command_runner.h"

#include "platform/process/run_command.h"

namespace vantric::drvcheck {

int RunCommand(const std::vector<std::string>& argv) { return platform::RunCommand(argv).exitCode; }

}  // namespace vantric::drvcheck

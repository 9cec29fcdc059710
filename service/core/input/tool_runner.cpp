/*
 * Puts the tool path first in the argument vector, then passes it to RunCommand with the extra
 * environment and the time-out. It logs a start failure or a time-out and returns the exit code as
 * RunCommand reports it.
 */
#include "service/core/input/tool_runner.h"

#include <cstring>

#include "base/log.h"
#include "platform/process/run_command.h"

namespace vantric::service {
namespace {
constexpr const char* kLog = "input";
}

int RunToolAndWait(const std::string& path, const std::vector<std::string>& args, std::chrono::milliseconds timeout,
                   const std::vector<std::string>& environment) {
    std::vector<std::string> argv{path};
    argv.insert(argv.end(), args.begin(), args.end());
    platform::RunOptions options;
    options.environment = environment;
    // The time-out is passed as whole milliseconds in an int.
    options.timeoutMs = static_cast<int>(timeout.count());
    const platform::RunResult result = platform::RunCommand(argv, options);
    if (result.startError != 0) VLOG_WARN(kLog, "cannot start %s: %s", path.c_str(), std::strerror(result.startError));
    if (result.timedOut) VLOG_WARN(kLog, "%s did not end in time; killed", path.c_str());
    return result.exitCode;
}

}  // namespace vantric::service

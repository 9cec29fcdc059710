#include "service/core/input/tool_runner.h"

#include <cstring>

#include "base/log.h"
#include "platform/process/spawn.h"

extern char** environ;

namespace vantric::service {
namespace {
constexpr const char* kLog = "input";
}

int RunToolAndWait(const std::string& path, const std::vector<std::string>& args,
                   std::chrono::milliseconds timeout) {
    platform::SpawnOptions options;
    options.path = path;
    options.arguments = args;
    for (char** entry = environ; *entry; ++entry) options.environment.emplace_back(*entry);
    int error = 0;
    platform::ProcessHandle tool = platform::Spawn(options, &error);
    if (!tool.valid()) {
        VLOG_WARN(kLog, "cannot start %s: %s", path.c_str(), std::strerror(error));
        return -1;
    }
    if (!tool.Wait(static_cast<int>(timeout.count()))) {
        VLOG_WARN(kLog, "%s did not end in time; killed", path.c_str());
        tool.Kill();
        tool.Wait(-1);
        return -1;
    }
    return tool.ExitCode().value_or(-1);
}

}  // namespace vantric::service

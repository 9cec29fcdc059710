// Finding running processes by their full executable path, from /proc. Names alone are
// never used: a process of the same name at another path is not ours.
#pragma once

#include <sys/types.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vantric::platform {

struct ProcessEntry {
    pid_t pid = 0;
    uid_t uid = 0;  // real uid
};

// The ids of the processes /proc lists now, in ascending order.
std::vector<pid_t> ListProcessIds();

// The executable path of a process ("" when it cannot be read). A file replaced while
// running reads without the kernel's " (deleted)" suffix.
std::string ProcessExePath(pid_t pid);

// One variable of the environment the process started with; nullopt when it has none of that
// name or its environment cannot be read (another user's process, unless this one is root).
std::optional<std::string> ProcessEnvironmentValue(pid_t pid, std::string_view name);

// Every process whose executable path equals `exePath` exactly, in ascending pid order.
std::vector<ProcessEntry> FindProcessesByExe(std::string_view exePath);

}  // namespace vantric::platform

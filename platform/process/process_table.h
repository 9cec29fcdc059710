// The processes of this machine as /proc shows them: owner, name, private memory and
// processor time, and ending one of them only while it is still the process that was meant.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vantric::platform {

struct ProcessInfo {
    pid_t pid = 0;
    uid_t uid = 0;              // real uid
    std::string name;           // base name of the executable, else the kernel's command name
    uint64_t privateBytes = 0;  // anonymous resident memory (RssAnon)
    uint64_t cpuTicks = 0;      // user + system time in clock ticks
};

// Every process whose /proc entry could be read, in ascending pid order.
std::vector<ProcessInfo> ListProcesses();
// One process; nullopt when it is gone or unreadable.
std::optional<ProcessInfo> ReadProcess(pid_t pid);
// Clock ticks per second of cpuTicks.
uint64_t CpuTicksPerSecond();

// SIGKILL through a pidfd, sent only when, with the pidfd held, the process still has that
// name and real uid. 0, ESRCH when no such process runs, EPERM when it is another process
// now, or the errno of the signal (the caller's credentials decide who may be signalled).
int KillProcessIfStill(pid_t pid, std::string_view name, uid_t uid);

}  // namespace vantric::platform

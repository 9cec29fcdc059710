/*
 * Asks systemd for a power-state change by running systemctl with a single verb, a fixed PATH and
 * LANG=C. It waits up to ten seconds for the program to end and treats only exit code 0 as
 * acceptance.
 */
#include "platform/service/power_control.h"

#include <cstring>

#include "base/log.h"
#include "platform/process/spawn.h"

namespace vantric::platform {
namespace {

// systemctl answers at once: it only queues the job.
constexpr int kAnswerWaitMs = 10000;

}  // namespace

const char* SystemctlVerb(PowerAction action) {
    switch (action) {
        case PowerAction::Reboot: return "reboot";
        case PowerAction::PowerOff: return "poweroff";
        case PowerAction::Suspend: return "suspend";
        case PowerAction::Hibernate: return "hibernate";
    }
    // Reached only for a value outside the four enumerators.
    return "";
}

bool SystemctlPowerControl::Request(PowerAction action) {
    SpawnOptions options;
    options.path = systemctlPath_;
    options.arguments = {SystemctlVerb(action)};
    options.environment = {"PATH=/usr/sbin:/usr/bin:/sbin:/bin", "LANG=C"};
    int error = 0;
    ProcessHandle systemctl = Spawn(options, &error);
    if (!systemctl.valid()) {
        VLOG_ERROR("power", "%s %s cannot start: %s", systemctlPath_.c_str(), SystemctlVerb(action),
                   std::strerror(error));
        return false;
    }
    // A timeout counts as a refusal, the same as a failed start.
    if (!systemctl.Wait(kAnswerWaitMs)) {
        VLOG_WARN("power", "%s %s gave no answer in time", systemctlPath_.c_str(), SystemctlVerb(action));
        return false;
    }
    const std::optional<int> code = systemctl.ExitCode();
    // An empty optional compares unequal to 0, so a process without an exit code also counts as a
    // failure and is logged as -1.
    if (code != 0) {
        VLOG_WARN("power", "%s %s failed (%d)", systemctlPath_.c_str(), SystemctlVerb(action), code.value_or(-1));
        return false;
    }
    return true;
}

}  // namespace vantric::platform

// The machine's power states, asked of systemd (which hands them to logind): restart,
// power off, suspend and hibernate. The program runs with a fixed argument vector, never
// through a shell.
#pragma once

#include <string>

namespace vantric::platform {

enum class PowerAction { Reboot, PowerOff, Suspend, Hibernate };

class PowerControl {
public:
    virtual ~PowerControl() = default;
    // True when the request was accepted.
    virtual bool Request(PowerAction action) = 0;
};

// `systemctl <verb>` of the given program (tests put a recording program in its place).
class SystemctlPowerControl : public PowerControl {
public:
    explicit SystemctlPowerControl(std::string systemctlPath = "/bin/systemctl")
        : systemctlPath_(std::move(systemctlPath)) {}
    bool Request(PowerAction action) override;

private:
    const std::string systemctlPath_;
};

// The systemctl verb of an action.
const char* SystemctlVerb(PowerAction action);

}  // namespace vantric::platform

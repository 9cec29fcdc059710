// The one-byte shell and power action codes of phones and remote peers.
#pragma once

#include <cstdint>

namespace vantric::service {

enum class ShellAction : uint8_t {
    OpenFileManager = 1,
    OpenMediaPlayer = 2,
    OpenSpreadsheet = 3,
    Restart = 4,
    PowerOff = 5,
    Sleep = 6,
    OpenCalculator = 7,
    ToggleMicrophone = 8,
    MonitorOff = 9,
    Lock = 10,
    Hibernate = 11,
    ShutDown = 12,
    LogOff = 13,
};

// Restart, power off, sleep, hibernate and shut down: the codes that change the machine's
// power state.
inline bool IsPowerAction(uint8_t code) {
    switch (static_cast<ShellAction>(code)) {
        case ShellAction::Restart:
        case ShellAction::PowerOff:
        case ShellAction::Sleep:
        case ShellAction::Hibernate:
        case ShellAction::ShutDown: return true;
        default: return false;
    }
}

}  // namespace vantric::service

// The shell and power actions (codes 1 to 13: open a program, lock, sign out, shut down, ...)
// that phones and remote peers ask for. Does nothing by default, which is how the service
// behaves without them.
#pragma once

#include <cstdint>

namespace vantric::service {

class ShellActionTarget {
public:
    virtual ~ShellActionTarget() = default;
    virtual void HandleShellAction(uint8_t code) {}
};

}  // namespace vantric::service

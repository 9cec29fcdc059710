// Runs arbitrary gamepad-setup commands, as a phone or a peer sends them, against a setup
// without pads: every read must stay inside the command.
#include <cstddef>
#include <cstdint>
#include <span>

#include "service/core/pads/gamepad_setup.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static vantric::service::GamepadSetup setup({});
    const auto answer = setup.Handle(std::span<const uint8_t>(data, size));
    if (answer && answer->empty()) __builtin_trap();
    return 0;
}

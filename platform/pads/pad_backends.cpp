/*
 * Chooses one back end per pad kind from what the machine allows and logs the result.
 */
#include "platform/pads/pad_backends.h"

#include "base/log.h"
#include "platform/pads/recording_pads.h"
#include "platform/pads/uhid_joysticks.h"
#include "platform/pads/uinput_pads.h"

namespace vantric::platform {

PadBackends ChoosePadBackends() {
    PadBackends chosen;
    std::shared_ptr<PadBackend> recording;
    // The recording back end is created once and shared, so comparing the pointers shows which
    // kinds fell back.
    const auto fallback = [&recording] {
        if (!recording) recording = std::make_shared<RecordingPadBackend>();
        return recording;
    };
    const bool uinput = UinputPadBackend::Usable();
    // A single uinput instance serves both kinds when uhid is unusable.
    const std::shared_ptr<PadBackend> uinputBackend = uinput ? std::make_shared<UinputPadBackend>() : nullptr;
    chosen.xbox = uinput ? uinputBackend : fallback();
    if (UhidJoystickBackend::Usable())
        chosen.joystick = std::make_shared<UhidJoystickBackend>();
    else
        chosen.joystick = uinput ? uinputBackend : fallback();
    // Both kinds fell back, one kind fell back, or neither did; each case gets its own log line.
    if (chosen.xbox == recording && chosen.joystick == recording) {
        VLOG_INFO("pads", "/dev/uinput cannot be used: a phone's game pads and joysticks reach no program here");
    } else if (recording) {
        VLOG_INFO("pads", "/dev/uinput cannot be used: a phone's %s reach no program here",
                  chosen.xbox == recording ? "Xbox 360 pads" : "joysticks");
    } else {
        VLOG_INFO("pads", "virtual Xbox 360 pads through %s, joysticks through %s", chosen.xbox->name(),
                  chosen.joystick->name());
    }
    return chosen;
}

}  // namespace vantric::platform

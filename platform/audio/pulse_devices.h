// The default sink's volume and the default source's shape, each call on a connection of
// its own (the server and its defaults may change between calls).
#pragma once

#include <cstdint>
#include <optional>

#include "platform/audio/pulse_server.h"

namespace vantric::platform {

// The default sink's volume as a fraction of its normal (100 %) volume, the loudest channel;
// nullopt when it cannot be read.
std::optional<float> DefaultSinkVolume(const PulseServer& server);
// Sets every channel of the default sink to `volume` x normal. NaN is ignored and other
// values are clamped to [0, 1] (the server would amplify above 1). False when nothing was set.
bool SetDefaultSinkVolume(const PulseServer& server, float volume);

struct PulseSourceShape {
    uint8_t channels = 0;
    uint32_t rate = 0;
};

// The default source when it is a real input (not the monitor of a sink). NoDevice when
// there is none or it is a monitor; AccessDenied or Unreachable when the server says so.
std::optional<PulseSourceShape> DefaultInputSource(const PulseServer& server, PulseError& error);

}  // namespace vantric::platform

// The microphone's mute switch: the default source of a PulseAudio server, on a connection
// of its own.
#pragma once

#include <optional>

#include "platform/audio/pulse_server.h"

namespace vantric::platform {

// Mutes the default source when it is not muted (or its state cannot be read), else unmutes
// it. The new state, or nullopt when there is no real input source (none, or only a sink's
// monitor) or the server refused.
std::optional<bool> ToggleDefaultSourceMute(const PulseServer& server);

}  // namespace vantric::platform

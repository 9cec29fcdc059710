/*
 * Toggles the default source's mute on the sound server current at each call.
 */
#include "service/assembly/session_microphone.h"

#include "platform/audio/pulse_source_mute.h"

namespace vantric::service {

void SessionMicrophone::ToggleMute() { platform::ToggleDefaultSourceMute(server_()); }

}  // namespace vantric::service

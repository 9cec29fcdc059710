// The microphone of the desktop session's sound server, as the shell actions toggle it.
#pragma once

#include <functional>

#include "platform/audio/pulse_server.h"
#include "service/core/shell/shell_actions.h"

namespace vantric::service {

class SessionMicrophone : public MicrophoneControl {
public:
    // `server`: the session's sound server at the time of each call.
    explicit SessionMicrophone(std::function<platform::PulseServer()> server) : server_(std::move(server)) {}
    void ToggleMute() override;

private:
    std::function<platform::PulseServer()> server_;
};

}  // namespace vantric::service

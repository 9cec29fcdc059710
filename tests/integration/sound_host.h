// A private PulseAudio server and the built QuorelService whose session uses it (the
// server's runtime folder passed on), with LAN sign-in by password.
#pragma once

#include <memory>
#include <string>

#include "tests/support/audio/private_pulse_server.h"
#include "tests/support/running_service.h"

namespace vantric::test {

class SoundHost {
public:
    explicit SoundHost(const std::string& password);
    // True once the sound server runs and the service is ready.
    bool ready() const { return ready_; }
    PrivatePulseServer& pulse() { return pulse_; }
    RunningService& service() { return *service_; }

private:
    PrivatePulseServer pulse_;
    std::unique_ptr<RunningService> service_;
    bool ready_ = false;
};

}  // namespace vantric::test

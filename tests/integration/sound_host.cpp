/*
 * Starts a password-gated loopback service that reaches the private PulseAudio server through its
 * runtime folder, and records whether it became ready.
 */
#include "tests/integration/sound_host.h"

#include <chrono>

#include "base/runtime_config.h"

namespace vantric::test {

SoundHost::SoundHost(const std::string& password) {
    // Without a running sound server, service_ stays null and ready_ stays false.
    if (!pulse_.running()) return;
    ServiceSetup setup = LoopbackHostSetup(ConnectivityMode::NeedPassword, password);
    setup.runtimeDir = RuntimeConfig::Get().runtimeDir;
    setup.environment.emplace("XDG_RUNTIME_DIR", pulse_.runtimeDir());
    service_ = std::make_unique<RunningService>(std::move(setup));
    ready_ = service_->WaitUntilReady(std::chrono::seconds(20));
}

}  // namespace vantric::test

/*
 * Runs the emulator TCP service. Start opens the listening transport and an accept thread. That
 * thread lets through only addresses isKnownPhone accepts and hands each one's stream to served_,
 * where Serve runs ServeEmulatorCommands until the phone leaves. Stop closes the transport to wake
 * the accept call, shuts down the served phone and joins the accept thread; Start and Stop are
 * serialized by lock_.
 */
#include "service/core/emulators/emulator_service.h"

#include <chrono>
#include <utility>
#include <vector>

#include "base/log.h"
#include "base/log_limit.h"
#include "base/runtime_config.h"
#include "platform/net/ipv4.h"
#include "platform/sync/named_thread.h"
#include "service/core/emulators/emulator_commands.h"
#include "service/core/emulators/emulator_library.h"

namespace vantric::service {
namespace {

constexpr int kBacklog = 4;
constexpr auto kAcceptRetry = std::chrono::milliseconds(100);

}  // namespace

EmulatorServiceConfig EmulatorServiceConfig::FromConfig(std::function<bool(uint32_t)> isKnownPhone) {
    EmulatorServiceConfig config;
    config.bindAddress = RuntimeConfig::Get().bindAddress;
    config.port = RuntimeConfig::Get().ports.emulator;
    config.isKnownPhone = std::move(isKnownPhone);
    return config;
}

EmulatorService::EmulatorService(EmulatorServiceConfig config, EmulatorLibrary& library)
    : config_(std::move(config)), library_(library) {}

EmulatorService::~EmulatorService() { Stop(); }

bool EmulatorService::Start() {
    std::lock_guard guard(lock_);
    // When already listening, a second Start does nothing.
    if (transport_) return true;
    int error = 0;
    transport_ = CWifiNetwork_TCP::Open(config_.bindAddress, config_.port, kBacklog, error);
    if (!transport_) return false;
    stopping_.store(false);
    accept_ = platform::StartThread("emulator accept", [this] { AcceptThread(); });
    if (!accept_.joinable()) {
        // Without a thread the transport is dropped, so Port reports 0 and a later Start can try
        // again.
        transport_.reset();
        return false;
    }
    return true;
}

void EmulatorService::Stop() {
    std::lock_guard guard(lock_);
    if (!transport_) return;
    stopping_.store(true);
    // Closing the transport wakes the pending accept; stopping_ was set first, so the thread then
    // leaves its loop.
    transport_->Close();
    served_.Shutdown();
    if (accept_.joinable()) accept_.join();
    transport_.reset();
}

uint16_t EmulatorService::Port() const {
    std::lock_guard guard(lock_);
    return transport_ ? transport_->port() : 0;
}

void EmulatorService::AcceptThread() {
    while (!stopping_.load()) {
        platform::Ipv4Address peer{};
        platform::SocketResult accepted = transport_->AcceptRaw(&peer);
        // Checked after the blocking accept, which Stop ends by closing the transport.
        if (stopping_.load()) break;
        if (accepted.error) {
            VLOG_WARN_LIMITED("emulators", "accept failed (errno %d)", accepted.error);
            // Accept errors are logged at a limited rate and retried after 100 ms, so the loop
            // does not spin.
            std::this_thread::sleep_for(kAcceptRetry);
            continue;
        }
        const uint32_t address = peer.sin_addr.s_addr;
        // Without an isKnownPhone callback every connection is refused.
        if (!config_.isKnownPhone || !config_.isKnownPhone(address)) {
            VLOG_WARN_LIMITED("emulators", "refused a connection from %s, not a known phone",
                              platform::Ipv4Text(address).c_str());
            continue;  // closed with `accepted`
        }
        auto phone = std::make_shared<PhoneStream>(std::move(accepted.socket), address);
        if (!served_.Replace(phone, "emulator client", [this, phone] { Serve(phone); }))
            VLOG_WARN_LIMITED("emulators", "no thread to serve %s", platform::Ipv4Text(address).c_str());
    }
    served_.Replace(nullptr, nullptr, {});
}

void EmulatorService::Serve(const std::shared_ptr<PhoneStream>& phone) {
    const std::optional<std::vector<Emulator>> emulators = library_.Load();
    // When the store cannot be loaded the phone is served an empty list, so List answers no
    // emulators and every Launch fails.
    const std::vector<Emulator> list = emulators ? *emulators : std::vector<Emulator>{};
    PhoneCommandStream client(*phone);
    ServeEmulatorCommands(client, library_, list);
    // The connection is shut down once the command loop returns.
    phone->Shutdown();
}

}  // namespace vantric::service

#include "service/core/emulators/emulator_service.h"

#include <chrono>
#include <utility>
#include <vector>

#include "base/byte_io.h"
#include "base/log.h"
#include "base/log_limit.h"
#include "base/runtime_config.h"
#include "base/utf16.h"
#include "common/peer/emulator_messages.h"
#include "platform/net/ipv4.h"
#include "platform/sync/named_thread.h"
#include "service/core/emulators/emulator_library.h"

namespace vantric::service {
namespace {

constexpr int kBacklog = 4;
constexpr uint32_t kMaxFramedBytes = 2048;
constexpr auto kAcceptRetry = std::chrono::milliseconds(100);
// An over-long text up to this size is read past, so the next command is found; a longer
// one ends the connection.
constexpr uint32_t kMaxSkippedBytes = 64 * 1024;

enum class TextRead { Ok, TooLong, Failed };

// One framed text: u32 big-endian byte count, then the UTF-16LE bytes.
TextRead ReadText(int fd, std::u16string& text) {
    uint8_t header[4];
    if (platform::ReceiveAll(fd, header, sizeof header) != 0) return TextRead::Failed;
    const uint32_t n = ByteReader(header, sizeof header).U32Be();
    if (n > kMaxSkippedBytes) return TextRead::Failed;
    std::vector<uint8_t> bytes(n);
    if (n > 0 && platform::ReceiveAll(fd, bytes.data(), n) != 0) return TextRead::Failed;
    if (n > kMaxFramedBytes) return TextRead::TooLong;
    text = Utf16FromLe(bytes);
    return TextRead::Ok;
}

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
    if (transport_) return true;
    int error = 0;
    transport_ = CWifiNetwork_TCP::Open(config_.bindAddress, config_.port, kBacklog, error);
    if (!transport_) return false;
    stopping_.store(false);
    accept_ = platform::StartThread("emulator accept", [this] { AcceptThread(); });
    if (!accept_.joinable()) {
        transport_.reset();
        return false;
    }
    return true;
}

void EmulatorService::Stop() {
    std::lock_guard guard(lock_);
    if (!transport_) return;
    stopping_.store(true);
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
        if (stopping_.load()) break;
        if (accepted.error) {
            VLOG_WARN_LIMITED("emulators", "accept failed (errno %d)", accepted.error);
            std::this_thread::sleep_for(kAcceptRetry);
            continue;
        }
        const uint32_t address = peer.sin_addr.s_addr;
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
    const std::vector<Emulator> list = emulators ? *emulators : std::vector<Emulator>{};
    uint8_t command = 0;
    // One command byte at a time: a phone's launch texts may arrive in the same segment.
    while (platform::ReceiveAll(phone->fd(), &command, 1) == 0) {
        if (command == static_cast<uint8_t>(EmulatorServiceMsg::List)) {
            const std::vector<uint8_t> answer = BuildEmulatorList(EmulatorLibrary::ListEntries(list));
            if (phone->Send(answer.data(), static_cast<uint32_t>(answer.size())) < 0) break;
        } else if (command == static_cast<uint8_t>(EmulatorServiceMsg::Launch)) {
            std::u16string exePath;
            std::u16string romName;
            // Both texts are read, also past an over-long first one, so that the next byte read is
            // the next command.
            const TextRead exe = ReadText(phone->fd(), exePath);
            if (exe == TextRead::Failed) break;
            const TextRead rom = ReadText(phone->fd(), romName);
            if (rom == TextRead::Failed) break;
            const bool launched =
                exe == TextRead::Ok && rom == TextRead::Ok && library_.LaunchFrom(list, exePath, romName);
            const uint8_t answer = launched ? 1 : 0;
            if (phone->Send(&answer, 1) < 0) break;
        }
    }
    phone->Shutdown();
}

}  // namespace vantric::service

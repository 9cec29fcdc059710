// Relay packets from the server: any datagram is opened (and nearly always refused by its
// authentication), and the same bytes sealed under the account's key as a genuine server
// packet open to exactly the kind and payload that went in.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "base/log.h"
#include "service/core/relay/relay_cipher.h"

using namespace vantric;
using namespace vantric::service;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    SetLogLevel(LogLevel::Off);
    RelayKeys keys;
    keys.key.fill(0x5A);
    keys.aad = {1, 2, 3, 4, 5, 6};
    keys.hostId = 7;
    const std::span<const uint8_t> bytes(data, size);
    const std::optional<RelayMessage> opened = OpenRelayPacket(keys, bytes);
    if (opened && opened->payload.size() + kRelayIvSize + kRelayTagSize + kRelayKindSize != size) std::abort();

    if (size < kRelayKindSize || size > kMaxRelayPayload) return 0;
    const auto kind = static_cast<RelayPacketKind>(data[0] << 8 | data[1]);
    std::vector<uint8_t> sealed;
    if (SealRelayPacket(keys, kind, bytes.subspan(kRelayKindSize), sealed) < 0) std::abort();
    // A server packet is a host packet without the host id.
    sealed.erase(sealed.begin() + kRelayIvSize + kRelayTagSize,
                 sealed.begin() + kRelayIvSize + kRelayTagSize + kRelayHostIdSize);
    const std::optional<RelayMessage> genuine = OpenRelayPacket(keys, sealed);
    if (!genuine || genuine->kind != static_cast<uint16_t>(kind) ||
        !std::equal(genuine->payload.begin(), genuine->payload.end(), data + kRelayKindSize, data + size))
        std::abort();
    return 0;
}

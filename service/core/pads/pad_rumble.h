// Where a game's rumble goes: to the peer whose input was handled last, on its data channel
// (04 01 led small large), or, while the channel library is not bound, to every LAN peer as
// a datagram (01 led small large).
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <span>

namespace vantric::service {

std::array<uint8_t, 5> RumblePeerMessage(uint8_t led, uint8_t smallMotor, uint8_t largeMotor);
std::array<uint8_t, 4> RumbleLanDatagram(uint8_t led, uint8_t smallMotor, uint8_t largeMotor);

struct RumbleRoutes {
    // True while the data-channel library's send operation is bound.
    std::function<bool()> channelBound;
    std::function<uint64_t()> lastInputPeer;
    std::function<void(uint64_t peerId, std::span<const uint8_t> message)> sendToPeer;
    std::function<void(std::span<const uint8_t> datagram)> sendToLanPeers;
};

// Sends one rumble request the way the routes allow.
void RouteRumble(const RumbleRoutes& routes, uint8_t led, uint8_t smallMotor, uint8_t largeMotor);

}  // namespace vantric::service

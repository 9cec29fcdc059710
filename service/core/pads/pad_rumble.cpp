/*
 * Builds the two rumble byte layouts and picks a route: the data channel to the last input peer
 * while the channel is bound, otherwise a datagram to the LAN peers.
 */
#include "service/core/pads/pad_rumble.h"

namespace vantric::service {

std::array<uint8_t, 5> RumblePeerMessage(uint8_t led, uint8_t smallMotor, uint8_t largeMotor) {
    return {0x04, 0x01, led, smallMotor, largeMotor};
}

std::array<uint8_t, 4> RumbleLanDatagram(uint8_t led, uint8_t smallMotor, uint8_t largeMotor) {
    return {0x01, led, smallMotor, largeMotor};
}

void RouteRumble(const RumbleRoutes& routes, uint8_t led, uint8_t smallMotor, uint8_t largeMotor) {
    // While the channel is bound, a missing sender or peer source sends nothing, with no LAN
    // fallback.
    if (routes.channelBound && routes.channelBound()) {
        if (routes.sendToPeer && routes.lastInputPeer)
            routes.sendToPeer(routes.lastInputPeer(), RumblePeerMessage(led, smallMotor, largeMotor));
        return;
    }
    if (routes.sendToLanPeers) routes.sendToLanPeers(RumbleLanDatagram(led, smallMotor, largeMotor));
}

}  // namespace vantric::service

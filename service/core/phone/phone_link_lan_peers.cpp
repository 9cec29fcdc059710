// PhoneLink as the directory of the LAN viewers: the LAN-peer holder's records and the
// phone transport's send socket.
#include <algorithm>

#include "service/core/phone/lan_peers.h"
#include "service/core/phone/phone_link.h"
#include "service/core/phone/wifi_network_udp.h"

namespace vantric::service {

std::optional<sockaddr_in> PhoneLink::LanPeerAddress(uint64_t peerId) {
    LanPeerHolder* holder = lanPeers();
    if (!holder) return std::nullopt;
    const std::optional<LanPeerRecord> peer = holder->FindById(peerId);
    if (!peer) return std::nullopt;
    return peer->source;
}

bool PhoneLink::SendLanDatagram(const sockaddr_in& to, std::span<const uint8_t> datagram) {
    CWifiNetwork_UDP* udp = phoneUdp();
    return udp && udp->SendTo(to, datagram.data(), static_cast<uint32_t>(datagram.size())) >= 0;
}

size_t PhoneLink::LanPeerCount() {
    size_t count = 0;
    if (LanPeerHolder* holder = lanPeers())
        holder->WithList([&](std::vector<LanPeerRecord>& list) { count = list.size(); });
    return count;
}

// Records carry the steady-clock millisecond tick of the hello that made them.
void PhoneLink::PruneLanPeers(const RecordFilter& keep) {
    LanPeerHolder* holder = lanPeers();
    if (!holder) return;
    holder->WithList([&](std::vector<LanPeerRecord>& list) {
        std::erase_if(list, [&](const LanPeerRecord& r) {
            const std::chrono::steady_clock::time_point registered{std::chrono::milliseconds(r.registeredTick)};
            return !keep(r.idB, registered);
        });
    });
}

}  // namespace vantric::service

// A LAN viewer's hello as the service records it (the messages themselves are in
// common/peer/discovery_messages.h).
#pragma once

#include <cstdint>
#include <string_view>

#include "common/peer/discovery_messages.h"
#include "service/core/phone/lan_peers.h"

namespace vantric::service {

static_assert(static_cast<uint8_t>(TransportKind::UdpPerSender) == kViewerRouteKind);

// 1 when version compares less than or equal to "7.3.3" as text.
int32_t OldPeerFlag(std::string_view version);

// A record for a hello from source with the given route kind.
LanPeerRecord MakeLanPeerRecord(const LanHello& hello, const platform::Ipv4Address& source, TransportKind kind,
                                int32_t oldPeer, uint64_t tick);

}  // namespace vantric::service

// The two kinds of host a viewer connects to: one found on the LAN and one listed in the
// signed-in account.
#pragma once

#include <cstdint>
#include <string>

namespace vantric::viewer {

struct LanHostRecord {
    uint32_t ipv4 = 0;  // network order
    uint32_t protocolVersion = 0;
    std::u16string name;
    std::string hostId;
};

struct CloudHostRecord {
    std::string hostId;
    std::string emailVerifiedAt;
    std::string alias;
    std::string description;
    std::string os;
    std::string osVersion;
    std::string clientVersion;
    std::string syncedAt;
    std::string syncServer;  // host[:port] of the sync server's websocket
};

}  // namespace vantric::viewer

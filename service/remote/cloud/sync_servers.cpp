/*
 * Resolves each relay address to an IPv4 UDP socket address, splitting at the first ':' so that
 * "host:3478" gives host "host" and service "3478". Failures are logged and skipped, and the input
 * order is kept.
 */
#include "service/remote/cloud/sync_servers.h"

#include "base/log.h"
#include "platform/net/ipv4_resolve.h"

namespace vantric::service {

std::vector<sockaddr_in> ResolveSyncServers(const std::vector<std::string>& addresses) {
    std::vector<sockaddr_in> resolved;
    for (const std::string& address : addresses) {
        const size_t colon = address.find(':');
        if (colon == std::string::npos) continue;
        std::string error;
        const std::optional<platform::Ipv4Address> server =
            platform::ResolveUdpIpv4(address.substr(0, colon), address.substr(colon + 1), error);
        if (!server) {
            VLOG_WARN("cloud", "relay server %s skipped: %s", address.c_str(), error.c_str());
            continue;
        }
        resolved.push_back(*server);
    }
    return resolved;
}

}  // namespace vantric::service

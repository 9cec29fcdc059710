/*
 * Resolves a host and port to a single IPv4 UDP socket address with getaddrinfo.
 */
#include "platform/net/ipv4_resolve.h"

#include <netdb.h>
#include <sys/socket.h>

#include <cstring>

namespace vantric::platform {

std::optional<Ipv4Address> ResolveUdpIpv4(const std::string& host, const std::string& port, std::string& error) {
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_DGRAM;
    hints.ai_protocol = IPPROTO_UDP;
    addrinfo* results = nullptr;
    if (const int rc = getaddrinfo(host.c_str(), port.c_str(), &hints, &results); rc != 0) {
        error = gai_strerror(rc);
        return std::nullopt;
    }
    std::optional<Ipv4Address> address;
    // Only the first result is examined; its address is copied before freeaddrinfo releases the
    // list.
    if (results->ai_addrlen == sizeof(Ipv4Address)) {
        address.emplace();
        std::memcpy(&*address, results->ai_addr, sizeof(Ipv4Address));
    } else {
        error = "no IPv4 address";
    }
    // The list is freed on both the match and the mismatch path.
    freeaddrinfo(results);
    return address;
}

}  // namespace vantric::platform

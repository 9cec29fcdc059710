// Host names resolved to IPv4 socket addresses (getaddrinfo).
#pragma once

#include <optional>
#include <string>

#include "platform/net/ipv4.h"

namespace vantric::platform {

// The first IPv4 UDP address of host and port (a name or dotted text; a port number or
// service name). Without one, nullopt and the reason in `error`.
std::optional<Ipv4Address> ResolveUdpIpv4(const std::string& host, const std::string& port, std::string& error);

}  // namespace vantric::platform

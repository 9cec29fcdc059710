// Relay ("sync") server addresses of the check-in answer, resolved to IPv4 UDP addresses.
#pragma once

#include <string>
#include <vector>

#include "platform/net/ipv4.h"

namespace vantric::service {

// Each "host:port" text resolved for IPv4 UDP, first result only; texts without ':' or that
// do not resolve are skipped.
std::vector<sockaddr_in> ResolveSyncServers(const std::vector<std::string>& addresses);

}  // namespace vantric::service

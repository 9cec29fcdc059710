#include "service/remote/cloud/sync_servers.h"

#include <netdb.h>
#include <sys/socket.h>

#include <cstring>

#include "base/log.h"

namespace vantric::service {

std::vector<sockaddr_in> ResolveSyncServers(const std::vector<std::string>& addresses) {
    std::vector<sockaddr_in> resolved;
    for (const std::string& address : addresses) {
        const size_t colon = address.find(':');
        if (colon == std::string::npos) continue;
        const std::string host = address.substr(0, colon);
        const std::string port = address.substr(colon + 1);
        addrinfo hints{};
        hints.ai_family = AF_INET;
        hints.ai_socktype = SOCK_DGRAM;
        hints.ai_protocol = IPPROTO_UDP;
        addrinfo* results = nullptr;
        if (int rc = getaddrinfo(host.c_str(), port.c_str(), &hints, &results); rc != 0) {
            VLOG_WARN("cloud", "relay server %s skipped: %s", address.c_str(), gai_strerror(rc));
            continue;
        }
        if (results->ai_addrlen == sizeof(sockaddr_in)) {
            sockaddr_in entry;
            std::memcpy(&entry, results->ai_addr, sizeof entry);
            resolved.push_back(entry);
        }
        freeaddrinfo(results);
    }
    return resolved;
}

}  // namespace vantric::service

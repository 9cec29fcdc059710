/*
 * Reads the interface address list once with getifaddrs, keeps only the IPv4 entries, turns each
 * into an Ipv4Entry and then frees the list.
 */
#include "platform/net/address_table.h"

#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>

#include <bit>
#include <cerrno>

namespace vantric::platform {

std::optional<std::vector<Ipv4Entry>> Ipv4AddressTable(int* error) {
    ifaddrs* list = nullptr;
    if (::getifaddrs(&list) != 0) {
        if (error) *error = errno;
        return std::nullopt;
    }
    std::vector<Ipv4Entry> table;
    for (ifaddrs* a = list; a; a = a->ifa_next) {
        if (!a->ifa_addr || a->ifa_addr->sa_family != AF_INET) continue;
        Ipv4Entry e;
        e.interfaceName = a->ifa_name ? a->ifa_name : "";
        // The index is looked up by name and is 0 when the interface no longer exists.
        e.interfaceIndex = ::if_nametoindex(e.interfaceName.c_str());
        e.address = reinterpret_cast<const sockaddr_in*>(a->ifa_addr)->sin_addr.s_addr;
        if (a->ifa_netmask && a->ifa_netmask->sa_family == AF_INET)
            e.prefixLength = static_cast<uint8_t>(
                std::popcount(reinterpret_cast<const sockaddr_in*>(a->ifa_netmask)->sin_addr.s_addr));
        e.up = (a->ifa_flags & IFF_UP) != 0;
        e.loopback = (a->ifa_flags & IFF_LOOPBACK) != 0;
        table.push_back(std::move(e));
    }
    ::freeifaddrs(list);
    return table;
}

}  // namespace vantric::platform

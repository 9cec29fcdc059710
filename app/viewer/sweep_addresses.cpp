/*
 * Lists this machine's IPv4 prefixes and expands one prefix into the addresses a sweep probes,
 * doing the arithmetic in host order and giving each address back in network order.
 */
#include "app/viewer/sweep_addresses.h"

#include <cerrno>
#include <cstring>

#include "base/log.h"
#include "platform/net/address_table.h"
#include "platform/net/ipv4.h"

namespace vantric::viewer {

constexpr uint64_t kMaxSweepAddresses = 256;

std::vector<Ipv4Prefix> LocalIpv4Prefixes() {
    int error = 0;
    // A failed read is logged with the system's error text and gives an empty list, so no sweep
    // runs.
    const auto table = platform::Ipv4AddressTable(&error);
    if (!table) {
        VLOG_WARN("host search", "the local addresses cannot be read: %s", strerror(error));
        return {};
    }
    std::vector<Ipv4Prefix> prefixes;
    for (const platform::Ipv4Entry& entry : *table) {
        if (entry.up && !entry.loopback) prefixes.push_back({entry.address, entry.prefixLength});
    }
    return prefixes;
}

std::vector<uint32_t> SweepAddresses(const Ipv4Prefix& prefix) {
    const unsigned hostBits = prefix.length >= 32 ? 0 : 32 - prefix.length;
    // In 64 bits so that a prefix length of 0 (all 32 bits for hosts) ends its loop.
    const uint64_t hostMask = (uint64_t{1} << hostBits) - 1;
    const uint32_t own = platform::Ipv4ToHostOrder(prefix.address);
    // The network part is kept to 32 bits, because hostMask is 64-bit and ~hostMask would
    // otherwise set the high bits.
    const uint64_t network = own & ~hostMask & 0xFFFFFFFFu;
    const uint64_t first = hostMask < kMaxSweepAddresses ? 0 : hostMask - (kMaxSweepAddresses - 1);
    std::vector<uint32_t> addresses;
    addresses.reserve(static_cast<size_t>(hostMask - first + 1));
    for (uint64_t n = first; n <= hostMask; ++n) {
        const uint32_t address = static_cast<uint32_t>(network | n);
        if (address != own) addresses.push_back(platform::Ipv4ToNetworkOrder(address));
    }
    return addresses;
}

}  // namespace vantric::viewer

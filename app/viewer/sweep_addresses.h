// Which addresses the LAN host search probes: this machine's IPv4 prefixes and, for each,
// the addresses of its subnet, capped at 256 so that one sweep stays short.
#pragma once

#include <cstdint>
#include <vector>

namespace vantric::viewer {

struct Ipv4Prefix {
    uint32_t address = 0;  // network order
    uint8_t length = 0;    // on-link prefix length, 0..32
};

// Each IPv4 address of an interface that is up and not a loopback interface, with its
// prefix length, in the order the system lists them; empty when the list cannot be read.
std::vector<Ipv4Prefix> LocalIpv4Prefixes();

// The addresses one sweep probes for a prefix, ascending, in network order: the whole subnet
// (network and broadcast addresses included) when it holds at most 256 addresses, else its
// highest 256; never the prefix's own address.
std::vector<uint32_t> SweepAddresses(const Ipv4Prefix& prefix);

}  // namespace vantric::viewer

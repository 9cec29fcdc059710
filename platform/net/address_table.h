// The IPv4 addresses of this machine's interfaces, in the order the kernel lists them, with
// their on-link prefix and the state of their interface.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace vantric::platform {

struct Ipv4Entry {
    unsigned interfaceIndex = 0;
    std::string interfaceName;  // stands in for the adapter's friendly name
    uint32_t address = 0;       // network order
    uint8_t prefixLength = 0;   // bits set in the netmask
    bool up = false;            // the interface is up
    bool loopback = false;      // the interface is a loopback interface
};

// None when the table cannot be read (errno in error).
std::optional<std::vector<Ipv4Entry>> Ipv4AddressTable(int* error = nullptr);

}  // namespace vantric::platform

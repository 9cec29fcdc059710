// The IPv4 addresses of this machine's interfaces, in the order the kernel lists them.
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
};

// None when the table cannot be read (errno in error).
std::optional<std::vector<Ipv4Entry>> Ipv4AddressTable(int* error = nullptr);

}  // namespace vantric::platform

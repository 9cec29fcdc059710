// The address text of this PC ("-<interface> : a.b.c.d\n" per address other than
// 127.0.0.1) and the process-wide current IPv4 address.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace vantric::service {

// At most capacity characters; empty when there is no address (callers then send "\n").
std::u16string LocalAddressText(size_t capacity);

// Makes the last table entry other than 127.0.0.1 the current address: 0 found, -1 none,
// 4 the address table could not be read.
int RefreshCurrentIPv4();
// The current IPv4 address of this PC, network order (0 before the first refresh).
uint32_t CurrentIPv4();

}  // namespace vantric::service

// Test support: loopback ports for services started by tests.
#pragma once

#include <cstdint>

namespace vantric::test {

// True when both a UDP and a TCP socket can bind 127.0.0.1:port right now.
bool PortIsFree(uint16_t port);
// A port that is free for both UDP and TCP on 127.0.0.1 right now, and that no earlier call
// of this process returned.
uint16_t FreePort();

}  // namespace vantric::test

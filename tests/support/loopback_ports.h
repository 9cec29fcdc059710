// Test support: loopback ports for services started by tests.
#pragma once

#include <cstdint>

namespace vantric::test {

// True when both a UDP and a TCP socket can bind 127.0.0.1:port right now.
bool PortIsFree(uint16_t port);
// A port that is free for both UDP and TCP on 127.0.0.1 right now, from 10000-26999 (below
// the kernel's ephemeral range and the system's default ports), and that no earlier call of
// this process, nor of any other process still running, returned; 0 when none is left.
uint16_t FreePort();

}  // namespace vantric::test

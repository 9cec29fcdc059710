// The LAN half of the viewer's signalling: hellos to the host's phone port until it
// acknowledges, then the host's signalling datagrams. Only datagrams whose source address
// is the host's count; the port is not checked, since the host sends from another socket.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/net/ipv4.h"

namespace vantric::viewer {

struct HelloTiming {
    int receiveTimeoutMs = 1000;  // one miss
    int maxMisses = 15;
    int resendPaceMs = 100;  // after an answer other than the acknowledgement
};

// The viewer's hello: kind 4, the client id (the service's 8 bytes), this PC's host name
// cut to 127 UTF-16 units, version "7.8.1" and platform "win64".
std::vector<uint8_t> BuildViewerHello(std::span<const uint8_t> clientId, std::u16string_view hostName);

// Sends the hello to `host` until a HelloAck from the host's address arrives: 0. Another
// datagram from the host counts as a miss and makes it send again resendPaceMs after the
// last hello; datagrams from other addresses are dropped without ending the wait. -2 once
// `stop` is set, on a send or receive error, or after maxMisses misses.
int ExchangeLanHello(int socket, const sockaddr_in& host, std::span<const uint8_t> hello, const HelloTiming& timing,
                     const std::atomic<uint32_t>& stop);

// Hands the text of every Signal datagram from the host's address to onSignal until a
// receive fails (the socket was shut down) or `stop` is set after a datagram. Datagrams
// larger than 65535 bytes are dropped. Sets `stop` when a receive fails.
void ReceiveLanSignals(int socket, uint32_t hostAddress, const std::function<void(std::string_view)>& onSignal,
                       std::atomic<uint32_t>& stop);

// [51][text] to the host.
int SendLanSignal(int socket, const sockaddr_in& host, std::string_view text);

}  // namespace vantric::viewer

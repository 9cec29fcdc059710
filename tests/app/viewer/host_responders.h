// Hosts on loopback for the host search: one UDP socket per address on the phone port, each
// answering every datagram with its fixed answer (none: silent) and recording what it got.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/net/socket_handle.h"

namespace vantric::test {

struct Responder {
    std::string address;          // dotted IPv4 on loopback
    std::vector<uint8_t> answer;  // empty: it stays silent
};

class HostResponders {
public:
    HostResponders(uint16_t port, std::vector<Responder> responders);
    ~HostResponders();
    HostResponders(const HostResponders&) = delete;
    HostResponders& operator=(const HostResponders&) = delete;

    // False when one of the addresses could not be bound.
    bool ok() const { return ok_; }
    // The datagrams responder i received, in order.
    std::vector<std::vector<uint8_t>> Received(size_t i);

private:
    void Serve();

    std::vector<Responder> responders_;
    std::vector<platform::SocketHandle> sockets_;
    bool ok_ = true;
    std::mutex lock_;
    std::vector<std::vector<std::vector<uint8_t>>> received_;  // guarded by lock_
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

}  // namespace vantric::test

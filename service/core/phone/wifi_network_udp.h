// The UDP transport: a receive socket bound to the port and a send socket bound to the same
// address on a port of its own, so that answers leave from another port. Answers go to the
// peer address (the port of the object, the address of the last phone) or to an explicit
// sender.
#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <string>

#include "platform/net/socket_handle.h"
#include "service/core/phone/network.h"

namespace vantric::service {

class CWifiNetwork_UDP : public CNetwork {
public:
    // Null (error set to the errno) when a socket cannot be made or the port not bound.
    static std::unique_ptr<CWifiNetwork_UDP> Open(const std::string& bindAddress, uint16_t port, int& error);

    int Send(const void* buffer, uint32_t length) override;
    int Receive(void* buffer, uint32_t length, uint32_t& received, platform::Ipv4Address* source) override;
    std::string GetPeerAddressText() override;
    // Wakes a blocked receive; the sockets are released with the object.
    void Close() override;
    int GetLocalAddressText(std::u16string& text, size_t capacity) override;
    TransportKind GetKind() const override { return kind_.load(); }

    void SetKind(TransportKind kind) { kind_.store(kind); }
    // The peer becomes this IPv4 address (network order) on the object's own port.
    void SetPeerIpv4(uint32_t address);
    // One datagram (in pieces of the maximum message size) from the send socket to address.
    int SendTo(const platform::Ipv4Address& address, const void* buffer, uint32_t length);
    platform::Ipv4Address LastSender() const;
    int SetReceiveTimeout(int timeoutMs);
    uint16_t port() const { return port_; }
    int receiveFd() const { return receive_.fd(); }

private:
    CWifiNetwork_UDP(platform::SocketHandle receive, platform::SocketHandle send, uint16_t port);

    platform::SocketHandle receive_;
    platform::SocketHandle send_;
    const uint16_t port_;
    std::atomic<TransportKind> kind_{TransportKind::Udp};
    mutable std::mutex addressLock_;
    platform::Ipv4Address peer_{};
    platform::Ipv4Address lastSender_{};
};

}  // namespace vantric::service

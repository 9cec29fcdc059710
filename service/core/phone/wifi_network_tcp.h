// The TCP transport: a listening socket on the port and at most one client connection at a
// time (the phone's 28451 listener keeps its own list of connections, see TcpPhoneListener;
// the on-demand services on other ports use the single client).
#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <string>

#include "platform/net/socket_handle.h"
#include "service/core/phone/network.h"
#include "service/core/phone/phone_stream.h"

namespace vantric::service {

class CWifiNetwork_TCP : public CNetwork {
public:
    // Every accepted connection fails within 50 s once its phone is gone without closing it
    // (it left the network or was switched off).
    static constexpr int kKeepAliveIdleSeconds = 20;
    static constexpr int kKeepAliveIntervalSeconds = 5;
    static constexpr int kKeepAliveProbes = 6;

    // Null (error set, logged) when the socket cannot be made, bound or set listening.
    static std::unique_ptr<CWifiNetwork_TCP> Open(const std::string& bindAddress, uint16_t port, int backlog,
                                                  int& error);

    int SendCounted(const void* buffer, uint32_t length, uint32_t& sent) override;
    int Send(const void* buffer, uint32_t length) override;
    int SendOverlapped(const void* buffer, uint32_t length) override;
    int WaitSendComplete(uint32_t& bytes) override;
    int ReceiveOnSocket(int socket, void* buffer, uint32_t length, uint32_t& received) override;
    int Receive(void* buffer, uint32_t length, uint32_t& received, platform::Ipv4Address* source) override;
    int ReceiveMessage(void* buffer, uint32_t capacity, uint32_t& length) override;
    int ReceiveFile(const std::string& folder, std::string& path) override;
    // Wakes the listener and the client, and refuses any connection accepted later; the
    // sockets are released with the object.
    void Close() override;
    uint32_t GetPeerIPv4() override;
    int Accept() override;
    TransportKind GetKind() const override { return TransportKind::Tcp; }

    // Accept for a one-shot receiver: waits up to timeoutMs and takes only a connection from
    // expectedIpv4 (network order; 0 takes any), closing others. 0 accepted, 2 failed or
    // timed out.
    int AcceptFrom(uint32_t expectedIpv4, int timeoutMs);
    // accept() on the listening socket for a listener that manages its own connections;
    // the connection gets the keep-alive above.
    platform::SocketResult AcceptRaw(platform::Ipv4Address* peer);

    std::shared_ptr<PhoneStream> client() const;
    uint16_t port() const { return platform::BoundPort(listener_.fd()); }

private:
    explicit CWifiNetwork_TCP(platform::SocketHandle listener);
    // Makes an accepted connection the client; false (and the connection closed) once Close ran.
    bool TakeClient(platform::SocketHandle socket, uint32_t peerIpv4);

    platform::SocketHandle listener_;
    mutable std::mutex clientLock_;
    std::shared_ptr<PhoneStream> client_;
    bool closed_ = false;  // under clientLock_
    std::atomic<bool> connected_{false};
    int lastSendResult_ = 0;
};

}  // namespace vantric::service

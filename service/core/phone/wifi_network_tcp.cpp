/*
 * Serves one TCP client at a time from a listening socket. Open makes the listener, and Accept or
 * AcceptFrom hand an accepted socket to TakeClient. Each send and receive method takes a shared
 * copy of the current client under clientLock_, so a Close on another thread cannot free the
 * stream during a call. Close and TakeClient share closed_ under that lock, so no client is
 * installed after shutdown. SendOverlapped must come before WaitSendComplete: the first sends at
 * once and stores the result, and the second only reports it.
 */
#include "service/core/phone/wifi_network_tcp.h"

#include <cerrno>
#include <chrono>
#include <cstring>

#include "base/log.h"
#include "base/log_limit.h"
#include "service/core/phone/file_receive.h"

namespace vantric::service {

std::unique_ptr<CWifiNetwork_TCP> CWifiNetwork_TCP::Open(const std::string& bindAddress, uint16_t port, int backlog,
                                                         int& error) {
    auto listener = platform::OpenTcpListener(bindAddress, port, backlog);
    // The error is copied out before the check, so a caller also sees 0 on success.
    error = listener.error;
    if (error) {
        VLOG_ERROR("phone", "TCP listener on %s:%u failed: %s", bindAddress.c_str(), port, std::strerror(error));
        return nullptr;
    }
    return std::unique_ptr<CWifiNetwork_TCP>(new CWifiNetwork_TCP(std::move(listener.socket)));
}

CWifiNetwork_TCP::CWifiNetwork_TCP(platform::SocketHandle listener) : listener_(std::move(listener)) {}

// Callers get a copy of the pointer, so the stream outlives a later Close or replacement until
// they drop it.
std::shared_ptr<PhoneStream> CWifiNetwork_TCP::client() const {
    std::lock_guard lock(clientLock_);
    return client_;
}

int CWifiNetwork_TCP::SendCounted(const void* buffer, uint32_t length, uint32_t& sent) {
    const auto c = client();
    const int n = c ? c->SendOnce(buffer, length) : -1;
    // A failed send (-1, also when there is no client) or a zero result leaves sent at 0.
    sent = n > 0 ? static_cast<uint32_t>(n) : 0;
    return n;
}

int CWifiNetwork_TCP::Send(const void* buffer, uint32_t length) {
    const auto c = client();
    return c ? c->Send(buffer, length) : -1;
}

int CWifiNetwork_TCP::SendOverlapped(const void* buffer, uint32_t length) {
    // If Send returns 512, 512 is stored and 0 is returned; WaitSendComplete then reports bytes =
    // 512.
    lastSendResult_ = Send(buffer, length);
    return lastSendResult_ < 0 ? -1 : 0;
}

int CWifiNetwork_TCP::WaitSendComplete(uint32_t& bytes) {
    bytes = lastSendResult_ > 0 ? static_cast<uint32_t>(lastSendResult_) : 0;
    return lastSendResult_ < 0 ? -1 : 0;
}

// This reads from the socket passed in, not from the client.
int CWifiNetwork_TCP::ReceiveOnSocket(int socket, void* buffer, uint32_t length, uint32_t& received) {
    size_t n = 0;
    const int error = platform::ReceiveSome(socket, buffer, length, n);
    received = static_cast<uint32_t>(n);
    return error;
}

// The source is not filled, because a stream read has no per-read sender.
int CWifiNetwork_TCP::Receive(void* buffer, uint32_t length, uint32_t& received, platform::Ipv4Address*) {
    const auto c = client();
    if (!c) {
        received = 0;
        return ENOTCONN;
    }
    return c->ReceiveSome(buffer, length, received);
}

int CWifiNetwork_TCP::ReceiveMessage(void* buffer, uint32_t capacity, uint32_t& length) {
    const auto c = client();
    if (!c) {
        length = 0;
        return kStreamReadFailed;
    }
    return c->ReadFrame(buffer, capacity, length);
}

int CWifiNetwork_TCP::ReceiveFile(const std::string& folder, std::string& path) {
    const auto c = client();
    if (!c) return kStreamReadFailed;
    return ReceiveNamedFile(*c, folder, path);
}

void CWifiNetwork_TCP::Close() {
    // The listener is shut down before the lock is taken, so an accept blocked on it wakes without
    // waiting for clientLock_.
    listener_.Shutdown();
    std::lock_guard lock(clientLock_);
    closed_ = true;
    if (client_) client_->Shutdown();
}

bool CWifiNetwork_TCP::TakeClient(platform::SocketHandle socket, uint32_t peerIpv4) {
    std::lock_guard lock(clientLock_);
    // A connection accepted while Close ran would otherwise stay open with nobody to end it.
    if (closed_) return false;
    client_ = std::make_shared<PhoneStream>(std::move(socket), peerIpv4);
    // Only this line sets connected_, and only to true.
    connected_.store(true);
    return true;
}

uint32_t CWifiNetwork_TCP::GetPeerIPv4() {
    const auto c = client();
    return c ? c->peerIpv4() : 0;
}

platform::SocketResult CWifiNetwork_TCP::AcceptRaw(platform::Ipv4Address* peer) {
    platform::SocketResult accepted = platform::AcceptConnection(listener_.fd(), peer);
    if (accepted.error) return accepted;
    // A keep-alive failure is only logged, and the connection is still returned.
    const int error = platform::EnableDeadPeerDetection(accepted.socket.fd(), kKeepAliveIdleSeconds,
                                                        kKeepAliveIntervalSeconds, kKeepAliveProbes);
    if (error) VLOG_WARN_LIMITED("phone", "no keep-alive on a phone connection: %s", std::strerror(error));
    return accepted;
}

int CWifiNetwork_TCP::Accept() {
    platform::Ipv4Address peer{};
    auto accepted = AcceptRaw(&peer);
    // Returns 2 on accept failure, 1 when a client already exists, and 0 when the connection
    // became the client.
    if (accepted.error) return 2;
    // Once any client was taken, every later connection here returns 1 and is dropped.
    if (connected_.load()) return 1;  // the new connection closes with `accepted`
    return TakeClient(std::move(accepted.socket), peer.sin_addr.s_addr) ? 0 : 2;
}

int CWifiNetwork_TCP::AcceptFrom(uint32_t expectedIpv4, int timeoutMs) {
    using Clock = std::chrono::steady_clock;
    // The deadline is fixed once, so refused connections do not extend the wait. With timeoutMs
    // 5000 and a refusal at 3000 ms, only 2000 ms remain.
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        // A nonzero result from WaitReadable, whether timeout or error, ends the wait with 2.
        if (left <= 0 || platform::WaitReadable(listener_.fd(), static_cast<int>(left)) != 0) return 2;
        platform::Ipv4Address peer{};
        auto accepted = AcceptRaw(&peer);
        if (accepted.error) return 2;
        // An expectedIpv4 of 0 takes any peer. A refused socket is closed when `accepted` leaves
        // scope at the continue.
        if (expectedIpv4 != 0 && peer.sin_addr.s_addr != expectedIpv4) {
            VLOG_WARN_LIMITED("phone", "refused a connection from %s on port %u",
                              platform::Ipv4Text(peer.sin_addr.s_addr).c_str(), port());
            continue;
        }
        return TakeClient(std::move(accepted.socket), peer.sin_addr.s_addr) ? 0 : 2;
    }
}

}  // namespace vantric::service

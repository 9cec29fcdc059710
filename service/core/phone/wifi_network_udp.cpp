/*
 * Uses two UDP sockets: a receive socket bound to the port, and a send socket on a system-chosen
 * port of the same address. Send copies peer_ under addressLock_ and passes it to SendTo, which
 * cuts the buffer into datagrams. Receive records the last IPv4 sender under the same lock. That
 * lock guards both peer_ and lastSender_.
 */
#include "service/core/phone/wifi_network_udp.h"

#include <algorithm>
#include <cerrno>

#include "service/core/phone/address_text.h"

namespace vantric::service {
namespace {

// The largest UDP payload over IPv4: the pieces an answer is cut into.
constexpr uint32_t kMaxDatagram = 65507;

}  // namespace

std::unique_ptr<CWifiNetwork_UDP> CWifiNetwork_UDP::Open(const std::string& bindAddress, uint16_t port, int& error) {
    // Answers leave from the configured address too, never from whichever one the route picks.
    auto send = platform::OpenUdpSocket(bindAddress, 0);
    if (send.error) {
        error = send.error;
        return nullptr;
    }
    auto receive = platform::OpenUdpSocket(bindAddress.empty() ? "0.0.0.0" : bindAddress, port);
    if (receive.error) {
        error = receive.error;
        return nullptr;
    }
    error = 0;
    return std::unique_ptr<CWifiNetwork_UDP>(
        new CWifiNetwork_UDP(std::move(receive.socket), std::move(send.socket), port));
}

CWifiNetwork_UDP::CWifiNetwork_UDP(platform::SocketHandle receive, platform::SocketHandle send, uint16_t port)
    : receive_(std::move(receive)), send_(std::move(send)), port_(port) {
    // peer_ gets the object's own port here. SetPeerIpv4 later changes only the address, so this
    // port stays.
    platform::MakeIpv4Address("", port_, peer_);
}

int CWifiNetwork_UDP::Send(const void* buffer, uint32_t length) {
    platform::Ipv4Address peer;
    {
        std::lock_guard lock(addressLock_);
        peer = peer_;
    }
    return SendTo(peer, buffer, length);
}

int CWifiNetwork_UDP::SendTo(const platform::Ipv4Address& address, const void* buffer, uint32_t length) {
    const auto* p = static_cast<const uint8_t*>(buffer);
    uint32_t total = 0;
    // The do-while sends one empty datagram even for length 0. For 100000 bytes it sends 65507 and
    // then 34493 and returns 100000. A failure partway returns -1 even though earlier pieces
    // already went out.
    do {
        const uint32_t piece = std::min(length - total, kMaxDatagram);
        if (platform::SendDatagram(send_.fd(), p + total, piece, address) != 0) return -1;
        total += piece;
    } while (total < length);
    return static_cast<int>(total);
}

int CWifiNetwork_UDP::Receive(void* buffer, uint32_t length, uint32_t& received, platform::Ipv4Address* source) {
    platform::Ipv4Address from{};
    size_t whole = 0;
    const int error = platform::ReceiveDatagram(receive_.fd(), buffer, length, whole, from);
    received = 0;
    // A shut-down socket reads as an empty datagram from nobody.
    if (error != 0 && error != ESHUTDOWN) return error;
    // whole can exceed length for a datagram that did not fit. With whole 2000 and length 1500,
    // received is 1500.
    if (error == 0) received = static_cast<uint32_t>(std::min<size_t>(whole, length));
    // A non-IPv4 sender is not recorded but is still copied to source.
    if (platform::IsIpv4(from)) {
        std::lock_guard lock(addressLock_);
        lastSender_ = from;
    }
    if (source) *source = from;
    return 0;
}

std::string CWifiNetwork_UDP::GetPeerAddressText() {
    std::lock_guard lock(addressLock_);
    return platform::Ipv4Text(peer_.sin_addr.s_addr);
}

void CWifiNetwork_UDP::Close() {
    receive_.Shutdown();
    send_.Shutdown();
}

int CWifiNetwork_UDP::GetLocalAddressText(std::u16string& text, size_t capacity) {
    text = LocalAddressText(capacity);
    // This always returns 1, whatever text was produced.
    return 1;
}

void CWifiNetwork_UDP::SetPeerIpv4(uint32_t address) {
    std::lock_guard lock(addressLock_);
    peer_.sin_addr.s_addr = address;
}

platform::Ipv4Address CWifiNetwork_UDP::LastSender() const {
    std::lock_guard lock(addressLock_);
    return lastSender_;
}

int CWifiNetwork_UDP::SetReceiveTimeout(int timeoutMs) { return platform::SetReceiveTimeout(receive_.fd(), timeoutMs); }

}  // namespace vantric::service

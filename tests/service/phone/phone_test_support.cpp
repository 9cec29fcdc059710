/*
 * Provides the helpers the phone-link tests share: a recorder standing in for the service's output
 * sinks, a UDP socket acting as a phone, TCP connect and read helpers with deadlines, a length
 * framer, a phone hello, and a fixture that runs a whole phone link on loopback ports. The link's
 * threads write to RecordingSinks through Record while tests read it through WaitFor and Calls,
 * all under one mutex, and each new call wakes the waiters. LinkFixture fills its settings first,
 * hands the link a reader that copies them under settingsLock, creates the transports and only
 * then starts the threads; its destructor stops them.
 */
#include "tests/service/phone/phone_test_support.h"

#include <poll.h>
#include <sys/socket.h>

#include <chrono>
#include <stdexcept>

#include "base/utf16.h"
#include "common/peer/discovery_messages.h"
#include "tests/support/loopback_ports.h"

namespace vantric::test {

// The data is copied out of the span, so a recorded call outlives the caller's buffer. notify_all
// wakes every waiter because each one waits for its own name and index.
void RecordingSinks::Record(const std::string& what, std::span<const uint8_t> data) {
    std::lock_guard lock(lock_);
    calls_.push_back(Call{what, Bytes(data.begin(), data.end())});
    changed_.notify_all();
}

// Returns the n-th call named `what`, counting from 0, and waits at most two seconds for it. Each
// wake rescans the whole list, so calls recorded before the wait began count too. Example: with
// calls keyboard, vjoy, keyboard, WaitFor("keyboard", 1) returns the third one. On timeout `found`
// stays empty and the result is nullopt.
std::optional<RecordingSinks::Call> RecordingSinks::WaitFor(const std::string& what, size_t n) {
    std::unique_lock lock(lock_);
    std::optional<Call> found;
    changed_.wait_for(lock, std::chrono::seconds(2), [&] {
        size_t seen = 0;
        for (const auto& c : calls_) {
            // seen++ compares before it increments, and only calls of the matching name move the
            // count.
            if (c.what == what && seen++ == n) {
                found = c;
                return true;
            }
        }
        return false;
    });
    return found;
}

// Returns copies in recording order, so a test can inspect them while the link goes on recording.
std::vector<RecordingSinks::Call> RecordingSinks::Calls(const std::string& what) {
    std::lock_guard lock(lock_);
    std::vector<Call> out;
    for (const auto& c : calls_) {
        if (c.what == what) out.push_back(c);
    }
    return out;
}

// Throws with the platform error code rather than leaving a phone with no socket to send from.
TestPhone::TestPhone(const std::string& address, uint16_t port) {
    auto s = platform::OpenUdpSocket(address, port);
    if (s.error) throw std::runtime_error("test phone socket: " + std::to_string(s.error));
    socket_ = std::move(s.socket);
}

// The destination is built from text on each call. An empty Bytes goes out as a zero-length
// datagram.
void TestPhone::SendTo(const std::string& address, uint16_t port, const Bytes& datagram) {
    platform::Ipv4Address to;
    platform::MakeIpv4Address(address, port, to);
    ::sendto(socket_.fd(), datagram.data(), datagram.size(), 0, reinterpret_cast<const sockaddr*>(&to), sizeof(to));
}

// Returns nullopt when nothing becomes readable within timeoutMs or when recv fails. Otherwise it
// returns one datagram of at most 2048 bytes, with the buffer shrunk to the length actually
// received.
std::optional<Bytes> TestPhone::Receive(int timeoutMs) {
    if (platform::WaitReadable(socket_.fd(), timeoutMs) != 0) return std::nullopt;
    Bytes b(2048);
    const ssize_t n = ::recv(socket_.fd(), b.data(), b.size(), 0);
    if (n < 0) return std::nullopt;
    b.resize(static_cast<size_t>(n));
    return b;
}

// Binding `from` with port 0 before connecting makes the service see the connection come from that
// loopback address on a kernel-chosen port. If the bind or the connect fails, an empty handle is
// returned.
platform::SocketHandle ConnectFrom(const std::string& from, uint16_t port) {
    platform::SocketHandle s(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    platform::Ipv4Address local, remote;
    platform::MakeIpv4Address(from, 0, local);
    platform::MakeIpv4Address("127.0.0.1", port, remote);
    if (::bind(s.fd(), reinterpret_cast<const sockaddr*>(&local), sizeof(local)) != 0 ||
        ::connect(s.fd(), reinterpret_cast<const sockaddr*>(&remote), sizeof(remote)) != 0) {
        return platform::SocketHandle();
    }
    return s;
}

// Collects up to n bytes within one deadline shared by all the reads. It returns what it has once
// the deadline passes, the peer closes or recv fails, so a short result means the stream ended
// early or was too slow. Each recv asks only for the bytes still missing, so it never takes bytes
// past n.
Bytes ReadBytes(int fd, size_t n, int timeoutMs) {
    Bytes out;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (out.size() < n) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0 || platform::WaitReadable(fd, static_cast<int>(left.count())) != 0) break;
        uint8_t b[4096];
        const ssize_t got = ::recv(fd, b, std::min(sizeof(b), n - out.size()), 0);
        if (got <= 0) break;
        out.insert(out.end(), b, b + got);
    }
    return out;
}

// MSG_PEEK leaves any pending data in place. The result is true only if the socket became readable
// within the wait and recv then gave 0 or an error; a socket that is silent or still carries data
// gives false.
bool ClosedWithin(int fd, int timeoutMs) {
    if (platform::WaitReadable(fd, timeoutMs) != 0) return false;
    uint8_t b;
    return ::recv(fd, &b, 1, MSG_PEEK) <= 0;
}

// A hello of kind 1, the kind the link tests treat as a phone's, with 7 in both id fields.
Bytes PhoneHello() {
    return BuildLanHello({.kind = 1, .idA = 7, .idB = 7, .name = u"phone", .appVersion = "8.0.0", .platformName = "android"});
}

// Prefixes the body with its length as four big-endian bytes; a 300-byte body starts 00 00 01 2C.
Bytes Frame(const Bytes& body) {
    const auto n = static_cast<uint32_t>(body.size());
    Bytes out(4 + body.size());
    for (int i = 0; i < 4; ++i) out[i] = static_cast<uint8_t>(n >> (24 - 8 * i));
    std::copy(body.begin(), body.end(), out.begin() + 4);
    return out;
}

uint16_t FreePhonePort() {
    for (;;) {
        const uint16_t port = FreePort();
        if (platform::OpenUdpSocket("127.0.0.2", port).error == 0) return port;
    }
}

LinkFixture::LinkFixture() {
    InitSettingsRecord(settings);
    settings.core.Connectivity = ConnectivityMode::NeedPassword;
    CopyToField(settings.core.szHostName, std::u16string(u"desk"));
    ports.phone = FreePhonePort();
    ports.session = FreePort();
    ports.phoneSend = FreePort();

    service::PhoneLinkContext context;
    // The reader hands out a copy taken under settingsLock, so tests that change settings under
    // the same lock never race the link's reads.
    context.readSettings = [this] {
        std::lock_guard lock(settingsLock);
        return settings;
    };
    context.sinks = &sinks;
    context.hardwareId = [] { return std::string(kHardwareId); };
    context.ports = ports;
    context.bindAddress = "127.0.0.1";
    link_ = std::make_unique<service::PhoneLink>(std::move(context));
    // The UDP transport, the LAN peer holder and the TCP transport must all be created, or the
    // constructor throws. Bluetooth's result is not checked.
    if (!link_->CreateUdpTransport() || !link_->CreateLanPeerHolder() || !link_->CreateTcpTransport()) {
        throw std::runtime_error("phone link transports");
    }
    link_->CreateBluetoothTransport();
    link_->RefreshIpv4Address();
    link_->StartThreads();
}

// The body runs before the members are destroyed, so the link's threads stop while the sinks and
// settings its callbacks use still exist.
LinkFixture::~LinkFixture() { link_->Stop(); }

}  // namespace vantric::test

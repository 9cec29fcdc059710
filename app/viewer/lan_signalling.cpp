/*
 * Runs the viewer's side of the LAN handshake, and the signalling after it, over one UDP socket.
 * BuildViewerHello packs the client id and host name into a hello, and ExchangeLanHello repeats
 * that hello to the host until a HelloAck arrives. ReceiveLanSignals hands on the text of the
 * host's Signal datagrams, and SendLanSignal sends one. Both receive loops drop datagrams whose
 * source address is not the host's, and both end on a set stop flag or a socket error.
 */
#include "app/viewer/lan_signalling.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>

#include "base/log.h"
#include "base/utf16.h"
#include "common/peer/discovery_messages.h"
#include "platform/net/ipv4.h"

namespace vantric::viewer {
namespace {

constexpr const char* kLog = "viewer link";
constexpr size_t kMaxHelloAnswer = 260;
// The buffer size for one signal datagram; a longer datagram is reported with a larger length and
// dropped.
constexpr size_t kMaxSignalDatagram = 65535;

using Clock = std::chrono::steady_clock;

// Clamped at zero so that a deadline already passed becomes a zero-length wait, never a negative
// time handed to WaitReadable.
int MillisecondsLeft(Clock::time_point deadline) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return left > 0 ? static_cast<int>(left) : 0;
}

bool FromHost(const sockaddr_in& from, uint32_t hostAddress) {
    return from.sin_family == AF_INET && from.sin_addr.s_addr == hostAddress;
}

}  // namespace

// The id bytes are read as a little-endian 64-bit value: bytes 01 02 03 04 05 06 07 08 give
// 0x0807060504030201. A shorter id leaves the high bytes zero, a longer one is cut to its first
// eight, and an empty id gives 0. The same value fills both id fields.
std::vector<uint8_t> BuildViewerHello(std::span<const uint8_t> clientId, std::u16string_view hostName) {
    uint8_t id[8] = {};
    if (!clientId.empty()) std::memcpy(id, clientId.data(), std::min(clientId.size(), sizeof id));
    uint64_t idValue = 0;
    for (int i = 7; i >= 0; --i) idValue = (idValue << 8) | id[i];
    return BuildLanHello({.kind = kViewerRouteKind,
                          .idA = idValue,
                          .idB = idValue,
                          .name = std::u16string(Utf16Prefix(hostName, kMaxHostNameUnits)),
                          .appVersion = "7.8.1",
                          .platformName = "win64"});
}

int ExchangeLanHello(int socket, const sockaddr_in& host, std::span<const uint8_t> hello, const HelloTiming& timing,
                     const std::atomic<uint32_t>& stop) {
    uint8_t answer[kMaxHelloAnswer];
    int misses = 0;
    while (misses < timing.maxMisses) {
        if (stop.load()) return -2;
        if (const int error = platform::SendDatagram(socket, hello.data(), hello.size(), host); error != 0) {
            VLOG_WARN(kLog, "the hello cannot be sent: %s", strerror(error));
            return -2;
        }
        // One wait: until an answer from the host or the time-out; strays do not extend it.
        // Another answer from the host counts as a miss, and the next hello waits for the
        // pace, so that a host answering wrongly cannot make the viewer send without pause.
        const Clock::time_point sent = Clock::now();
        // Suppose a wrong answer comes at 20 ms with the default 100 ms pace. This deadline is
        // pulled in from 1000 ms to 100 ms after the send, and the time-out that follows adds no
        // second miss, so one wrong answer costs exactly one miss. With the defaults, a silent
        // host is given up after fifteen one-second waits.
        Clock::time_point deadline = sent + std::chrono::milliseconds(timing.receiveTimeoutMs);
        bool answeredWrongly = false;
        for (;;) {
            const int ready = platform::WaitReadable(socket, MillisecondsLeft(deadline));
            if (ready == ETIMEDOUT) {
                if (!answeredWrongly) ++misses;
                break;
            }
            if (ready != 0) return -2;
            platform::Ipv4Address from{};
            size_t length = 0;
            const int error = platform::ReceiveDatagram(socket, answer, sizeof answer, length, from);
            if (error == EAGAIN) continue;
            if (error == ECONNREFUSED) {  // the host's port is closed: one miss
                if (!answeredWrongly) ++misses;
                break;
            }
            if (error == ESHUTDOWN) return -2;
            if (error != 0) {
                VLOG_WARN(kLog, "receiving the hello answer failed: %s", strerror(error));
                return -2;
            }
            if (!FromHost(from, host.sin_addr.s_addr)) continue;
            // Checked before answeredWrongly, so an acknowledgement still ends the exchange even
            // when it follows a wrong answer in the same wait.
            if (length >= 1 && answer[0] == static_cast<uint8_t>(DiscoveryMsg::HelloAck)) return 0;
            if (answeredWrongly) continue;
            answeredWrongly = true;
            ++misses;
            deadline = std::min(deadline, sent + std::chrono::milliseconds(timing.resendPaceMs));
        }
    }
    VLOG_INFO(kLog, "the host did not acknowledge %d hellos", timing.maxMisses);
    return -2;
}

void ReceiveLanSignals(int socket, uint32_t hostAddress, const std::function<void(std::string_view)>& onSignal,
                       std::atomic<uint32_t>& stop) {
    std::vector<char> buffer(kMaxSignalDatagram);
    while (!stop.load()) {
        platform::Ipv4Address from{};
        size_t length = 0;
        // A failed receive ends the signals, as does a shut-down socket.
        if (platform::ReceiveDatagram(socket, buffer.data(), buffer.size(), length, from) != 0) break;
        if (length > buffer.size()) continue;  // cut: a partial text is worse than none
        if (length == 0 || !FromHost(from, hostAddress)) continue;
        // The text handed on leaves out the type byte and points into the reused buffer, so it is
        // valid only during the callback.
        if (buffer[0] == static_cast<char>(DiscoveryMsg::Signal))
            onSignal(std::string_view(buffer.data() + 1, length - 1));
    }
    // Set on every exit, so whoever holds the flag also sees that a failed receive ended the
    // signals.
    stop = 1;
}

int SendLanSignal(int socket, const sockaddr_in& host, std::string_view text) {
    const std::vector<uint8_t> datagram = BuildSignal(text);
    // Any send error is reported as -1; the error number itself is dropped.
    return platform::SendDatagram(socket, datagram.data(), datagram.size(), host) == 0 ? 0 : -1;
}

}  // namespace vantric::viewer

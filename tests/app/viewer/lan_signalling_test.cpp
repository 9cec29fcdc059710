// The viewer's LAN signalling against a "host" socket on loopback: the hello, its retries,
// answers from other addresses, and the signalling datagrams that follow.
#include "app/viewer/lan_signalling.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>

#include <future>
#include <string>
#include <thread>
#include <vector>

#include "base/utf16.h"
#include "common/peer/discovery_messages.h"
#include "platform/net/ipv4.h"
#include "tests/support/wait_until.h"

namespace vantric::viewer {
namespace {

using Bytes = std::vector<uint8_t>;

// A UDP socket bound on a loopback address with an ephemeral port.
struct Endpoint {
    // Binding port 0 lets the system choose a free port; BoundPort reads it back so `self` is an
    // address other endpoints can send to.
    explicit Endpoint(const char* address = "127.0.0.1") {
        platform::SocketResult result = platform::OpenUdpSocket(address, 0);
        EXPECT_EQ(result.error, 0);
        socket = std::move(result.socket);
        platform::MakeIpv4Address(address, platform::BoundPort(socket.fd()), self);
    }
    // The next datagram within timeoutMs, with its source; nullopt when none came.
    std::optional<Bytes> Receive(int timeoutMs, sockaddr_in* from = nullptr) {
        // poll returns 1 only when the socket is readable within the timeout; a timeout (0) or an
        // error (-1) gives nullopt without blocking in recvfrom.
        pollfd p{socket.fd(), POLLIN, 0};
        if (poll(&p, 1, timeoutMs) != 1) return std::nullopt;
        // 65536 bytes holds any UDP payload, so no datagram is cut; the buffer is then shrunk to
        // the received length.
        Bytes buffer(65536);
        sockaddr_in source{};
        socklen_t length = sizeof source;
        const ssize_t n =
            recvfrom(socket.fd(), buffer.data(), buffer.size(), 0, reinterpret_cast<sockaddr*>(&source), &length);
        if (n < 0) return std::nullopt;
        if (from) *from = source;
        buffer.resize(static_cast<size_t>(n));
        return buffer;
    }
    void SendTo(const sockaddr_in& to, const Bytes& datagram) {
        // A UDP send either takes the whole datagram or fails, so anything but the full size is a
        // test failure.
        ASSERT_EQ(
            sendto(socket.fd(), datagram.data(), datagram.size(), 0, reinterpret_cast<const sockaddr*>(&to), sizeof to),
            static_cast<ssize_t>(datagram.size()));
    }
    platform::SocketHandle socket;
    sockaddr_in self{};
};

constexpr uint8_t kHelloAck = static_cast<uint8_t>(DiscoveryMsg::HelloAck);
// With a 60 ms wait and 15 misses, an unanswered exchange ends after about 900 ms, keeping the
// failing cases short.
const HelloTiming kQuickTiming{.receiveTimeoutMs = 60, .maxMisses = 15};

TEST(LanSignallingTest, HelloCarriesTheClientIdAndAHostNameCutTo127Units) {
    const Bytes clientId{1, 2, 3, 4, 5, 6, 7, 8};
    const std::u16string longName(200, u'x');
    const Bytes hello = BuildViewerHello(clientId, longName);

    // 254 is the name's byte length: the 200-unit name is cut to 127 UTF-16 units of two bytes
    // each, written low byte first; the two version strings follow, each behind its one-byte
    // length.
    Bytes expected{0x12, 0x04, 1, 2, 3, 4, 5, 6, 7, 8, 254};
    for (int i = 0; i < 127; ++i) expected.insert(expected.end(), {'x', 0});
    for (const char* text : {"7.8.1", "win64"}) {
        expected.push_back(5);
        expected.insert(expected.end(), text, text + 5);
    }
    EXPECT_EQ(hello, expected);

    const Bytes shortHello = BuildViewerHello({}, u"pc");
    // The fixed part is 2 + 8 + 1 + 6 + 6 = 23 bytes, and "pc" adds 4.
    EXPECT_EQ(shortHello.size(), 23u + 4u);
    EXPECT_EQ(Bytes(shortHello.begin() + 2, shortHello.begin() + 10), Bytes(8, 0)) << "no client id: zeros";
}

TEST(LanSignallingTest, AHostThatNeverAnswersGets15HellosThenTheExchangeFails) {
    Endpoint host;
    Endpoint viewer;
    std::atomic<uint32_t> stop{0};
    const Bytes hello = BuildViewerHello({}, u"pc");
    // The exchange runs on this thread to its end, so every hello it sent is already queued at the
    // host; draining with a 100 ms wait then counts them all.
    EXPECT_EQ(ExchangeLanHello(viewer.socket.fd(), host.self, hello, kQuickTiming, stop), -2);
    int hellos = 0;
    while (std::optional<Bytes> datagram = host.Receive(100)) {
        EXPECT_EQ(*datagram, hello);
        ++hellos;
    }
    EXPECT_EQ(hellos, 15);
}

TEST(LanSignallingTest, AnswersDecideByTypeAndSourceAddress) {
    struct Case {
        const char* name;
        std::vector<std::pair<bool, Bytes>> answers;  // (from the host's address, datagram), one per hello
        int expected;
        int minHellos;
    };
    const Case cases[] = {
        {"acknowledged at once", {{true, {kHelloAck}}}, 0, 1},
        {"another answer: sent again after the pace, then acknowledged", {{true, {5, 1}}, {true, {kHelloAck}}}, 0, 2},
        {"an acknowledgement from another address does not count", {{false, {kHelloAck}}}, -2, 15},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Endpoint host;
        Endpoint stranger("127.0.0.2");
        Endpoint viewer;
        std::atomic<uint32_t> stop{0};
        const Bytes hello = BuildViewerHello({}, u"pc");
        // The exchange runs on another thread so this loop can play the host, answering the i-th
        // hello with the case's i-th answer from the chosen address.
        auto result = std::async(std::launch::async, [&] {
            return ExchangeLanHello(viewer.socket.fd(), host.self, hello, kQuickTiming, stop);
        });
        int hellos = 0;
        // A 500 ms wait outlasts the 60 ms receive timeout, so a hello resent after a miss is
        // still seen; the loop stops once the exchange has a result.
        for (size_t i = 0; std::optional<Bytes> datagram = host.Receive(500); ++i) {
            ++hellos;
            if (i < c.answers.size()) {
                const auto& [fromHost, answer] = c.answers[i];
                (fromHost ? host : stranger).SendTo(viewer.self, answer);
            }
            if (result.wait_for(std::chrono::milliseconds(0)) == std::future_status::ready) break;
        }
        EXPECT_EQ(result.get(), c.expected);
        EXPECT_GE(hellos, c.minHellos);
        // On success every hello was answered at once, so a resend caused by a timed-out wait
        // would show up as a hello above minHellos.
        if (c.expected == 0) {
            EXPECT_EQ(hellos, c.minHellos) << "no miss before the acknowledgement";
        }
    }
}

TEST(LanSignallingTest, AHostAnsweringEveryHelloWronglyGetsOneHelloPerMissThenTheExchangeFails) {
    // Each hello is answered at once with a byte other than the acknowledgement: every answer
    // is a miss, so the exchange ends after maxMisses hellos instead of sending without end.
    Endpoint host;
    Endpoint viewer;
    std::atomic<uint32_t> stop{0};
    const Bytes hello = BuildViewerHello({}, u"pc");
    // A 5-second wait keeps timeouts out of the test, so every miss comes from a wrong answer; a 1
    // ms pace resends quickly.
    const HelloTiming timing{.receiveTimeoutMs = 5000, .maxMisses = 15, .resendPaceMs = 1};
    auto result = std::async(std::launch::async,
                             [&] { return ExchangeLanHello(viewer.socket.fd(), host.self, hello, timing, stop); });
    int hellos = 0;
    // The 2 * maxMisses cap ends this loop even if the exchange never stops on wrong answers.
    while (result.wait_for(std::chrono::milliseconds(0)) != std::future_status::ready &&
           hellos <= 2 * timing.maxMisses) {
        if (!host.Receive(100)) continue;
        ++hellos;
        host.SendTo(viewer.self, Bytes{5, 1});
    }
    // Stopping here ends the exchange if the cap ended the loop first, so result.get() cannot
    // hang.
    stop = 1;
    EXPECT_EQ(result.get(), -2);
    while (host.Receive(100)) ++hellos;
    EXPECT_EQ(hellos, timing.maxMisses);
}

TEST(LanSignallingTest, SignalsFromTheHostAreHandedOnAndAShutdownEndsTheLoop) {
    Endpoint host;
    Endpoint stranger("127.0.0.2");
    Endpoint viewer;
    std::atomic<uint32_t> stop{0};
    std::vector<std::string> texts;  // the receiver's until it is joined
    std::atomic<size_t> received{0};
    // The receiver gets only the host's address, not its port, so any port on that address counts
    // as the host.
    std::thread receiver([&] {
        ReceiveLanSignals(
            viewer.socket.fd(), host.self.sin_addr.s_addr,
            [&](std::string_view text) {
                texts.emplace_back(text);
                ++received;
            },
            stop);
    });
    // Datagrams from another address, an empty one and a lone HelloAck byte are not handed on, so
    // only the three host signals reach `texts`.
    stranger.SendTo(viewer.self, BuildSignal("{\"from\":\"stranger\"}"));
    host.SendTo(viewer.self, Bytes{});
    host.SendTo(viewer.self, Bytes{kHelloAck});
    const std::string big(3000, 'c');  // longer than the old 1024-byte buffer
    host.SendTo(viewer.self, BuildSignal(big));
    host.SendTo(viewer.self, BuildSignal("{\"sdp\":1}"));
    // Sent from another port of the host's address: still the host.
    Endpoint hostSendSocket;
    hostSendSocket.SendTo(viewer.self, BuildSignal("{\"ice\":2}"));
    // Only the atomic count is read while the receiver runs; `texts` is read after the join.
    EXPECT_TRUE(vantric::test::WaitUntil([&] { return received.load() >= 3; }));

    // Shutting the socket down makes the blocked receive return, which ends the loop without
    // waiting for another datagram.
    viewer.socket.Shutdown();
    receiver.join();
    EXPECT_EQ(texts, (std::vector<std::string>{big, "{\"sdp\":1}", "{\"ice\":2}"}));
    // The loop marks its end by setting the stop flag to 1.
    EXPECT_EQ(stop.load(), 1u);
}

TEST(LanSignallingTest, SignalsGoToTheHostWithTheirTypeByte) {
    Endpoint host;
    Endpoint viewer;
    ASSERT_EQ(SendLanSignal(viewer.socket.fd(), host.self, "{\"a\":1}"), 0);
    // BuildSignal adds the signal's type byte in front of the text.
    EXPECT_EQ(host.Receive(1000), BuildSignal("{\"a\":1}"));
}

}  // namespace
}  // namespace vantric::viewer

// The platform's stream calls over real local socket pairs, its IPv4 address helpers and the
// resolver on numeric addresses (no name lookup leaves the machine).
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <optional>
#include <string>
#include <thread>

#include "platform/net/ipv4.h"
#include "platform/net/ipv4_resolve.h"
#include "platform/net/local_pair.h"

namespace vantric::platform {
namespace {

// `SendSome` and `ReceiveSome` report success as 0 and return byte counts through their last
// argument. Reaching the end of the stream is also a success, with a count of 0 rather than an
// error.
TEST(NetStreamCalls, ReceiveSomeTakesWhatArrivedThenReadsTheEndAsNothing) {
    SocketHandle phone;
    SocketHandle service;
    ASSERT_EQ(OpenStreamPair(phone, service), 0);
    size_t sent = 0;
    ASSERT_EQ(SendSome(phone.fd(), "hello", 5, sent), 0);
    EXPECT_EQ(sent, 5u);
    phone.ShutdownSending();

    char buffer[16] = {};
    // Starting from 99 shows that `ReceiveSome` writes the count itself instead of leaving it
    // untouched.
    size_t received = 99;
    ASSERT_EQ(ReceiveSome(service.fd(), buffer, sizeof buffer, received), 0);
    EXPECT_EQ(std::string(buffer, received), "hello");
    // The sending side was shut: the end of the stream, while answers can still go back.
    EXPECT_EQ(ReceiveSome(service.fd(), buffer, sizeof buffer, received), 0);
    EXPECT_EQ(received, 0u);
    ASSERT_EQ(SendSome(service.fd(), "ok", 2, sent), 0);
    ASSERT_EQ(ReceiveSome(phone.fd(), buffer, sizeof buffer, received), 0);
    EXPECT_EQ(std::string(buffer, received), "ok");
}

// The shutdown is not timed against the reader. Whether the reader is already blocked or has not
// yet called, the test expects the same outcome: a successful receive of 0 bytes.
TEST(NetStreamCalls, ShutdownSocketWakesABlockedReceiveWithoutClosingIt) {
    SocketHandle phone;
    SocketHandle service;
    ASSERT_EQ(OpenStreamPair(phone, service), 0);
    int error = -1;
    size_t received = 99;
    std::thread reader([&] {
        char buffer[16];
        error = ReceiveSome(service.fd(), buffer, sizeof buffer, received);
    });
    ShutdownSocket(service.fd());
    reader.join();
    EXPECT_EQ(error, 0);
    EXPECT_EQ(received, 0u);
    // Shutting down does not release the descriptor. The handle still owns it and closes it later.
    EXPECT_TRUE(service.valid());
    // The test passes only if a -1 descriptor returns without failing.
    ShutdownSocket(-1);  // no descriptor: nothing to do
}

// The default action of SIGPIPE ends the process, so reaching these checks shows that the failure
// came back only as the EPIPE code.
TEST(NetStreamCalls, SendSomeToAClosedPeerFailsWithoutASignal) {
    SocketHandle phone;
    SocketHandle service;
    ASSERT_EQ(OpenStreamPair(phone, service), 0);
    service.Close();
    size_t sent = 99;
    EXPECT_EQ(SendSome(phone.fd(), "x", 1, sent), EPIPE);
    EXPECT_EQ(sent, 0u);
}

// The 16-byte buffer could hold both sends at once. Getting "abc" and then "de" shows that the
// pair keeps each message's boundary.
TEST(NetStreamCalls, ARecordPairKeepsEachRecordWhole) {
    SocketHandle writer;
    SocketHandle reader;
    ASSERT_EQ(OpenRecordPair(writer, reader), 0);
    ASSERT_EQ(SendAll(writer.fd(), "abc", 3), 0);
    ASSERT_EQ(SendAll(writer.fd(), "de", 2), 0);
    char buffer[16];
    size_t received = 0;
    ASSERT_EQ(ReceiveSome(reader.fd(), buffer, sizeof buffer, received), 0);
    EXPECT_EQ(std::string(buffer, received), "abc");
    ASSERT_EQ(ReceiveSome(reader.fd(), buffer, sizeof buffer, received), 0);
    EXPECT_EQ(std::string(buffer, received), "de");
}

TEST(NetStreamCalls, AddressHelpersAgreeWithTheDottedForm) {
    const uint32_t loopback = Ipv4Loopback();
    EXPECT_EQ(Ipv4Text(loopback), "127.0.0.1");
    // `Ipv4Loopback` gives the address in network order. Converting 0x7F000001 to network order
    // must match it, and converting back must restore it.
    EXPECT_EQ(loopback, Ipv4ToNetworkOrder(0x7F000001));
    EXPECT_EQ(Ipv4ToHostOrder(loopback), 0x7F000001u);

    Ipv4Address parsed{};
    ASSERT_TRUE(MakeIpv4Address("127.0.0.1", 28457, parsed));
    const Ipv4Address made = Ipv4SocketAddress(loopback, 28457);
    // `memcmp` compares every byte, padding included. Both builders must therefore fill the struct
    // identically, not just agree on address and port.
    EXPECT_EQ(std::memcmp(&made, &parsed, sizeof made), 0);
    EXPECT_TRUE(IsIpv4(made));
    EXPECT_FALSE(IsIpv4(Ipv4Address{}));
}

TEST(NetStreamCalls, ResolvesNumericAddressesAndNamesWhatItCannot) {
    struct Case {
        const char* host;
        const char* port;
        bool resolves;
    };
    const Case cases[] = {
        {"127.0.0.1", "28457", true},
        {"10.1.2.3", "0", true},
        {"127.0.0.1", "no-such-service-here", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.host) + ":" + c.port);
        std::string error;
        const std::optional<Ipv4Address> address = ResolveUdpIpv4(c.host, c.port, error);
        ASSERT_EQ(address.has_value(), c.resolves);
        if (c.resolves) {
            Ipv4Address expected{};
            // `std::stoi` is reached only for cases that resolve, all of which have numeric ports.
            // The service name would make it throw.
            ASSERT_TRUE(MakeIpv4Address(c.host, static_cast<uint16_t>(std::stoi(c.port)), expected));
            EXPECT_EQ(std::memcmp(&*address, &expected, sizeof expected), 0);
            EXPECT_TRUE(error.empty());
        } else {
            EXPECT_FALSE(error.empty());
        }
    }
}

}  // namespace
}  // namespace vantric::platform

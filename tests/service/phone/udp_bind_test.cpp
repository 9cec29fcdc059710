// The phone UDP transport answers from the configured bind address, not from whichever
// address the route picks.
#include <gtest/gtest.h>
#include <sys/socket.h>

#include "platform/net/ipv4.h"
#include "service/core/phone/wifi_network_udp.h"
#include "tests/support/loopback_ports.h"
#include "tests/support/phone/phone_link_fixture.h"

namespace vantric::test {
namespace {

TEST(UdpBindTest, AnswersLeaveFromTheBindAddress) {
    for (const char* bind : {"127.0.0.5", "127.0.0.1"}) {
        SCOPED_TRACE(bind);
        int error = 0;
        auto udp = service::CWifiNetwork_UDP::Open(bind, FreePort(), error);
        ASSERT_TRUE(udp) << error;
        auto phone = platform::OpenUdpSocket("127.0.0.2", 0);
        ASSERT_EQ(phone.error, 0);
        platform::Ipv4Address to;
        // BoundPort reads back the port the kernel chose for port 0.
        ASSERT_TRUE(platform::MakeIpv4Address("127.0.0.2", platform::BoundPort(phone.socket.fd()), to));
        const uint8_t byte = 0x7F;
        ASSERT_EQ(udp->SendTo(to, &byte, 1), 1);

        // With the two-second timeout, a lost datagram makes recvfrom fail instead of blocking the
        // test.
        platform::SetReceiveTimeout(phone.socket.fd(), 2000);
        uint8_t got = 0;
        platform::Ipv4Address from{};
        socklen_t size = sizeof from;
        ASSERT_EQ(::recvfrom(phone.socket.fd(), &got, 1, 0, reinterpret_cast<sockaddr*>(&from), &size), 1);
        EXPECT_EQ(platform::Ipv4Text(from.sin_addr.s_addr), bind);
    }
}

}  // namespace
}  // namespace vantric::test

// SessionReady and the SendFile acknowledgement go to the phone that asked, not to the one
// that pinged last, and a session that did not open, or a session or file asked for by an
// address that has not said hello, is answered as a failure.
#include <gtest/gtest.h>

#include "tests/support/phone/phone_link_fixture.h"

namespace vantric::test {
namespace {

struct AnswerCase {
    const char* name;
    Bytes request;
    bool sessionsStart;
    bool sessionPortBusy;
    uint8_t answer;
    bool saysHello = true;
};

TEST(AnswerAddressTest, AnswerGoesToTheRequestingPhone) {
    const AnswerCase cases[] = {
        {"send file", {0x27}, false, false, 0x7F},
        {"file session", {0x0C, 0x03}, true, false, 0x04},
        {"presentation session", {0x17, 0x03, 0, 0, 0x05, 0, 0, 0, 0, 0}, true, false, 0x04},
        {"session refused", {0x0C, 0x03}, false, false, 0x00},
        {"session port in use", {0x0C, 0x03}, true, true, 0x00},
        {"file session for a stranger", {0x0C, 0x03}, true, false, 0x00, false},
        {"presentation session for a stranger", {0x17, 0x03, 0, 0, 0x05, 0, 0, 0, 0, 0}, true, false, 0x00, false},
        {"send file for a stranger", {0x27}, false, false, 0x00, false},
    };
    for (const AnswerCase& c : cases) {
        SCOPED_TRACE(c.name);
        LinkFixture f;
        f.sinks.startsTcpSessions.store(c.sessionsStart);
        platform::SocketHandle squatter;
        if (c.sessionPortBusy) {
            auto listener = platform::OpenTcpListener("127.0.0.1", f.ports.session, 1);
            ASSERT_EQ(listener.error, 0);
            squatter = std::move(listener.socket);
        }
        f.link().SetPhoneTrafficEnabled(true);
        LoopbackPhone pinger("127.0.0.2", f.ports.phone);
        LoopbackPhone asker("127.0.0.3", f.ports.phone);
        pinger.SendTo("127.0.0.1", f.ports.phone, {0x01});
        ASSERT_EQ(pinger.Receive(), Bytes{0x7F});

        // Sessions are opened only for a phone that said hello.
        if (c.saysHello) {
            asker.SendTo("127.0.0.1", f.ports.phone, PhoneHello());
            ASSERT_EQ(asker.Receive(), Bytes{0x06});
        }
        asker.SendTo("127.0.0.1", f.ports.phone, c.request);
        EXPECT_EQ(asker.Receive(), Bytes{c.answer});
        EXPECT_FALSE(pinger.Receive(std::chrono::milliseconds(300)));
        if (!c.saysHello) {
            EXPECT_TRUE(f.sinks.Calls("tcp-session").empty());
            // Nothing listens for the stranger's file either.
            EXPECT_FALSE(ConnectFrom("127.0.0.3", f.ports.session).valid());
        }
    }
}

}  // namespace
}  // namespace vantric::test

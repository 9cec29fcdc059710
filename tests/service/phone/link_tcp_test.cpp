// The phone link over TCP on loopback: framed messages, answers on the sender's own
// connection, the connection limit and bad frames.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "platform/net/ipv4.h"
#include "service/core/phone/wifi_network_tcp.h"
#include "tests/support/phone/phone_link_fixture.h"
#include "tests/support/thread_state.h"
#include "tests/support/wait_until.h"

namespace vantric::test {
namespace {

void SendBytes(int fd, const Bytes& b) { ASSERT_EQ(platform::SendAll(fd, b.data(), b.size()), 0); }

TEST(PhoneLinkTcpTest, AnswersGoBackOnTheSendersConnection) {
    LinkFixture f;
    f.link().SetPhoneTrafficEnabled(true);
    auto a = ConnectFrom("127.0.0.2", f.ports.phone);
    auto b = ConnectFrom("127.0.0.2", f.ports.phone);
    ASSERT_TRUE(a.valid() && b.valid());
    SendBytes(b.fd(), Frame({0x08}));
    EXPECT_EQ(ReadBytes(b.fd(), 1), Bytes{0x01});
    SendBytes(a.fd(), Frame({0x00}));
    EXPECT_EQ(ReadBytes(a.fd(), 1), Bytes{0x7F});
    EXPECT_TRUE(ReadBytes(b.fd(), 1, 200).empty());
}

TEST(PhoneLinkTcpTest, SplitHeaderAndTwoFramesInOneSendAreBothTaken) {
    LinkFixture f;
    f.link().SetPhoneTrafficEnabled(true);
    auto c = ConnectFrom("127.0.0.2", f.ports.phone);
    SendBytes(c.fd(), {0, 0});
    SendBytes(c.fd(), {0, 1, 0x00});
    EXPECT_EQ(ReadBytes(c.fd(), 1), Bytes{0x7F});
    Bytes two = Frame({0x00});
    const Bytes second = Frame({0x01});
    two.insert(two.end(), second.begin(), second.end());
    SendBytes(c.fd(), two);
    EXPECT_EQ(ReadBytes(c.fd(), 2), (Bytes{0x7F, 0x7F}));
}

// A phone that leaves the network without closing its connection is noticed by the
// connection itself: every accepted phone connection probes a silent peer and gives up
// within a minute, also with answers left unacknowledged.
TEST(PhoneLinkTcpTest, AcceptedConnectionsEndWithinAMinuteOnceTheirPhoneIsGone) {
    int error = 0;
    auto transport = service::CWifiNetwork_TCP::Open("127.0.0.1", 0, 1, error);
    ASSERT_TRUE(transport);
    auto phone = ConnectFrom("127.0.0.2", transport->port());
    ASSERT_TRUE(phone.valid());
    platform::Ipv4Address peer{};
    const platform::SocketResult accepted = transport->AcceptRaw(&peer);
    ASSERT_EQ(accepted.error, 0);
    const auto option = [&](int level, int name) {
        int value = -1;
        socklen_t size = sizeof value;
        EXPECT_EQ(getsockopt(accepted.socket.fd(), level, name, &value, &size), 0);
        return value;
    };
    EXPECT_EQ(option(SOL_SOCKET, SO_KEEPALIVE), 1);
    const int idle = option(IPPROTO_TCP, TCP_KEEPIDLE);
    const int interval = option(IPPROTO_TCP, TCP_KEEPINTVL);
    const int probes = option(IPPROTO_TCP, TCP_KEEPCNT);
    EXPECT_GT(probes, 0);
    EXPECT_LE(idle + interval * probes, 60);
    const int userTimeoutMs = option(IPPROTO_TCP, TCP_USER_TIMEOUT);
    EXPECT_GT(userTimeoutMs, 0);
    EXPECT_LE(userTimeoutMs, 60000);
}

// Close may run while the session's accept takes a connection: whichever comes first, the
// connection ends, for nobody else would end it while its phone stays silent.
TEST(PhoneLinkTcpTest, AConnectionAcceptedWhileTheTransportClosesIsEnded) {
    for (int round = 0; round < 400; ++round) {
        SCOPED_TRACE(round);
        int error = 0;
        auto transport = service::CWifiNetwork_TCP::Open("127.0.0.1", 0, 1, error);
        ASSERT_TRUE(transport);
        auto phone = ConnectFrom("127.0.0.2", transport->port());
        ASSERT_TRUE(phone.valid());
        std::thread accepting([&] { transport->AcceptFrom(0, 5000); });
        // Rounds close at different points of the accept.
        const auto until = std::chrono::steady_clock::now() + std::chrono::microseconds(round % 80);
        while (std::chrono::steady_clock::now() < until) {
        }
        transport->Close();
        accepting.join();
        ASSERT_TRUE(ClosedWithin(phone.fd(), 5000));
    }
}

struct BadFrameCase {
    const char* name;
    Bytes bytes;
    bool closes;
};

class BadFrameTest : public ::testing::TestWithParam<BadFrameCase> {};

TEST_P(BadFrameTest, OversizeAndEmptyFramesCloseTheConnection) {
    LinkFixture f;
    f.link().SetPhoneTrafficEnabled(true);
    auto c = ConnectFrom("127.0.0.2", f.ports.phone);
    SendBytes(c.fd(), GetParam().bytes);
    if (GetParam().closes) {
        EXPECT_TRUE(ClosedWithin(c.fd(), 1000));
    } else {
        SendBytes(c.fd(), Frame({0x00}));
        EXPECT_EQ(ReadBytes(c.fd(), 1), Bytes{0x7F});
    }
    // The listener goes on either way.
    auto next = ConnectFrom("127.0.0.2", f.ports.phone);
    SendBytes(next.fd(), Frame({0x00}));
    EXPECT_EQ(ReadBytes(next.fd(), 1), Bytes{0x7F});
}

INSTANTIATE_TEST_SUITE_P(Frames, BadFrameTest,
                         ::testing::Values(BadFrameCase{"over", {0, 0, 4, 1, 0}, true},
                                           BadFrameCase{"huge", {0xFF, 0xFF, 0xFF, 0xFF}, true},
                                           BadFrameCase{"empty", {0, 0, 0, 0}, true},
                                           BadFrameCase{"message", {0, 0, 0, 1, 0x01}, false}),
                         [](const auto& info) { return std::string(info.param.name); });

// Phone i of several on loopback, each at an address of its own.
std::string PhoneAddress(int i) { return "127.0.1." + std::to_string(10 + i); }

TEST(PhoneLinkTcpTest, SixthConnectionPushesOutTheFirst) {
    LinkFixture f;
    f.link().SetPhoneTrafficEnabled(true);
    std::vector<platform::SocketHandle> phones;
    for (int i = 0; i < 6; ++i) {
        phones.push_back(ConnectFrom(PhoneAddress(i), f.ports.phone));
        // Each connection is in use before the next one comes.
        SendBytes(phones.back().fd(), Frame({0x00}));
        ASSERT_EQ(ReadBytes(phones.back().fd(), 1), Bytes{0x7F}) << i;
    }
    EXPECT_TRUE(ClosedWithin(phones[0].fd(), 1000));
    for (int i = 1; i < 6; ++i) {
        SendBytes(phones[i].fd(), Frame({0x00}));
        EXPECT_EQ(ReadBytes(phones[i].fd(), 1), Bytes{0x7F}) << i;
    }
}

struct IdleFloodCase {
    const char* name;
    int busyBefore;  // connections that send one frame before the phone's
    int idleAfter;   // connections that only connect, after the phone's frame
};

// Four connections that keep sending empty frames and one more that only connects: the empty
// frames end their own connections, and the live phone keeps its link.
TEST(PhoneLinkTcpTest, EmptyFramesGiveAConnectionNoStanding) {
    LinkFixture f;
    f.link().SetPhoneTrafficEnabled(true);
    auto phone = ConnectFrom("127.0.0.2", f.ports.phone);
    SendBytes(phone.fd(), Frame({0x00}));
    ASSERT_EQ(ReadBytes(phone.fd(), 1), Bytes{0x7F});
    std::vector<platform::SocketHandle> empties;
    for (int i = 0; i < 4; ++i) {
        empties.push_back(ConnectFrom("127.0.0.3", f.ports.phone));
        SendBytes(empties.back().fd(), {0, 0, 0, 0});
        EXPECT_TRUE(ClosedWithin(empties.back().fd(), 2000)) << i;
    }
    auto late = ConnectFrom("127.0.0.4", f.ports.phone);
    ASSERT_TRUE(late.valid());
    for (int beat = 0; beat < 5; ++beat) {
        SendBytes(phone.fd(), Frame({0x00}));
        EXPECT_EQ(ReadBytes(phone.fd(), 1, 2000), Bytes{0x7F}) << beat;
    }
}

// A sixth connection that only connects waits; it pushes out nobody until it speaks.
TEST(PhoneLinkTcpTest, ASilentSixthConnectionPushesOutNoPhoneInUse) {
    LinkFixture f;
    f.link().SetPhoneTrafficEnabled(true);
    std::vector<platform::SocketHandle> phones;
    for (int i = 0; i < 5; ++i) {
        phones.push_back(ConnectFrom(PhoneAddress(i), f.ports.phone));
        SendBytes(phones.back().fd(), Frame({0x00}));
        ASSERT_EQ(ReadBytes(phones.back().fd(), 1), Bytes{0x7F}) << i;
    }
    auto silent = ConnectFrom("127.0.0.3", f.ports.phone);
    ASSERT_TRUE(silent.valid());
    // A seventh that only connects pushes out the silent sixth, never a phone in use.
    auto seventh = ConnectFrom("127.0.0.3", f.ports.phone);
    EXPECT_TRUE(ClosedWithin(silent.fd(), 3000));
    for (int i = 0; i < 5; ++i) {
        SendBytes(phones[i].fd(), Frame({0x00}));
        EXPECT_EQ(ReadBytes(phones[i].fd(), 1), Bytes{0x7F}) << i;
    }
}

// Connections that only connect never push out a phone in use, however many come.
TEST(PhoneLinkTcpTest, IdleConnectionsArePushedOutBeforeALivePhone) {
    const IdleFloodCase cases[] = {
        {"five", 0, 5},
        {"a flood", 0, 20},
        {"after four that sent earlier", 4, 8},
    };
    for (const IdleFloodCase& c : cases) {
        SCOPED_TRACE(c.name);
        LinkFixture f;
        f.link().SetPhoneTrafficEnabled(true);
        std::vector<platform::SocketHandle> others;
        for (int i = 0; i < c.busyBefore; ++i) {
            others.push_back(ConnectFrom(PhoneAddress(i), f.ports.phone));
            SendBytes(others.back().fd(), Frame({0x00}));
            ASSERT_EQ(ReadBytes(others.back().fd(), 1), Bytes{0x7F});
        }
        auto phone = ConnectFrom("127.0.0.2", f.ports.phone);
        SendBytes(phone.fd(), Frame({0x00}));
        ASSERT_EQ(ReadBytes(phone.fd(), 1), Bytes{0x7F});
        for (int i = 0; i < c.idleAfter; ++i) {
            others.push_back(ConnectFrom("127.0.0.3", f.ports.phone));
            ASSERT_TRUE(others.back().valid());
        }
        // The listener has taken in the last one once the first idle connection is gone.
        EXPECT_TRUE(ClosedWithin(others[c.busyBefore].fd(), 3000));
        SendBytes(phone.fd(), Frame({0x00}));
        EXPECT_EQ(ReadBytes(phone.fd(), 1, 2000), Bytes{0x7F});
        // Those that sent a message keep their links too.
        for (int i = 0; i < c.busyBefore; ++i) {
            SendBytes(others[i].fd(), Frame({0x00}));
            EXPECT_EQ(ReadBytes(others[i].fd(), 1, 2000), Bytes{0x7F}) << i;
        }
    }
}

// A stranger's busy connections, all from one address, never push a phone that said hello
// off the phone port: an address keeps two connections (its newest replace its own oldest),
// and a phone's connection makes way only for another phone's. Rows: what the stranger sends
// on each of six connections, and whether the phone speaks once or between every two of them.
TEST(PhoneLinkTcpTest, AStrangersBusyConnectionsNeverPushOutAPhone) {
    const struct {
        const char* frame;
        Bytes body;
        Bytes answer;  // none: the frame ends its connection
    } frames[] = {
        {"empty frames", {}, {}},
        {"heartbeats", {0x00}, {0x7F}},
        {"hellos", PhoneHello(), {0x06}},
    };
    for (const auto& frame : frames) {
        for (const bool steady : {false, true}) {
            SCOPED_TRACE(std::string(frame.frame) + (steady ? ", a steady phone" : ", a phone that spoke once"));
            LinkFixture f;
            f.link().SetPhoneTrafficEnabled(true);
            auto phone = ConnectFrom("127.0.0.2", f.ports.phone);
            SendBytes(phone.fd(), Frame(PhoneHello()));
            ASSERT_EQ(ReadBytes(phone.fd(), 1), Bytes{0x06});
            SendBytes(phone.fd(), Frame({0x00}));
            ASSERT_EQ(ReadBytes(phone.fd(), 1), Bytes{0x7F});
            std::vector<platform::SocketHandle> stranger;
            for (int i = 0; i < 6; ++i) {
                stranger.push_back(ConnectFrom("127.0.0.3", f.ports.phone));
                SendBytes(stranger.back().fd(), Frame(frame.body));
                if (frame.answer.empty()) {
                    EXPECT_TRUE(ClosedWithin(stranger.back().fd(), 2000)) << i;
                } else {
                    EXPECT_EQ(ReadBytes(stranger.back().fd(), 1), frame.answer) << i;
                }
                if (steady) {
                    SendBytes(phone.fd(), Frame({0x00}));
                    ASSERT_EQ(ReadBytes(phone.fd(), 1, 2000), Bytes{0x7F}) << i;
                }
            }
            SendBytes(phone.fd(), Frame({0x00}));
            EXPECT_EQ(ReadBytes(phone.fd(), 1, 2000), Bytes{0x7F});
            // The stranger's four oldest made way for its own newer ones.
            for (int i = 0; i < 4; ++i) EXPECT_TRUE(ClosedWithin(stranger[i].fd(), 2000)) << i;
        }
    }
}

// Accepts that fail for want of descriptors pause the listener; they do not end it.
TEST(PhoneLinkTcpTest, RunningOutOfDescriptorsDoesNotEndTheListener) {
#if defined(__SANITIZE_ADDRESS__)
    // The undefined-behaviour checks of that build probe memory through a pipe and read their
    // suppressions from a file: with no descriptor left they report sound objects as broken.
    GTEST_SKIP() << "the sanitizer's own checks need descriptors this test takes away";
#endif
    LinkFixture f;
    f.link().SetPhoneTrafficEnabled(true);
    rlimit saved{};
    ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &saved), 0);
    const int probe = dup(STDERR_FILENO);
    ASSERT_GE(probe, 0);
    close(probe);
    // What the accepting thread sleeps in, read through a descriptor opened while there are some.
    // The thread names itself once it runs.
    std::string acceptor;
    ASSERT_TRUE(WaitUntil([&] { return !(acceptor = ProcFolderOfThreadNamed(getpid(), "phone accept")).empty(); }));
    const int acceptorSyscall = open((acceptor + "/syscall").c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(acceptorSyscall, 0);
    const auto acceptorPauses = [&] {
        char text[32] = {};
        return pread(acceptorSyscall, text, sizeof text - 1, 0) > 0 && std::atol(text) == SYS_clock_nanosleep;
    };
    rlimit low = saved;
    low.rlim_cur = static_cast<rlim_t>(probe + 32);
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &low), 0);
    std::vector<int> fillers;
    for (int fd; (fd = dup(STDERR_FILENO)) >= 0;) fillers.push_back(fd);
    ASSERT_GE(fillers.size(), 1u);
    // The last descriptor goes to the phone: the listener has none for the connection and
    // pauses before it tries again.
    close(fillers.back());
    fillers.pop_back();
    auto phone = ConnectFrom("127.0.0.2", f.ports.phone);
    const bool paused = phone.valid() && WaitUntil(acceptorPauses);
    for (int fd : fillers) close(fd);
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &saved), 0);
    close(acceptorSyscall);
    ASSERT_TRUE(phone.valid());
    ASSERT_TRUE(paused) << "the accept did not fail";
    SendBytes(phone.fd(), Frame({0x00}));
    EXPECT_EQ(ReadBytes(phone.fd(), 1, 3000), Bytes{0x7F});
}

TEST(PhoneLinkTcpTest, DisconnectEndsOnlyTheSendersConnection) {
    LinkFixture f;
    f.link().SetPhoneTrafficEnabled(true);
    auto a = ConnectFrom("127.0.0.2", f.ports.phone);
    auto b = ConnectFrom("127.0.0.2", f.ports.phone);
    SendBytes(a.fd(), Frame({0x0B}));
    EXPECT_TRUE(ClosedWithin(a.fd(), 1000));
    SendBytes(b.fd(), Frame({0x00}));
    EXPECT_EQ(ReadBytes(b.fd(), 1), Bytes{0x7F});
}

TEST(PhoneLinkTcpTest, BusyPortIsReported) {
    LinkFixture f;
    service::PhoneLinkContext context;
    context.ports = f.ports;
    context.bindAddress = "127.0.0.1";
    service::PhoneLink second(std::move(context));
    EXPECT_FALSE(second.CreateTcpTransport());
    EXPECT_FALSE(second.CreateUdpTransport());
}

}  // namespace
}  // namespace vantric::test

// The phone link over UDP on loopback: the service on 127.0.0.1, the phone on 127.0.0.2 on
// the same port (answers go to the phone port of the sender's address).
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "base/utf16.h"
#include "common/peer/discovery_messages.h"
#include "service/core/phone/lan_peers.h"
#include "service/core/phone/wifi_network_udp.h"
#include "tests/support/phone/phone_link_fixture.h"
#include "tests/support/wait_until.h"

namespace vantric::test {
namespace {

class PhoneLinkUdpTest : public ::testing::Test {
protected:
    LinkFixture f;
    LoopbackPhone phone{"127.0.0.2", f.ports.phone};

    void Send(const Bytes& d) { phone.SendTo("127.0.0.1", f.ports.phone, d); }
};

TEST_F(PhoneLinkUdpTest, HeartbeatIsAnsweredOnlyWhileTrafficIsOn) {
    Send({0x00});
    EXPECT_FALSE(phone.Receive(std::chrono::milliseconds(300)));
    f.link().SetPhoneTrafficEnabled(true);
    Send({0x00});
    EXPECT_EQ(phone.Receive(), Bytes{0x7F});
    Send({0x08});
    EXPECT_EQ(phone.Receive(), Bytes{0x01});
}

TEST_F(PhoneLinkUdpTest, MarkedDatagramIsAcknowledgedToItsSourceEvenWithTrafficOff) {
    LoopbackPhone other("127.0.0.3", 0);
    other.SendTo("127.0.0.1", f.ports.phone, {0x7F, 0x03, 1, 2, 3, 4, 5, 6, 7, 8});
    EXPECT_EQ(other.Receive(), Bytes{0x7F});
    EXPECT_FALSE(f.sinks.WaitFor("keyboard"));
}

TEST_F(PhoneLinkUdpTest, EmptyDatagramNeverEndsTheListener) {
    f.link().SetPhoneTrafficEnabled(true);
    Send({});
    Send({0x7F});  // the marker alone: acknowledged, then an empty message the dispatcher skips
    EXPECT_EQ(phone.Receive(), Bytes{0x7F});
    // Taken after the empty ones from the same socket.
    Send({0x00});
    EXPECT_EQ(phone.Receive(), Bytes{0x7F});
}

TEST_F(PhoneLinkUdpTest, KeyboardReportReachesTheInputSink) {
    f.link().SetPhoneTrafficEnabled(true);
    Send({0x03, 0x02, 0x00, 0x04, 0, 0, 0, 0, 0});
    const auto call = f.sinks.WaitFor("keyboard");
    ASSERT_TRUE(call);
    EXPECT_EQ(call->data, (Bytes{0x02, 0x00, 0x04, 0, 0, 0, 0, 0}));
}

// Datagrams the kernel dropped on the service's receive socket (its drops column).
uint64_t KernelDrops(uint16_t port) {
    std::ifstream table("/proc/net/udp");
    std::string line;
    std::getline(table, line);
    char wanted[16];
    std::snprintf(wanted, sizeof wanted, ":%04X", port);
    while (std::getline(table, line)) {
        std::istringstream fields(line);
        std::string slot, local, last;
        fields >> slot >> local;
        if (local != "0100007F" + std::string(wanted)) continue;
        for (std::string field; fields >> field;) last = field;
        return std::stoull(last);
    }
    return 0;
}

// A burst of input: every datagram the kernel took reaches the sink, in order; the ring
// never drops one because the dispatcher fell behind.
TEST_F(PhoneLinkUdpTest, InputBurstLosesNothingInTheRing) {
    f.link().SetPhoneTrafficEnabled(true);
    constexpr uint32_t kBurst = 3000;
    for (uint32_t i = 0; i < kBurst; ++i) {
        Send({0x03, static_cast<uint8_t>(i), static_cast<uint8_t>(i >> 8), 0, 0, 0, 0, 0, 0});
    }
    const uint64_t drops = KernelDrops(f.ports.phone);
    WaitUntil([&] { return f.sinks.Calls("keyboard").size() + drops >= kBurst; }, std::chrono::seconds(30));
    const auto calls = f.sinks.Calls("keyboard");
    EXPECT_EQ(calls.size() + drops, kBurst);
    for (size_t i = 1; i < calls.size(); ++i) {
        const uint32_t previous = calls[i - 1].data[0] | calls[i - 1].data[1] << 8;
        ASSERT_LT(previous, static_cast<uint32_t>(calls[i].data[0] | calls[i].data[1] << 8)) << i;
    }
}

// Datagrams one at a time, each sent once the one before was handled: every one reaches the
// sink, whether the dispatcher was still looking for more or had gone to sleep.
TEST_F(PhoneLinkUdpTest, EachDatagramOfAnExchangeReachesTheSink) {
    f.link().SetPhoneTrafficEnabled(true);
    constexpr uint8_t kExchanges = 200;
    for (uint8_t i = 0; i < kExchanges; ++i) {
        Send({0x03, i, 0, 0, 0, 0, 0, 0, 0});
        const auto call = f.sinks.WaitFor("keyboard", i);
        ASSERT_TRUE(call) << "datagram " << int{i};
        ASSERT_EQ(call->data[0], i);
        // Every fourth exchange pauses, so that the dispatcher sleeps before the next one.
        if (i % 4 == 3) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

TEST_F(PhoneLinkUdpTest, GamepadStateBecomesAVJoyReport) {
    f.link().SetPhoneTrafficEnabled(true);
    Send({0x05, 0x03, 0x34, 0x12, 255, 0, 0x01, 0x00, 0xFF, 0xFF, 0x00, 0x80, 0xFF, 0x7F});
    const auto call = f.sinks.WaitFor("vjoy");
    ASSERT_TRUE(call);
    // device 0, 0, hat 3, buttons 0x1234, X Y Rx Ry, Z = 32763 (t 255), Rz = -32762 (t 0), slider, dial.
    EXPECT_EQ(call->data, (Bytes{0,    0,    3,    0x34, 0x12, 0,    0,    0x01, 0x00, 0xFF, 0xFF, 0x00,
                                 0x80, 0xFF, 0x7F, 0xFB, 0x7F, 0x06, 0x80, 0,    0,    0,    0}));
}

TEST_F(PhoneLinkUdpTest, TextInThreeChunksIsTypedOnceAfterTheThird) {
    f.link().SetPhoneTrafficEnabled(true);
    Bytes text(2500, 0);
    for (size_t i = 0; i < text.size(); i += 2) {
        text[i] = static_cast<uint8_t>('a' + (i / 2) % 26);
        text[i + 1] = 0;
    }
    size_t offset = 0;
    for (size_t size : {1017u, 1017u, 466u}) {
        Bytes chunk{0x20, 0x00, 0x00, 0x09, 0xC6, 0, 0};  // total field 2502
        chunk.insert(chunk.end(), text.begin() + offset, text.begin() + offset + size);
        offset += size;
        Send(chunk);
        if (offset < text.size()) {
            EXPECT_TRUE(f.sinks.Calls("text").empty());
        }
    }
    const auto call = f.sinks.WaitFor("text");
    ASSERT_TRUE(call);
    EXPECT_EQ(call->data, text);
    EXPECT_EQ(f.sinks.Calls("text").size(), 1u);
}

struct HostInfoCase {
    VisibilityMode visibility;
    bool idInAllowList;
    bool answered;
};

class HostInfoTest : public PhoneLinkUdpTest, public ::testing::WithParamInterface<HostInfoCase> {};

TEST_P(HostInfoTest, AnswersByVisibility) {
    f.link().SetPhoneTrafficEnabled(true);
    const uint64_t id = 0x1122334455667788;
    {
        std::lock_guard lock(f.settingsLock);
        f.settings.core.Visibility = GetParam().visibility;
        ClientRecord r{};
        r.clientId = GetParam().idInAllowList ? id : id + 1;
        AppendAllowListEntry(f.settings.allowList, r);
    }
    Send({0x10, 0x01, 0x88, 0x77, 0x66, 0x55, 0x44, 0x33, 0x22, 0x11});
    const auto answer = phone.Receive(std::chrono::milliseconds(GetParam().answered ? 1000 : 300));
    ASSERT_EQ(answer.has_value(), GetParam().answered);
    if (!answer) return;
    Bytes expected{0x05, 0x02, 0x08, 'd', 0, 'e', 0, 's', 0, 'k', 0, 0, 0, 0, 40};
    expected.insert(expected.end(), LinkFixture::kHardwareId, LinkFixture::kHardwareId + 32);
    EXPECT_EQ(*answer, expected);
}

INSTANTIATE_TEST_SUITE_P(Visibility, HostInfoTest,
                         ::testing::Values(HostInfoCase{VisibilityMode::Everyone, false, true},
                                           HostInfoCase{VisibilityMode::AllowListOnly, true, true},
                                           HostInfoCase{VisibilityMode::AllowListOnly, false, false},
                                           HostInfoCase{VisibilityMode::Hidden, true, false}));

TEST_F(PhoneLinkUdpTest, LongHostNameIsCutTo127Characters) {
    f.link().SetPhoneTrafficEnabled(true);
    {
        std::lock_guard lock(f.settingsLock);
        CopyToField(f.settings.core.szHostName, std::u16string(200, u'h'));
    }
    Send({0x10, 0x01, 0, 0, 0, 0, 0, 0, 0, 0});
    const auto answer = phone.Receive();
    ASSERT_TRUE(answer);
    ASSERT_EQ(answer->size(), 254u + 39u);
    EXPECT_EQ((*answer)[2], 254);
}

Bytes HelloMessage(uint8_t kind, uint64_t id, const std::string& version) {
    return BuildLanHello(
        {.kind = kind, .idA = id, .idB = id, .name = u"vw", .appVersion = version, .platformName = "linux"});
}

TEST_F(PhoneLinkUdpTest, HelloOfAViewerIsAcknowledgedAndRegisteredOnce) {
    f.link().SetPhoneTrafficEnabled(true);
    LoopbackPhone viewer("127.0.0.2", 0);
    viewer.SendTo("127.0.0.1", f.ports.phone, HelloMessage(4, 42, "7.3.2"));
    EXPECT_EQ(viewer.Receive(), Bytes{0x06});
    auto peers = f.link().lanPeers()->Snapshot();
    ASSERT_EQ(peers.size(), 1u);
    EXPECT_EQ(peers[0].idA, 42u);
    EXPECT_EQ(peers[0].idB, 42u);
    EXPECT_EQ(peers[0].oldPeer, 1);
    EXPECT_EQ(FieldText(peers[0].name), u"vw");
    EXPECT_EQ(std::string(FieldText(peers[0].platformName)), "linux");
    EXPECT_EQ(ntohs(peers[0].source.sin_port), viewer.port());

    // The same viewer's hello again changes nothing.
    viewer.SendTo("127.0.0.1", f.ports.phone, HelloMessage(4, 42, "7.3.2"));
    EXPECT_EQ(viewer.Receive(), Bytes{0x06});
    ASSERT_EQ(f.link().lanPeers()->Snapshot().size(), 1u);

    // Another viewer of the same machine (its own port, the same client id) is a second
    // entry, with a peer id of its own.
    LoopbackPhone again("127.0.0.2", 0);
    again.SendTo("127.0.0.1", f.ports.phone, HelloMessage(4, 42, "8.0.0"));
    EXPECT_EQ(again.Receive(), Bytes{0x06});
    peers = f.link().lanPeers()->Snapshot();
    ASSERT_EQ(peers.size(), 2u);
    EXPECT_EQ(ntohs(peers[1].source.sin_port), again.port());
    EXPECT_EQ(peers[1].idA, 42u);
    EXPECT_NE(peers[1].idB, 42u);
    EXPECT_EQ(ntohs(peers[0].source.sin_port), viewer.port());
}

// A flood of hellos with new ids: the list keeps its bound, a viewer that signalling uses
// keeps its entry, and a viewer arriving after the flood is still registered.
TEST_F(PhoneLinkUdpTest, HelloFloodKeepsTheListBounded) {
    f.link().SetPhoneTrafficEnabled(true);
    service::LanPeerHolder& peers = *f.link().lanPeers();
    LoopbackPhone viewer("127.0.0.2", 0);
    viewer.SendTo("127.0.0.1", f.ports.phone, HelloMessage(4, 42, "8.0.0"));
    ASSERT_EQ(viewer.Receive(), Bytes{0x06});
    ASSERT_TRUE(peers.FindById(42));  // the host signals to it

    LoopbackPhone flooder("127.0.0.3", 0);
    constexpr uint64_t kFlood = 3 * service::LanPeerHolder::kMaxPeers;
    for (uint64_t id = 1000; id < 1000 + kFlood; ++id) {
        flooder.SendTo("127.0.0.1", f.ports.phone, HelloMessage(4, id, "8.0.0"));
        ASSERT_EQ(flooder.Receive(), Bytes{0x06});
    }
    EXPECT_EQ(peers.Snapshot().size(), service::LanPeerHolder::kMaxPeers);
    EXPECT_TRUE(peers.FindById(42));
    EXPECT_FALSE(peers.FindById(1000));

    LoopbackPhone late("127.0.0.4", 0);
    late.SendTo("127.0.0.1", f.ports.phone, HelloMessage(4, 77, "8.0.0"));
    ASSERT_EQ(late.Receive(), Bytes{0x06});
    EXPECT_TRUE(peers.FindById(77));
    EXPECT_LE(peers.Snapshot().size(), service::LanPeerHolder::kMaxPeers);
}

TEST_F(PhoneLinkUdpTest, HelloOfKindThreeIsIgnored) {
    f.link().SetPhoneTrafficEnabled(true);
    Send(HelloMessage(3, 7, "8.0.0"));
    EXPECT_FALSE(phone.Receive(std::chrono::milliseconds(300)));
    EXPECT_TRUE(f.link().lanPeers()->Snapshot().empty());
}

TEST_F(PhoneLinkUdpTest, HelloOfAPhoneSelectsOneVJoyDevice) {
    f.link().SetPhoneTrafficEnabled(true);
    Send(HelloMessage(1, 7, "8.0.0"));
    EXPECT_EQ(phone.Receive(), Bytes{0x06});
    EXPECT_TRUE(f.sinks.WaitFor("vjoy-config"));
    EXPECT_EQ(f.link().phoneUdp()->GetKind(), service::TransportKind::Udp);
}

// The services on other ports answer only phones that said hello; a viewer is no phone.
TEST_F(PhoneLinkUdpTest, APhoneThatSaidHelloIsKnownByItsAddress) {
    f.link().SetPhoneTrafficEnabled(true);
    const uint32_t phoneAddress = htonl(0x7F000002);
    const uint32_t viewerAddress = htonl(0x7F000006);
    EXPECT_FALSE(f.link().IsKnownPhone(phoneAddress));
    LoopbackPhone viewer("127.0.0.6", 0);
    viewer.SendTo("127.0.0.1", f.ports.phone, HelloMessage(4, 9, "8.0.0"));
    ASSERT_EQ(viewer.Receive(), Bytes{0x06});
    EXPECT_FALSE(f.link().IsKnownPhone(viewerAddress));
    Send(HelloMessage(1, 7, "8.0.0"));
    ASSERT_EQ(phone.Receive(), Bytes{0x06});
    EXPECT_TRUE(f.link().IsKnownPhone(phoneAddress));
    EXPECT_FALSE(f.link().IsKnownPhone(viewerAddress));
}

}  // namespace
}  // namespace vantric::test

#include <netinet/in.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <set>
#include <thread>

#include "link_fixture.h"

namespace vantric::channel::test {
namespace {

std::vector<uint8_t> Pattern(size_t size, uint8_t seed) {
    std::vector<uint8_t> bytes(size);
    for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<uint8_t>(seed + i * 7);
    return bytes;
}

uint64_t CallerId() {
    std::lock_guard lock(LinkTest::records_[0].mutex);
    return LinkTest::records_[0].peerId;
}

TEST_F(LinkTest, OpensCarriesWholeMessagesAndReportsTheLoss) {
    StartExportSide();
    StartEngineSide(1, LoopbackOptions());
    ASSERT_EQ(api_[0].updateIce("null\n"), 0);
    const uint64_t callerId = api_[0].createCaller();
    ASSERT_NE(callerId, 0u);
    EXPECT_EQ(callerId >> 32, 0u);  // a LAN caller
    ASSERT_TRUE(WaitOpen(0));
    ASSERT_TRUE(WaitOpen(1));

    RtcPeer* answerer = api_[1].peerFromId(kAnswererPeerId);
    ASSERT_NE(answerer, nullptr);
    EXPECT_EQ(answerer->clientId, kViewerClientId);
    EXPECT_EQ(answerer->grantedAccess.load(), kRtcAccessRefused);
    EXPECT_EQ(api_[0].peerFromId(callerId)->peerId, callerId);
    EXPECT_TRUE(api_[0].isOpen(callerId));
    EXPECT_TRUE(api_[1].isOpen(kAnswererPeerId));
    EXPECT_EQ(api_[0].connectedCount(), 1u);
    EXPECT_EQ(api_[1].connectedCount(), 1u);

    // Whole 16384-byte messages in order, both ways; a larger one is refused.
    for (uint8_t i = 0; i < 3; ++i) {
        EXPECT_EQ(api_[0].send(callerId, Pattern(kRtcMaxMessageSize, i)), 0);
        EXPECT_EQ(api_[1].send(kAnswererPeerId, Pattern(kRtcMaxMessageSize, 100 + i)), 0);
    }
    EXPECT_NE(api_[0].send(callerId, Pattern(kRtcMaxMessageSize + 1, 9)), 0);
    ASSERT_TRUE(WaitFor(1, [](SideRecord& r) { return r.messages.size() >= 3; }));
    ASSERT_TRUE(WaitFor(0, [](SideRecord& r) { return r.messages.size() >= 3; }));
    for (uint8_t i = 0; i < 3; ++i) {
        EXPECT_EQ(records_[1].messages[i], Pattern(kRtcMaxMessageSize, i));
        EXPECT_EQ(records_[0].messages[i], Pattern(kRtcMaxMessageSize, 100 + i));
    }

    char info[512];
    const uint32_t length = api_[1].peersInfo(info, sizeof(info));
    ASSERT_GT(length, 0u);
    EXPECT_NE(std::string(info, length).find("\"id\":72623859790382856"), std::string::npos);
    EXPECT_EQ(api_[1].peersInfo(info, 8), 2u);  // no whole entry fits: an empty array
    EXPECT_EQ(std::string(info, 2), "[]");

    // The answerer hears of the caller's disconnect; a removed callback stays silent.
    ASSERT_EQ(api_[1].addLost(kAnswererPeerId, kLostFirst[1]), 0);
    ASSERT_EQ(api_[1].addLost(kAnswererPeerId, kLostSecond[1]), 0);
    ASSERT_EQ(api_[1].removeLost(kAnswererPeerId, kLostSecond[1]), 0);
    ASSERT_EQ(api_[0].addLost(callerId, kLostFirst[0]), 0);
    RtcPeer* caller = api_[0].peerFromId(callerId);
    api_[0].disconnect(callerId);
    uint64_t ended = 0;
    EXPECT_EQ(read(caller->endEvent, &ended, sizeof(ended)), static_cast<ssize_t>(sizeof(ended)));
    ASSERT_TRUE(WaitFor(0, [](SideRecord& r) { return !r.events.empty() && r.events.back() == "free"; }));
    ASSERT_TRUE(WaitFor(1, [](SideRecord& r) { return !r.events.empty() && r.events.back() == "free"; }));
    EXPECT_EQ(records_[0].events, (std::vector<std::string>{"alloc", "open", "closed", "free"}));
    EXPECT_EQ(records_[1].events, (std::vector<std::string>{"alloc", "open", "closed", "free"}));
    EXPECT_EQ(records_[0].lost, std::vector<uint64_t>{callerId});
    EXPECT_EQ(records_[1].lost, std::vector<uint64_t>{kAnswererPeerId});
    EXPECT_TRUE(records_[1].lostSecond.empty());
    EXPECT_FALSE(api_[1].isOpen(kAnswererPeerId));
    EXPECT_EQ(api_[0].connectedCount(), 0u);
    EXPECT_EQ(api_[1].connectedCount(), 0u);
    EXPECT_EQ(api_[1].peerFromId(kAnswererPeerId), nullptr);
}

// The UDP ports this process's own sockets are bound to.
std::set<unsigned> OwnUdpPorts() {
    std::set<unsigned> ports;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd", error)) {
        const int fd = std::atoi(entry.path().filename().c_str());
        int type = 0;
        socklen_t typeLength = sizeof type;
        sockaddr_storage address{};
        socklen_t length = sizeof address;
        if (getsockopt(fd, SOL_SOCKET, SO_TYPE, &type, &typeLength) != 0 || type != SOCK_DGRAM) continue;
        if (getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) continue;
        if (address.ss_family == AF_INET) ports.insert(ntohs(reinterpret_cast<sockaddr_in&>(address).sin_port));
        if (address.ss_family == AF_INET6) ports.insert(ntohs(reinterpret_cast<sockaddr_in6&>(address).sin6_port));
    }
    return ports;
}

// libnice would search the LAN for a router (SSDP on UDP port 1900) and ask it to forward a
// port of the internet to each peer's socket: neither side does.
TEST_F(LinkTest, OpensWithoutAskingTheRouterForPortMappings) {
    StartExportSide();
    StartEngineSide(1, LoopbackOptions());
    ASSERT_EQ(api_[0].updateIce("null\n"), 0);
    ASSERT_NE(api_[0].createCaller(), 0u);
    ASSERT_TRUE(WaitOpen(0));
    ASSERT_TRUE(WaitOpen(1));
    EXPECT_EQ(OwnUdpPorts().count(1900), 0u) << "a socket of the SSDP port is open";
}

TEST_F(LinkTest, ConnectsWhenEveryOtherSignallingTextIsLost) {
    StartEngineSide(0, LoopbackOptions());
    StartEngineSide(1, LoopbackOptions());
    relay_.dropEveryOther = true;
    api_[0].createCaller();
    ASSERT_TRUE(WaitOpen(0));
    ASSERT_TRUE(WaitOpen(1));
    EXPECT_GT(relayed_[0].load() + relayed_[1].load(), 4);
    EXPECT_EQ(api_[0].send(CallerId(), Pattern(100, 1)), 0);
    ASSERT_TRUE(WaitFor(1, [](SideRecord& r) { return r.messages.size() == 1; }));
}

TEST_F(LinkTest, RefusesACertificateThatDoesNotMatchItsDescription) {
    StartEngineSide(0, LoopbackOptions());
    StartEngineSide(1, LoopbackOptions());
    relay_.alterCallerFingerprint = true;
    api_[0].createCaller();
    // The answerer checks the caller's certificate and never opens; both peers end.
    ASSERT_TRUE(WaitFor(1, [](SideRecord& r) { return !r.events.empty() && r.events.back() == "free"; }));
    ASSERT_TRUE(WaitFor(0, [](SideRecord& r) { return !r.events.empty() && r.events.back() == "free"; }));
    EXPECT_EQ(records_[1].events, (std::vector<std::string>{"alloc", "closed", "free"}));
    EXPECT_TRUE(records_[1].messages.empty());
}

// The answerer leaves while megabytes still wait to reach it: the caller cannot drain them,
// and still sees the peer end at once instead of when its connection finally times out.
TEST_F(LinkTest, APeerThatLeavesEndsWhileDataStillWaitsForIt) {
    StartEngineSide(0, LoopbackOptions());
    StartEngineSide(1, LoopbackOptions());
    const uint64_t callerId = api_[0].createCaller();
    ASSERT_TRUE(WaitOpen(0));
    ASSERT_TRUE(WaitOpen(1));
    const std::vector<uint8_t> message(kRtcMaxMessageSize, 0x3C);
    for (int i = 0; i < 4096; ++i) ASSERT_EQ(api_[0].send(callerId, message), 0);  // 64 MiB
    ASSERT_TRUE(WaitFor(1, [](SideRecord& r) { return !r.messages.empty(); }));
    api_[1].disconnect(kAnswererPeerId);
    ASSERT_TRUE(WaitFor(1, [](SideRecord& r) { return !r.events.empty() && r.events.back() == "free"; }));
    EXPECT_TRUE(WaitFor(
        0, [](SideRecord& r) { return !r.events.empty() && r.events.back() == "free"; }, std::chrono::seconds(15)));
    EXPECT_EQ(api_[0].peerFromId(callerId), nullptr);
}

// The caller may close the event it gave RTCInit as soon as RTCCleanup returns: by then the
// engine has ended its peers, freed them and stopped, and sets the event no more.
TEST_F(LinkTest, CleanupReturnsOnceTheEngineIsDoneWithItsEvent) {
    const int event = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    ASSERT_GE(event, 0);
    StartExportSide(event);
    StartEngineSide(1, LoopbackOptions());
    api_[0].createCaller();
    ASSERT_TRUE(WaitOpen(0));
    ASSERT_TRUE(WaitOpen(1));
    exportSide_->api.cleanup();
    {
        std::lock_guard lock(records_[0].mutex);
        EXPECT_EQ(records_[0].events, (std::vector<std::string>{"alloc", "open", "closed", "free"}));
    }
    uint64_t count = 0;
    EXPECT_EQ(read(event, &count, sizeof count), static_cast<ssize_t>(sizeof count));  // set: open, then gone
    close(event);
    // The closed peer reaches the other side, which ends its peer too.
    EXPECT_TRUE(WaitFor(1, [](SideRecord& r) { return !r.events.empty() && r.events.back() == "free"; }));
}

// A side that stops keeps its pipeline until the other side has answered the close, however
// slowly its own threads get to send it (here: no delay at all); the other side then ends
// its peer at once, long before its liveness check would.
TEST_F(LinkTest, AStoppingSideKeepsItsPipelineUntilItsCloseWasAnswered) {
    EngineOptions stopping = LoopbackOptions();
    stopping.closeDelay = std::chrono::milliseconds(0);
    EngineOptions staying = LoopbackOptions();
    staying.silenceLimit = std::chrono::minutes(10);
    StartEngineSide(0, stopping);
    StartEngineSide(1, staying);
    api_[0].createCaller();
    ASSERT_TRUE(WaitOpen(0));
    ASSERT_TRUE(WaitOpen(1));
    engines_[0]->Stop();
    EXPECT_TRUE(engines_[0]->WaitStopped(std::chrono::seconds(10)));
    EXPECT_TRUE(WaitFor(1, [](SideRecord& r) { return !r.events.empty() && r.events.back() == "free"; }));
    EXPECT_EQ(api_[1].peerFromId(kAnswererPeerId), nullptr);
}

TEST_F(LinkTest, DropsSignallingThatOpensNoSession) {
    StartEngineSide(1, LoopbackOptions());
    EXPECT_NE(api_[1].messageFromPeer(1, 2, "not json"), 0);
    EXPECT_EQ(api_[1].messageFromPeer(1, 2, R"({"t":"cand","sid":"s","seq":0,"mline":0,"cand":"x"})"), 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_EQ(api_[1].peerFromId(2), nullptr);
    std::lock_guard lock(records_[1].mutex);
    EXPECT_TRUE(records_[1].events.empty());
}

}  // namespace
}  // namespace vantric::channel::test

// A peer that ends while its session waits for the desktop app holds up no other peer.
#include "common/peer/session_messages.h"
#include "common/protocol/app_msg.h"
#include "peer_link_fixture.h"

namespace vantric::service::test {
namespace {

const Bytes kAccepted = {9, 0, 1, 0, 0, 0, 40};

TEST_F(PeerLinkTest, AViewerConnectsWhileAnEndedPeerStillWaitsForTheDesktopApp) {
    SetSettings([](SettingsRecord& s) { s.core.Connectivity = ConnectivityMode::AllowAny; });
    ASSERT_TRUE(ConnectViewer());
    SendFromViewer(BuildHello(0, u"First"));
    ASSERT_TRUE(WaitHostMessage(kAccepted));

    // The first peer's session waits for the desktop app's reply when the host ends that peer.
    HoldAppReplies(static_cast<uint16_t>(AppMsg::CreateVirtualCamera));
    SendFromViewer(PrefixedText({3, 2}, R"({"name":"Phone cam","width":640,"height":480})"));
    ASSERT_TRUE(WaitAppMessage(static_cast<uint16_t>(AppMsg::CreateVirtualCamera)));
    host().DisconnectPeer(hostPeerId());
    ASSERT_TRUE(WaitHostPeerFreed());
    DisconnectViewer();

    // The library frees that peer meanwhile; the next viewer still connects and signs in.
    ASSERT_TRUE(ConnectViewer());
    SendFromViewer(BuildHello(0, u"Second"));
    ASSERT_TRUE(WaitHostMessage(kAccepted));
    HoldAppReplies(std::nullopt);
    // The camera made for the viewer that left is removed again.
    EXPECT_TRUE(WaitAppMessage(static_cast<uint16_t>(AppMsg::DestroyVirtualCamera), nullptr, std::chrono::seconds(15)));
}

}  // namespace
}  // namespace vantric::service::test

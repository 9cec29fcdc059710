// The peer watcher's pruning of the LAN records while viewers negotiate, open and end.
#include <algorithm>
#include <thread>

#include "peer_link_fixture.h"

#include "tests/support/wait_until.h"

namespace vantric::service::test {
namespace {

using vantric::test::WaitUntil;

constexpr uint64_t kNegotiatingViewer = 0x5151515151510001ull;
constexpr uint64_t kViewerThatNeverOpened = 0x5151515151510002ull;

bool Holds(const std::vector<uint64_t>& records, uint64_t peerId) {
    return std::find(records.begin(), records.end(), peerId) != records.end();
}

TEST_F(PeerLinkTest, ARecordStaysWhileItsViewerNegotiatesAndGoesWhenItsPeerEndsOrNeverOpens) {
    SetSettings([](SettingsRecord& s) { s.core.Connectivity = ConnectivityMode::AllowAny; });
    const auto now = std::chrono::steady_clock::now();
    AddLanRecord(kNegotiatingViewer, now);
    AddLanRecord(kViewerThatNeverOpened, now - PeerHost::kLanPeerOpenTimeout - std::chrono::seconds(1));
    AddLanRecord(hostPeerId(), now);

    // This viewer's channel opens: the watcher prunes only the record that outlived the open time-out.
    ASSERT_TRUE(ConnectViewer());
    ASSERT_TRUE(WaitUntil([&] { return !Holds(LanRecords(), kViewerThatNeverOpened); }));
    EXPECT_EQ(LanRecords(), (std::vector<uint64_t>{kNegotiatingViewer, hostPeerId()}));

    // This viewer's peer ends: its record goes, the negotiating one stays.
    host().DisconnectPeer(hostPeerId());
    ASSERT_TRUE(WaitUntil([&] { return !Holds(LanRecords(), hostPeerId()); }));
    EXPECT_EQ(LanRecords(), (std::vector<uint64_t>{kNegotiatingViewer}));
}

}  // namespace
}  // namespace vantric::service::test

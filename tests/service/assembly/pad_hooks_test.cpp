// The peers' pad messages through the pads bridge: gamepad-setup answers go back to the
// asking peer behind the input category byte.
#include <gtest/gtest.h>

#include "service/assembly/pad_parts.h"
#include "tests/support/child_process.h"
#include "tests/support/peer/recording_peer_channel.h"

namespace vantric::service {
namespace {

TEST(PadHooksTest, PeerGamepadSetupIsAnsweredOnItsChannel) {
    test::TempDir dir;
    VirtualPadsConfig config;
    ASSERT_EQ(platform::Store::Open(dir.path() + "/registry.db", config.store), 0);
    config.toolPath = dir.path() + "/drvcheck64";
    config.dsuAddress = "127.0.0.1";
    VirtualPads pads(std::move(config));

    test::RecordingPeerChannel peers;
    PadsBridge bridge;
    bridge.SetPads(&pads, &peers);

    const uint8_t addSlot[] = {0, 1, 4, 1};
    bridge.PeerGamepadSetup(7, addSlot);
    const uint8_t query[] = {2};
    bridge.PeerGamepadSetup(9, query);
    const uint8_t unknown[] = {9};
    bridge.PeerGamepadSetup(9, unknown);
    const auto sent = peers.Sent();
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0].first, 7u);
    ASSERT_EQ(sent[0].second.size(), 257u);
    EXPECT_EQ(sent[0].second[0], 4);
    EXPECT_EQ(sent[1].first, 9u);
    EXPECT_EQ(sent[1].second, (std::vector<uint8_t>{4, 2, 3, 0, 2, 1, 0, 4, 2}));

    std::vector<uint8_t> report(66, 0);
    bridge.PeerDsuPadReport(9, report);  // no subscriber: nothing to see, nothing breaks
    EXPECT_EQ(pads.dsu().SlotCount(), 2u);
}

}  // namespace
}  // namespace vantric::service

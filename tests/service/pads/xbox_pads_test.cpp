// The service's Xbox 360 pads over the virtual bus and the recording back end.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>

#include "platform/pads/recording_pads.h"
#include "service/core/pads/pad_rumble.h"
#include "service/core/pads/xbox_pads.h"
#include "tests/support/wait_until.h"

namespace vantric::service {
namespace {

using platform::BusResult;

// Builds a 14-byte pad report: pad index, second byte, buttons little-endian in bytes 2 and 3, and
// zeros after. The default 0x1000 is read back in the routing test.
std::vector<uint8_t> Report(uint8_t padIndex, uint8_t second = 0, uint16_t buttons = 0x1000) {
    std::vector<uint8_t> r(14, 0);
    r[0] = padIndex;
    r[1] = second;
    r[2] = static_cast<uint8_t>(buttons);
    r[3] = static_cast<uint8_t>(buttons >> 8);
    return r;
}

// One byte short, 13 in all, to show that short reports reach no pad.
std::vector<uint8_t> Shortened(std::vector<uint8_t> report) {
    report.pop_back();
    return report;
}

class XboxPadsTest : public ::testing::Test {
protected:
    struct Rumble {
        uint8_t led, small, large;
    };

    // Built on first use, so a test can hold back end pad numbers first or use its own XboxPads
    // instead. The hook runs on the pads' notification threads, hence the lock around rumbles_.
    XboxPads& Pads() {
        if (!pads_)
            pads_ = std::make_unique<XboxPads>(bus_, [this](uint8_t led, uint8_t small, uint8_t large) {
                std::lock_guard guard(lock_);
                rumbles_.push_back({led, small, large});
            });
        return *pads_;
    }

    // Returns a copy taken under the lock, so the test can read it while the hook may still be
    // adding.
    std::vector<Rumble> Rumbles() {
        std::lock_guard guard(lock_);
        return rumbles_;
    }

    std::shared_ptr<platform::RecordingPadBackend> recording_ = std::make_shared<platform::RecordingPadBackend>();
    std::shared_ptr<platform::XusbBus> bus_ = std::make_shared<platform::XusbBus>(recording_);
    std::unique_ptr<XboxPads> pads_;
    std::mutex lock_;
    std::vector<Rumble> rumbles_;
};

TEST_F(XboxPadsTest, FirstPadTakesSerialOneAndSerialsInUseAreSkipped) {
    // The first pad takes serial 1. With serial 2 plugged from outside, the second pad skips to
    // serial 3.
    ASSERT_EQ(Pads().PlugXboxPad(), 0);
    EXPECT_TRUE(bus_->UserIndex(1));
    ASSERT_EQ(bus_->Plug(2), BusResult::Ok);  // someone else's target
    ASSERT_EQ(Pads().PlugXboxPad(), 0);
    EXPECT_TRUE(bus_->UserIndex(3));
    EXPECT_EQ(Pads().Count(), 2u);
}

TEST_F(XboxPadsTest, PlugResultsWithoutABusOrADevice) {
    XboxPads noBus(nullptr, nullptr);
    // Without a bus, plugging returns 1 and a report returns -1.
    EXPECT_EQ(noBus.PlugXboxPad(), 1);
    EXPECT_EQ(noBus.SendXboxPadReport(Report(0)), -1);

    // The back end refuses a second pad number 0, so the bus accepts no serial.
    std::string error;
    // taken is kept to the end of the test, so pad number 0 stays held while Pads() plugs. The
    // plug returns 2 and no pad is kept.
    auto taken = recording_->CreateXboxPad(0, nullptr, error);
    EXPECT_EQ(Pads().PlugXboxPad(), 2);
    EXPECT_EQ(Pads().Count(), 0u);
}

TEST_F(XboxPadsTest, ReportsAreRoutedByUserIndex) {
    ASSERT_EQ(Pads().PlugXboxPad(), 0);
    // One pad takes every report, whatever its index says.
    EXPECT_EQ(Pads().SendXboxPadReport(Report(3)), 0);
    EXPECT_EQ(recording_->XboxReports(0).size(), 1u);

    ASSERT_EQ(Pads().PlugXboxPad(), 0);
    const struct {
        const char* name;
        std::vector<uint8_t> report;
        int result;
        size_t pad0;
        size_t pad1;
    } cases[] = {
        {"index matching neither pad", Report(3), -1, 1, 0}, {"index of the second pad", Report(1), 0, 1, 1},
        {"second byte not 0", Report(1, 7), 0, 1, 1},        {"13 bytes", Shortened(Report(0)), 0, 1, 1},
        {"index of the first pad", Report(0), 0, 2, 1},
    };
    // The counts add up over the cases: XboxReports(0) and XboxReports(1) hold the first and
    // second pad's reports so far. A report matching no pad gets -1. One with a non-zero second
    // byte, or only 13 bytes, returns 0 and reaches no pad.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Pads().SendXboxPadReport(c.report), c.result);
        EXPECT_EQ(recording_->XboxReports(0).size(), c.pad0);
        EXPECT_EQ(recording_->XboxReports(1).size(), c.pad1);
    }
    EXPECT_EQ(recording_->XboxReports(1)[0].buttons, 0x1000);
}

TEST_F(XboxPadsTest, RumbleReachesTheHookWithTheLedNumber) {
    ASSERT_EQ(Pads().PlugXboxPad(), 0);
    ASSERT_EQ(Pads().PlugXboxPad(), 0);
    // Pad 1 is the second pad plugged. The injected pair is large motor then small, so the hook
    // gets led 1, small 0x20 and large 0xC0.
    ASSERT_TRUE(recording_->InjectRumble(1, {0xC0, 0x20}));
    // The result is not asserted here; the size check below fails if nothing arrived.
    vantric::test::WaitUntil([&] { return !Rumbles().empty(); }, std::chrono::seconds(10));
    const auto rumbles = Rumbles();
    ASSERT_EQ(rumbles.size(), 1u);
    EXPECT_EQ(rumbles[0].led, 1);
    EXPECT_EQ(rumbles[0].small, 0x20);
    EXPECT_EQ(rumbles[0].large, 0xC0);
}

TEST_F(XboxPadsTest, RemovingFromTheFrontEndsNotificationsBeforeFreeing) {
    for (int i = 0; i < 3; ++i) ASSERT_EQ(Pads().PlugXboxPad(), 0);
    // Removes two pads from the front: of back end pads 0, 1 and 2, only 2 is left.
    Pads().RemoveXboxPads(2);
    EXPECT_EQ(Pads().Count(), 1u);
    EXPECT_EQ(recording_->XboxPads(), (std::vector<uint32_t>{2}));
    // The removed pads' notification threads are gone: nothing reaches the hook for them.
    EXPECT_FALSE(recording_->InjectRumble(0, {1, 1}));
    EXPECT_EQ(Pads().SendXboxPadReport(Report(0)), 0);  // the one pad left takes it
    EXPECT_EQ(recording_->XboxReports(2).size(), 1u);
    // Asking for more pads than there are removes all that are left.
    Pads().RemoveXboxPads(5);
    EXPECT_EQ(Pads().Count(), 0u);
    EXPECT_TRUE(recording_->XboxPads().empty());
}

TEST_F(XboxPadsTest, PluggingInTheBackgroundAndUnplugAll) {
    // Plugs in the background; the count is polled until all three pads are in.
    Pads().PlugXboxPadsAsync(3);
    vantric::test::WaitUntil([&] { return Pads().Count() >= 3; }, std::chrono::seconds(10));
    EXPECT_EQ(Pads().Count(), 3u);
    // The count and the back end are both empty right after the call returns.
    Pads().UnplugAllXboxPads();
    EXPECT_EQ(Pads().Count(), 0u);
    EXPECT_TRUE(recording_->XboxPads().empty());
}

// A bus that refuses what the one here never refuses: user-index queries, or every rumble
// notification request. Everything else goes to a real bus.
class RefusingBus : public platform::VirtualXusbBus {
public:
    RefusingBus(std::shared_ptr<platform::XusbBus> bus, bool refuseIndex, bool failNotifications)
        : bus_(std::move(bus)), refuseIndex_(refuseIndex), failNotifications_(failNotifications) {}
    BusResult Plug(uint32_t serial) override { return bus_->Plug(serial); }
    BusResult Unplug(uint32_t serial) override { return bus_->Unplug(serial); }
    std::optional<uint32_t> UserIndex(uint32_t serial) override {
        return refuseIndex_ ? std::nullopt : bus_->UserIndex(serial);
    }
    BusResult Submit(uint32_t serial, std::span<const uint8_t> report) override { return bus_->Submit(serial, report); }
    platform::BusNotification WaitNotification(uint32_t serial) override {
        if (!failNotifications_) return bus_->WaitNotification(serial);
        // Incremented on the pad's notification thread while the test reads it, hence the atomic.
        ++notificationRequests;
        return {BusResult::Failed};
    }
    std::atomic<int> notificationRequests{0};

private:
    std::shared_ptr<platform::XusbBus> bus_;
    bool refuseIndex_;
    bool failNotifications_;
};

TEST_F(XboxPadsTest, APadWithoutUserIndexIsUnpluggedAgain) {
    // The pad is plugged on the bus, but without a user index it is unplugged again and 3 is
    // returned.
    XboxPads pads(std::make_shared<RefusingBus>(bus_, true, false), nullptr);
    EXPECT_EQ(pads.PlugXboxPad(), 3);
    EXPECT_EQ(pads.Count(), 0u);
    EXPECT_TRUE(recording_->XboxPads().empty());
    EXPECT_EQ(bus_->Plug(1), BusResult::Ok);  // serial 1 is free again
}

TEST_F(XboxPadsTest, AFailingNotificationRequestIsGivenUpOnAfterPauses) {
    auto refusing = std::make_shared<RefusingBus>(bus_, false, true);
    XboxPads pads(refusing, nullptr);
    ASSERT_EQ(pads.PlugXboxPad(), 0);
    // The thirty-second limit leaves room for the pauses between requests.
    vantric::test::WaitUntil([&] { return refusing->notificationRequests.load() >= 50; }, std::chrono::seconds(30));
    // No fifty-first request comes within a few of its pauses.
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    // Exactly 50: after the fiftieth failure no further request is made.
    EXPECT_EQ(refusing->notificationRequests.load(), 50);
}

TEST(PadRumbleTest, RoutesToTheLastInputPeerOrTheLanPeers) {
    std::vector<uint8_t> toPeer;
    uint64_t peer = 0;
    std::vector<uint8_t> toLan;
    RumbleRoutes routes;
    // The id uses more than 32 bits and is checked whole at the end.
    routes.lastInputPeer = [] { return uint64_t{0xEEEEEEEE00000007}; };
    routes.sendToPeer = [&](uint64_t id, std::span<const uint8_t> m) {
        peer = id;
        toPeer.assign(m.begin(), m.end());
    };
    routes.sendToLanPeers = [&](std::span<const uint8_t> d) { toLan.assign(d.begin(), d.end()); };
    // Each bound state is tried once. Between the two calls they must send the peer message,
    // addressed to the id lastInputPeer returns, and the LAN datagram. Each carries 2, 0x11 and
    // 0x99 after its own prefix: 0x04, 0x01 for the peer and 0x01 for the LAN.
    for (bool bound : {true, false}) {
        routes.channelBound = [bound] { return bound; };
        RouteRumble(routes, 2, 0x11, 0x99);
    }
    EXPECT_EQ(peer, 0xEEEEEEEE00000007u);
    EXPECT_EQ(toPeer, (std::vector<uint8_t>{0x04, 0x01, 2, 0x11, 0x99}));
    EXPECT_EQ(toLan, (std::vector<uint8_t>{0x01, 2, 0x11, 0x99}));
}

}  // namespace
}  // namespace vantric::service

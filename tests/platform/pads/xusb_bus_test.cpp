// The virtual Xbox 360 bus over the recording back end.
#include <gtest/gtest.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <future>

#include "platform/pads/recording_pads.h"
#include "platform/pads/xusb_bus.h"
#include "tests/support/thread_state.h"
#include "tests/support/wait_until.h"

namespace vantric::platform {
namespace {

// Each test gets a fresh recording back end that the bus shares. `bus_` is declared after `pads_`,
// so it is built after it and receives the finished pointer.
class XusbBusTest : public ::testing::Test {
protected:
    std::shared_ptr<RecordingPadBackend> pads_ = std::make_shared<RecordingPadBackend>();
    XusbBus bus_{pads_};
};

// Each serial can be plugged once, and a repeat gives `InUse`. User indices take the lowest free
// value: 1, 7 and 3 get 0, 1 and 2. Unplugging 7 frees index 1, which 9 then takes.
TEST_F(XusbBusTest, SerialsAreUniqueAndUserIndicesTakeTheLowestFree) {
    EXPECT_EQ(bus_.Plug(1), BusResult::Ok);
    EXPECT_EQ(bus_.Plug(1), BusResult::InUse);
    EXPECT_EQ(bus_.Plug(7), BusResult::Ok);
    EXPECT_EQ(bus_.Plug(3), BusResult::Ok);
    EXPECT_EQ(bus_.UserIndex(1), 0u);
    EXPECT_EQ(bus_.UserIndex(7), 1u);
    EXPECT_EQ(bus_.UserIndex(3), 2u);
    EXPECT_EQ(bus_.Unplug(7), BusResult::Ok);
    EXPECT_EQ(bus_.Unplug(7), BusResult::NotPlugged);
    EXPECT_FALSE(bus_.UserIndex(7));
    EXPECT_EQ(bus_.Plug(9), BusResult::Ok);
    EXPECT_EQ(bus_.UserIndex(9), 1u);
    EXPECT_EQ(pads_->XboxPads(), (std::vector<uint32_t>{0, 1, 2}));
}

// Serial 2 holds user index 1, so its report is recorded under pad 1 and pad 0 stays empty. The
// unknown serial and the 11-byte report each fail, and neither is recorded.
TEST_F(XusbBusTest, ReportsReachThePadOfTheSerial) {
    ASSERT_EQ(bus_.Plug(1), BusResult::Ok);
    ASSERT_EQ(bus_.Plug(2), BusResult::Ok);
    // Buttons come from 0x00,0x10, which reads as 0x1000. `rightY` comes from the last pair, 4,0,
    // which reads as 4.
    const uint8_t report[12] = {0x00, 0x10, 0, 0, 1, 0, 2, 0, 3, 0, 4, 0};
    EXPECT_EQ(bus_.Submit(2, report), BusResult::Ok);
    EXPECT_EQ(bus_.Submit(5, report), BusResult::NotPlugged);
    EXPECT_EQ(bus_.Submit(2, std::span(report, 11)), BusResult::Failed);
    EXPECT_TRUE(pads_->XboxReports(0).empty());
    const auto reports = pads_->XboxReports(1);
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0].buttons, 0x1000);
    EXPECT_EQ(reports[0].rightY, 4);
}

TEST_F(XusbBusTest, RumbleWakesTheWaiterAndUnplugEndsIt) {
    ASSERT_EQ(bus_.Plug(4), BusResult::Ok);
    ASSERT_EQ(bus_.Plug(5), BusResult::Ok);
    auto waiting = std::async(std::launch::async, [&] { return bus_.WaitNotification(5); });
    // Serial 5 holds user index 1, so a rumble injected at pad 1 wakes the waiter on serial 5.
    ASSERT_TRUE(pads_->InjectRumble(1, {200, 30}));
    const BusNotification n = waiting.get();
    EXPECT_EQ(n.result, BusResult::Ok);
    EXPECT_EQ(n.largeMotor, 200);
    EXPECT_EQ(n.smallMotor, 30);
    EXPECT_EQ(n.ledNumber, 1);

    std::atomic<pid_t> waiter{0};
    auto ended = std::async(std::launch::async, [&] {
        waiter = static_cast<pid_t>(syscall(SYS_gettid));
        return bus_.WaitNotification(5);
    });
    // Unplugged while it waits: the wait ends without a rumble.
    EXPECT_TRUE(test::WaitUntil([&] { return waiter.load() != 0; }));
    // Waiting until the thread sits in a futex call means `Unplug` lands during the wait. Without
    // this, the unplug could come first, and the wait would end as `NotPlugged` without testing
    // the wake-up.
    EXPECT_TRUE(test::WaitUntilInSyscall(test::ProcFolderOfThread(waiter), SYS_futex));
    EXPECT_EQ(bus_.Unplug(5), BusResult::Ok);
    EXPECT_NE(ended.get().result, BusResult::Ok);
    // After the unplug, a new wait ends at once as `NotPlugged`.
    EXPECT_EQ(bus_.WaitNotification(5).result, BusResult::NotPlugged);
}

}  // namespace
}  // namespace vantric::platform

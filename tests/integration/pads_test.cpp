// Virtual pads end to end: a phone adds pads with the gamepad-setup command on the real
// service's phone port, and its DSU pad reports reach a DSU client on loopback.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "common/protocol/service_op.h"
#include "service/core/phone/phone_protocol.h"
#include "tests/service/dsu/dsu_client.h"
#include "tests/support/loopback_ports.h"
#include "tests/support/phone/loopback_phone.h"
#include "tests/support/running_service.h"
#include "tests/support/x11/xvfb_display.h"

namespace vantric::test {
namespace {

using namespace std::chrono_literals;
using Bytes = std::vector<uint8_t>;

constexpr uint8_t kGamepadSetup = static_cast<uint8_t>(service::PhoneMsg::GamepadSetup);
constexpr uint8_t kDsuPadReport = static_cast<uint8_t>(service::PhoneMsg::DsuPadReport);

class PadsTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_FALSE(SharedXvfbDisplay().empty());
        dsuPort_ = FreePort();
        ServiceSetup setup;
        setup.environment["QUOREL_PORT_DSU"] = std::to_string(dsuPort_);
        service_ = std::make_unique<RunningService>(setup);
        ASSERT_TRUE(service_->WaitUntilReady(20s)) << "the service or its capture helper did not come up";
        // The desktop app announces itself: phone traffic is taken from now on.
        service_->Request(static_cast<uint16_t>(ServiceOp::AppStarted), {}, 300);
    }

    void SendFromPhone(const Bytes& datagram) { phone_.SendTo(service_->phonePort(), datagram); }

    // Sends the command (again while no answer comes: the pads are made as the service
    // opens its input devices) and returns the answer.
    std::optional<Bytes> Ask(const Bytes& command, size_t answerSize) {
        for (int attempt = 0; attempt < 20; ++attempt) {
            SendFromPhone(command);
            std::optional<Bytes> answer = phone_.Receive(1s);
            if (answer && answer->size() == answerSize) return answer;
        }
        return std::nullopt;
    }

    uint16_t dsuPort_ = 0;
    std::unique_ptr<RunningService> service_;
    LoopbackPhone phone_;
};

TEST_F(PadsTest, PhoneAddsPadsAndItsDsuReportsReachASubscriber) {
    // An Xbox 360 pad and DSU slot 0; nothing refused.
    const auto added = Ask({kGamepadSetup, 0, 2, 3, 0, 4, 0}, 256);
    ASSERT_TRUE(added);
    EXPECT_EQ(Bytes(added->begin(), added->begin() + 4), (Bytes{0, 0, 0, 0}));

    // The Xbox pad is plugged in the background.
    Bytes counts;
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    while (std::chrono::steady_clock::now() < deadline) {
        const auto answer = Ask({kGamepadSetup, 2}, 8);
        ASSERT_TRUE(answer);
        counts = *answer;
        if (counts[2] == 1) break;
    }
    EXPECT_EQ(counts, (Bytes{2, 3, 1, 2, 1, 0, 4, 1}));

    DsuClient emulator;
    emulator.Send(dsuPort_, DsuRequestPacket(0x100002, Bytes{0, 0, 0, 0, 0, 0, 0, 0}));
    Bytes report(67, 0x5A);
    report[0] = kDsuPadReport;
    report[1] = 0;  // slot
    report[2] = 4;  // battery
    std::optional<Bytes> packet;
    for (int attempt = 0; attempt < 50 && !packet; ++attempt) {
        SendFromPhone(report);
        packet = emulator.Receive(200);
    }
    ASSERT_TRUE(packet) << "no pad data reached the subscriber";
    ASSERT_EQ(packet->size(), 100u);
    EXPECT_TRUE(CrcVerifies(*packet));
    EXPECT_EQ((*packet)[20], 0);  // slot
    EXPECT_EQ((*packet)[30], 4);  // battery
    EXPECT_EQ(Bytes(packet->begin() + 36, packet->end()), Bytes(64, 0x5A));
}

}  // namespace
}  // namespace vantric::test

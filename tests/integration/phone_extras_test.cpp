// The phone's process manager and shell actions end to end: datagrams on the real service's
// phone port open the process manager's port and reach the desktop app's pipe.
#include <gtest/gtest.h>
#include <sys/socket.h>

#include <algorithm>
#include <chrono>
#include <thread>

#include "base/byte_io.h"
#include "base/runtime_config.h"
#include "common/peer/discovery_messages.h"
#include "common/protocol/app_msg.h"
#include "common/protocol/service_op.h"
#include "platform/net/ipv4.h"
#include "service/core/phone/phone_protocol.h"
#include "tests/service/processes/process_list_reader.h"
#include "tests/support/loopback_ports.h"
#include "tests/support/phone/loopback_phone.h"
#include "tests/support/pipe/fake_programs.h"
#include "tests/support/private_runtime_dir.h"
#include "tests/support/running_service.h"
#include "tests/support/wait_until.h"
#include "tests/support/x11/xvfb_display.h"

namespace vantric::test {
namespace {

using namespace std::chrono_literals;
using Bytes = std::vector<uint8_t>;

constexpr uint8_t kShellAction = static_cast<uint8_t>(service::PhoneMsg::ShellAction);
constexpr uint8_t kStartProcessManager = static_cast<uint8_t>(service::PhoneMsg::StartProcessManager);

platform::SocketResult Connect(uint16_t port) {
    platform::Ipv4Address address{};
    platform::MakeIpv4Address("127.0.0.1", port, address);
    return platform::ConnectTcp(address);
}

// Each test starts a real service in a private runtime folder, with auto-startup on and the
// process manager on a free port; the fake desktop app is made only by the test that needs it.
class PhoneExtrasTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The private folder comes first, so the runtimeDir read from RuntimeConfig below is that
        // folder and the service runs where this process looks.
        UsePrivateRuntimeDir();
        ASSERT_FALSE(SharedXvfbDisplay().empty());
        processPort_ = FreePort();
        ServiceSetup setup;
        setup.runtimeDir = RuntimeConfig::Get().runtimeDir;
        setup.settings = [](SettingsRecord& s) { s.core.bAutoStartup = 1; };
        setup.environment["QUOREL_PORT_PROCESS_MANAGER"] = std::to_string(processPort_);
        service_ = std::make_unique<RunningService>(std::move(setup));
        ASSERT_TRUE(service_->WaitUntilReady(20s)) << "the service or its capture helper did not come up";
    }
    void TearDown() override {
        // The service is stopped first, while the fake desktop app it may talk to still exists.
        service_.reset();
        app_.reset();
    }

    uint16_t processPort_ = 0;
    std::unique_ptr<RunningService> service_;
    std::unique_ptr<FakeDesktopApp> app_;
};

TEST_F(PhoneExtrasTest, TheProcessManagerOpensOnRequestListsTheServiceAndClosesAfterItsClient) {
    EXPECT_NE(Connect(processPort_).error, 0) << "the port is open before any phone asked";

    platform::SocketResult client;
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    // Hello and start are sent again every 100 ms for up to 20 s, since the service may not take
    // phone datagrams at once or may be slow to listen.
    while (std::chrono::steady_clock::now() < deadline) {
        // Only a phone that said hello may start it.
        ASSERT_TRUE(service_->SendPhoneDatagram(PhoneHello()));
        ASSERT_TRUE(service_->SendPhoneDatagram(Bytes{kStartProcessManager}));
        client = Connect(processPort_);
        if (client.error == 0) break;
        std::this_thread::sleep_for(100ms);
    }
    ASSERT_EQ(client.error, 0) << "the process manager never listened";

    // One byte 0 is sent, and a whole process listing is then read back from the same socket.
    const uint8_t list = 0;
    ASSERT_EQ(platform::SendAll(client.socket.fd(), &list, 1), 0);
    // The service's own process is in the listing.
    const std::optional<std::map<uint32_t, ListedProcess>> listed = ReadProcessList(client.socket.fd());
    ASSERT_TRUE(listed) << "no whole listing came";
    EXPECT_TRUE(listed->count(static_cast<uint32_t>(service_->pid())));

    client.socket.Close();
    // Once its only client has left, the port is polled for up to 10 s until connecting fails.
    EXPECT_TRUE(WaitUntil([&] { return Connect(processPort_).error != 0; }, 10s))
        << "the port stayed open after its client left";
}

TEST_F(PhoneExtrasTest, ShellActionsOfThePhoneReachTheDesktopApp) {
    app_ = std::make_unique<FakeDesktopApp>();
    ASSERT_TRUE(app_->started());
    // The desktop app answers a request to open a program with its result.
    app_->Answer(AppMsg::ShellExecute, Bytes{42, 0, 0, 0});

    std::optional<Bytes> lock;
    // Up to ten tries, each waiting 1 s for the SessionAction to reach the fake app.
    for (int attempt = 0; attempt < 10 && !lock; ++attempt) {
        // Only a phone that said hello reaches the desktop app.
        ASSERT_TRUE(service_->SendPhoneDatagram(PhoneHello()));
        ASSERT_TRUE(service_->SendPhoneDatagram(Bytes{kShellAction, 10}));
        lock = app_->WaitFor(AppMsg::SessionAction, 1s);
    }
    ASSERT_TRUE(lock);
    // Action 10 arrives as a four-byte value with the low byte first: 10 becomes {10, 0, 0, 0}.
    EXPECT_EQ(*lock, (Bytes{10, 0, 0, 0}));

    // No new hello is sent: the phone already greeted the service in the loop above.
    ASSERT_TRUE(service_->SendPhoneDatagram(Bytes{kShellAction, 7}));
    const std::optional<Bytes> open = app_->WaitFor(AppMsg::ShellExecute, 10s);
    ASSERT_TRUE(open);
    // "launch" as UTF-16 code units, low byte first; the ShellExecute payload only has to contain
    // it somewhere.
    const Bytes launch = {'l', 0, 'a', 0, 'u', 0, 'n', 0, 'c', 0, 'h', 0};
    EXPECT_NE(std::search(open->begin(), open->end(), launch.begin(), launch.end()), open->end());
}

TEST_F(PhoneExtrasTest, StartRelayWithoutACheckInLeavesTheRelayOff) {
    // No check-in came before this request, so the relay state read next is the single byte 0.
    service_->Request(static_cast<uint16_t>(ServiceOp::StartRelay), {}, 300);
    const std::optional<Bytes> state = service_->Request(static_cast<uint16_t>(ServiceOp::GetRelayState));
    ASSERT_TRUE(state);
    EXPECT_EQ(*state, Bytes{0});
}

}  // namespace
}  // namespace vantric::test

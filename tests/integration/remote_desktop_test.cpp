// The remote-desktop path end to end: a viewer on the data-channel library connects to the
// real QuorelService over LAN signalling on loopback, signs in, watches the private Xvfb
// desktop (captured and encoded by the real QuorelCapture) and moves its pointer.
// gtest comes before the X headers, whose macros it would trip over.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

#include "base/byte_io.h"
#include "base/runtime_config.h"
#include "common/peer/host_replies.h"
#include "common/peer/input_messages.h"
#include "common/peer/peer_protocol.h"
#include "common/peer/peer_requests.h"
#include "common/peer/session_messages.h"
#include "common/peer/stream_config.h"
#include "common/protocol/app_msg.h"
#include "common/protocol/service_op.h"
#include "tests/service/screen/h264_decoder.h"
#include "tests/support/pipe/fake_programs.h"
#include "tests/support/private_runtime_dir.h"
#include "tests/support/running_service.h"
#include "tests/support/viewer/lan_viewer.h"
#include "tests/support/viewer/password_digest.h"
#include "tests/support/x11/event_window.h"
#include "tests/support/x11/xvfb_display.h"

namespace vantric::test {
namespace {

using namespace std::chrono_literals;

constexpr char kPassword[] = "s3cret-e2e";
constexpr uint8_t kFullAccess = static_cast<uint8_t>(PeerAccess::Full);

// Fixture for both tests: SetUp readies the private runtime folder and display, each test builds
// the window, app, service and viewer it needs, and TearDown releases them.
class RemoteDesktopTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The fake desktop app serves its pipe in the service's runtime folder.
        UsePrivateRuntimeDir();
        ASSERT_FALSE(SharedXvfbDisplay().empty());
    }
    // Released in this order: the viewer before the service it is connected to, and the service
    // before the fake app whose pipe it uses.
    void TearDown() override {
        viewer_.reset();
        service_.reset();
        app_.reset();
        window_.reset();
    }

    // Each step needs the one before it: the service must be ready before the viewer can reach its
    // phone port, and HelloAck comes before the data channel opens. A failed ASSERT here leaves
    // only this helper, so the member pointers may stay null.
    void StartService(ConnectivityMode connectivity) {
        ServiceSetup setup = LoopbackHostSetup(connectivity, kPassword);
        // The service is pointed at the same runtime folder that UsePrivateRuntimeDir set up,
        // where the fake desktop app serves its pipe.
        setup.runtimeDir = RuntimeConfig::Get().runtimeDir;
        service_ = std::make_unique<RunningService>(std::move(setup));
        ASSERT_TRUE(service_->WaitUntilReady(20s)) << "the service or its capture helper did not come up";
        viewer_ = std::make_unique<LanViewer>(service_->phonePort());
        ASSERT_TRUE(viewer_->ready()) << "the data-channel library did not start in the test";
        ASSERT_TRUE(viewer_->SayHello(5s)) << "no HelloAck from the phone port";
        ASSERT_TRUE(viewer_->Connect(40s)) << "the data channel did not open";
    }

    // The confirmation test calls this before StartService, so the pipe is already served when the
    // service looks for it.
    void ServeAppPipe() {
        app_ = std::make_unique<FakeDesktopApp>();
        ASSERT_TRUE(app_->started());
    }

    // A non-fatal check: on timeout the test goes on, and the failure lists the messages that
    // arrived instead.
    void Expect(const Bytes& expected, std::chrono::milliseconds timeout = 10s) {
        std::string seen;
        EXPECT_TRUE(viewer_->WaitMessage(expected, timeout, &seen)) << "seen instead: " << seen;
    }

    // Starts the stream and decodes units until a whole frame comes out.
    std::optional<RgbFrame> FirstFrame() {
        StreamConfig config;
        config.frameRate = 30;
        if (!viewer_->Send(BuildStreamConfig(config))) return std::nullopt;
        Expect(BuildScreenStarted(0, 0));
        H264Decoder decoder;
        const auto deadline = ViewerClock::now() + 20s;
        while (ViewerClock::now() < deadline) {
            const std::optional<VideoUnit> unit = viewer_->NextUnit(1s);
            if (!unit) continue;
            if (std::optional<RgbFrame> frame = decoder.Decode(unit->bytes)) return frame;
        }
        return std::nullopt;
    }

    std::unique_ptr<EventWindow> window_;
    std::unique_ptr<FakeDesktopApp> app_;
    std::unique_ptr<RunningService> service_;
    std::unique_ptr<LanViewer> viewer_;
};

TEST_F(RemoteDesktopTest, PasswordSignInStreamsTheDesktopAndTheMouseMovesThePointer) {
    window_ = std::make_unique<EventWindow>(0, 0, kXvfbWidth, kXvfbHeight);
    StartService(ConnectivityMode::NeedPassword);
    ASSERT_TRUE(viewer_->Send(BuildHello(kFullAccess, u"e2e viewer")));
    // The false argument is checked against what the service offers when a password is needed.
    Expect(BuildSignInMethods(false));
    ASSERT_TRUE(viewer_->Send(BuildPassword(PasswordDigest("wrong"))));
    Expect(BuildSignInStatus(SignInStatus::WrongPassword));
    // After a wrong digest the same session may try again, and the right digest is accepted.
    ASSERT_TRUE(viewer_->Send(BuildPassword(PasswordDigest(kPassword))));
    Expect(BuildSignInStatus(SignInStatus::Accepted));

    const std::optional<RgbFrame> frame = FirstFrame();
    ASSERT_TRUE(frame) << "no decodable frame reached the viewer";
    EXPECT_EQ(frame->width, kXvfbWidth);
    EXPECT_EQ(frame->height, kXvfbHeight);

    // buttons, dx, dy, wheel
    const Bytes move = BuildPeerMessage(static_cast<uint8_t>(PeerMsg::Input),
                                        static_cast<uint8_t>(PeerInputMsg::MouseReport), Bytes{0, 20, 10, 0});
    // The start position is read once, before any report is sent.
    const auto [startX, startY] = window_->PointerPosition();
    bool moved = false;
    // The report is resent up to 20 times, 100 ms apart (about 2 seconds), and the loop stops at
    // the first check that finds the pointer further right and down.
    for (int attempt = 0; attempt < 20 && !moved; ++attempt) {
        ASSERT_TRUE(viewer_->Send(move));
        std::this_thread::sleep_for(100ms);
        const auto [x, y] = window_->PointerPosition();
        moved = x > startX && y > startY;
    }
    EXPECT_TRUE(moved) << "the X pointer stayed at " << startX << "," << startY;
}

TEST_F(RemoteDesktopTest, ConfirmationByTheDesktopAppStartsTheStream) {
    ServeAppPipe();
    StartService(ConnectivityMode::NeedConfirm);
    ASSERT_TRUE(viewer_->Send(BuildHello(kFullAccess, u"e2e viewer")));
    Expect(BuildSignInStatus(SignInStatus::AwaitingConfirmation));

    const std::optional<Bytes> client = app_->WaitFor(AppMsg::ConfirmConnection, 10s);
    ASSERT_TRUE(client) << "the desktop app was not asked";
    // The request to the app carries a ClientRecord whose first 8 bytes are the viewer's client
    // id, stored little-endian.
    ASSERT_EQ(client->size(), sizeof(ClientRecord));
    EXPECT_EQ(ByteReader(client->data(), client->size()).U64Le(), viewer_->clientId());

    // Nothing streams before the user's answer.
    StreamConfig config;
    // The config is sent before the answer: if no unit arrives within 1 second, nothing has
    // streamed yet.
    ASSERT_TRUE(viewer_->Send(BuildStreamConfig(config)));
    EXPECT_FALSE(viewer_->NextUnit(1s));

    // A leading byte of 1 is followed by the same record the app received, and the viewer is
    // expected to be accepted after it.
    Bytes answer{1};
    answer.insert(answer.end(), client->begin(), client->end());
    service_->Request(static_cast<uint16_t>(ServiceOp::AnswerConnection), answer, 300);
    Expect(BuildSignInStatus(SignInStatus::Accepted));
    EXPECT_TRUE(app_->WaitFor(AppMsg::ClientConnected, 5s));

    // FirstFrame sends its own config, so the stream starts after acceptance.
    const std::optional<RgbFrame> frame = FirstFrame();
    ASSERT_TRUE(frame) << "no decodable frame reached the viewer";
    EXPECT_EQ(frame->width, kXvfbWidth);
    EXPECT_EQ(frame->height, kXvfbHeight);
}

}  // namespace
}  // namespace vantric::test

// The projector end to end. A peer projects onto this PC: over the real data channel the real service
// starts the real QuorelPlayer in pipe mode, relays the peer's player messages to it and the
// player's answers back, and the picture appears on the (private Xvfb) display. A phone's
// StartProjector message makes the service start the LAN projector, which the phone reaches.
#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <signal.h>

#include <cstring>
#include <fstream>
#include <memory>
#include <string>

#include "base/byte_io.h"
#include "base/runtime_config.h"
#include "common/peer/host_replies.h"
#include "common/peer/peer_protocol.h"
#include "common/peer/peer_requests.h"
#include "service/core/phone/phone_protocol.h"
#include "tests/support/child_process.h"
#include "tests/support/loopback_ports.h"
#include "tests/support/phone/loopback_phone.h"
#include "tests/support/running_service.h"
#include "tests/support/viewer/lan_viewer.h"
#include "tests/support/wait_until.h"
#include "tests/support/x11/xvfb_display.h"

namespace vantric::test {
namespace {

using namespace std::chrono_literals;

constexpr uint8_t kProjector = static_cast<uint8_t>(PeerMsg::Projector);

// A 24-bit BMP of one colour.
void WriteBmp(const std::string& path, int width, int height, uint8_t r, uint8_t g, uint8_t b) {
    const uint32_t row = static_cast<uint32_t>((width * 3 + 3) & ~3);
    const uint32_t size = 54 + row * static_cast<uint32_t>(height);
    Bytes file;
    ByteWriter w(file);
    w.U8('B');
    w.U8('M');
    w.U32Le(size);
    w.U32Le(0);
    w.U32Le(54);
    w.U32Le(40);
    w.U32Le(static_cast<uint32_t>(width));
    w.U32Le(static_cast<uint32_t>(height));
    w.U16Le(1);
    w.U16Le(24);
    w.U32Le(0);
    w.U32Le(row * static_cast<uint32_t>(height));
    w.Zeros(16);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            w.U8(b);
            w.U8(g);
            w.U8(r);
        }
        w.Zeros(row - static_cast<uint32_t>(width) * 3);
    }
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(file.data()), file.size());
}

// The PlayerOp pipe message the peer wraps into PeerProjectorMsg::PlayerOp.
Bytes PlayerFrame(uint16_t type, const Bytes& payload) {
    Bytes frame;
    ByteWriter w(frame);
    w.U16Le(type);
    w.U32Le(static_cast<uint32_t>(payload.size()));
    w.Bytes(payload);
    return BuildPeerMessage(kProjector, static_cast<uint8_t>(PeerProjectorMsg::PlayerOp), frame);
}

Bytes PathPayload(const std::string& path) {
    Bytes b{0, 0};
    for (char c : path) b.insert(b.end(), {static_cast<uint8_t>(c), 0});
    b.insert(b.end(), {0, 0});
    return b;
}

// The colour at (x, y) of the display's root window.
uint32_t PixelAt(const std::string& display, int x, int y) {
    Display* connection = XOpenDisplay(display.c_str());
    if (!connection) return 0xFFFFFFFF;
    XImage* image = XGetImage(connection, DefaultRootWindow(connection), x, y, 1, 1, AllPlanes, ZPixmap);
    uint32_t pixel = 0xFFFFFFFF;
    if (image) {
        pixel = XGetPixel(image, 0, 0) & 0xFFFFFF;
        XDestroyImage(image);
    }
    XCloseDisplay(connection);
    return pixel;
}

ServiceSetup ProjectingServiceSetup() {
    ServiceSetup setup = LoopbackHostSetup(ConnectivityMode::AllowAny);
    setup.environment.emplace("SDL_RENDER_DRIVER", "software");
    setup.environment.emplace("SDL_AUDIODRIVER", "dummy");
    return setup;
}

// A viewer connected and signed in with full access; null (with a failure) otherwise.
std::unique_ptr<LanViewer> SignedInViewer(const RunningService& service) {
    auto viewer = std::make_unique<LanViewer>(service.phonePort());
    const bool signedIn = viewer->SignIn(u"projecting peer");
    EXPECT_TRUE(signedIn) << "the viewer did not sign in";
    return signedIn ? std::move(viewer) : nullptr;
}

// The one projector the service runs; 0 when there is none within the time.
pid_t RunningProjector(const RunningService& service, std::chrono::milliseconds timeout) {
    pid_t projector = 0;
    WaitUntil(
        [&] {
            const std::vector<pid_t> projectors = service.Projectors();
            projector = projectors.size() == 1 ? projectors[0] : 0;
            return projector != 0;
        },
        timeout);
    return projector;
}

TEST(RemoteProjector, APeerOpensTheProjectorThroughTheServiceAndItsPictureAppears) {
    const std::string display = SharedXvfbDisplay();
    ASSERT_FALSE(display.empty());
    RunningService service(ProjectingServiceSetup());
    ASSERT_TRUE(service.WaitUntilReady(20s));
    const std::unique_ptr<LanViewer> signedIn = SignedInViewer(service);
    ASSERT_TRUE(signedIn);
    LanViewer& viewer = *signedIn;

    ASSERT_TRUE(viewer.Send(BuildPeerMessage(kProjector, static_cast<uint8_t>(PeerProjectorMsg::Open))));
    ASSERT_TRUE(viewer.WaitMessage(BuildProjectorReply(ProjectorReply::Started), 30s));
    ASSERT_TRUE(viewer.Send(PlayerFrame(0, Bytes{2, 0, 1})));
    ASSERT_TRUE(viewer.WaitMessage(Bytes{0x0A, 0x02}, 20s)) << "the player's Ready did not come back";

    TempDir folder;
    const std::string picture = folder.path() + "/green.bmp";
    WriteBmp(picture, 200, 100, 0, 200, 0);
    ASSERT_TRUE(viewer.Send(PlayerFrame(3, PathPayload(picture))));
    // The 1280 x 800 window sits in the middle of the display; the picture fills its width.
    EXPECT_TRUE(WaitUntil([&] { return PixelAt(display, kXvfbWidth / 2, kXvfbHeight / 2) == 0x00C800; }))
        << "the centre shows " << std::hex << PixelAt(display, kXvfbWidth / 2, kXvfbHeight / 2);

    ASSERT_TRUE(viewer.Send(PlayerFrame(3, PathPayload("/no/such"))));
    Bytes missing{0x0A, 0x04, 0, 0, 0, 0x10};
    for (char c : std::string("/no/such")) missing.insert(missing.end(), {static_cast<uint8_t>(c), 0});
    EXPECT_TRUE(viewer.WaitMessage(missing, 20s));

    // Close: the player quits, and the service tells the peer once it has ended.
    ASSERT_TRUE(viewer.Send(BuildPeerMessage(kProjector, static_cast<uint8_t>(PeerProjectorMsg::Close))));
    EXPECT_TRUE(viewer.WaitMessage(BuildProjectorReply(ProjectorReply::Closed), 20s));
}

// The peer leaves while its player runs: the player ends (told to quit, or stopped when it
// had no Init and so cannot quit), and the next peer can project again.
TEST(RemoteProjector, APeerThatLeavesEndsItsPlayer) {
    ASSERT_FALSE(SharedXvfbDisplay().empty());
    RunningService service(ProjectingServiceSetup());
    ASSERT_TRUE(service.WaitUntilReady(20s));
    for (const bool initialised : {true, false}) {
        SCOPED_TRACE(initialised ? "after Init" : "before Init");
        std::unique_ptr<LanViewer> viewer = SignedInViewer(service);
        ASSERT_TRUE(viewer);
        ASSERT_TRUE(viewer->Send(BuildPeerMessage(kProjector, static_cast<uint8_t>(PeerProjectorMsg::Open))));
        ASSERT_TRUE(viewer->WaitMessage(BuildProjectorReply(ProjectorReply::Started), 30s));
        if (initialised) {
            ASSERT_TRUE(viewer->Send(PlayerFrame(0, Bytes{2, 0, 1})));
            ASSERT_TRUE(viewer->WaitMessage(Bytes{0x0A, 0x02}, 20s));
        }
        const pid_t player = RunningProjector(service, 10s);
        ASSERT_NE(player, 0);
        viewer.reset();
        EXPECT_TRUE(WaitProcessEnded(player, 40s)) << "the player outlived its peer";
    }
}

// The service stops while a projector runs, or is killed and cannot tell it: the projector
// ends with it.
TEST(RemoteProjector, TheServiceEndEndsThePeersPlayer) {
    ASSERT_FALSE(SharedXvfbDisplay().empty());
    for (const int signal : {SIGTERM, SIGKILL}) {
        SCOPED_TRACE(strsignal(signal));
        RunningService service(ProjectingServiceSetup());
        ASSERT_TRUE(service.WaitUntilReady(20s));
        const std::unique_ptr<LanViewer> viewer = SignedInViewer(service);
        ASSERT_TRUE(viewer);
        ASSERT_TRUE(viewer->Send(BuildPeerMessage(kProjector, static_cast<uint8_t>(PeerProjectorMsg::Open))));
        ASSERT_TRUE(viewer->WaitMessage(BuildProjectorReply(ProjectorReply::Started), 30s));
        ASSERT_TRUE(viewer->Send(PlayerFrame(0, Bytes{2, 0, 1})));
        ASSERT_TRUE(viewer->WaitMessage(Bytes{0x0A, 0x02}, 20s));
        const pid_t player = RunningProjector(service, 10s);
        ASSERT_NE(player, 0);
        service.Signal(signal);
        EXPECT_TRUE(WaitProcessEnded(player, 30s)) << "the player outlived the service";
    }
}

TEST(PhoneProjector, StartProjectorStartsTheLanProjectorWhichAnswersThePhone) {
    ASSERT_FALSE(SharedXvfbDisplay().empty());
    const uint16_t controlPort = FreePort();
    ServiceSetup setup;
    setup.settings = [](SettingsRecord& s) { s.core.bAutoStartup = 1; };
    setup.environment["QUOREL_BIND_ADDRESS"] = "127.0.0.1";
    setup.environment["QUOREL_PORT_PROJECTOR_UDP"] = std::to_string(controlPort);
    setup.environment["QUOREL_PORT_PROJECTOR_HEARTBEAT"] = std::to_string(FreePort());
    RunningService service(std::move(setup));
    ASSERT_TRUE(service.WaitUntilReady(20s));

    LoopbackPhone phone;
    ASSERT_TRUE(phone.bound());
    auto exchange = [&](uint8_t request) -> int {
        phone.SendTo(controlPort, Bytes{request});
        const std::optional<Bytes> answer = phone.Receive(500ms);
        return answer && !answer->empty() ? (*answer)[0] : -1;
    };
    const uint8_t startProjector[] = {static_cast<uint8_t>(service::PhoneMsg::StartProjector), 0};
    bool answered = false;
    for (const auto deadline = std::chrono::steady_clock::now() + 20s;
         !answered && std::chrono::steady_clock::now() < deadline;) {
        // Only a phone that said hello may start it.
        ASSERT_TRUE(service.SendPhoneDatagram(PhoneHello()));
        ASSERT_TRUE(service.SendPhoneDatagram(startProjector));
        answered = exchange(127) == 127;
    }
    ASSERT_TRUE(answered) << "no projector answered on its control port";
    // Idle: CheckIdle is accepted and the projector ends, so the port is free again.
    EXPECT_EQ(exchange(static_cast<uint8_t>(2)), 127);
    EXPECT_TRUE(WaitUntil([&] { return PortIsFree(controlPort); })) << "the projector did not end";
}

TEST(PhoneProjector, TheServiceEndEndsTheLanProjector) {
    ASSERT_FALSE(SharedXvfbDisplay().empty());
    for (const int signal : {SIGTERM, SIGKILL}) {
        SCOPED_TRACE(strsignal(signal));
        const uint16_t controlPort = FreePort();
        ServiceSetup setup;
        setup.settings = [](SettingsRecord& s) { s.core.bAutoStartup = 1; };
        setup.environment["QUOREL_PORT_PROJECTOR_UDP"] = std::to_string(controlPort);
        setup.environment["QUOREL_PORT_PROJECTOR_HEARTBEAT"] = std::to_string(FreePort());
        RunningService service(std::move(setup));
        ASSERT_TRUE(service.WaitUntilReady(20s));
        const uint8_t startProjector[] = {static_cast<uint8_t>(service::PhoneMsg::StartProjector), 0};
        ASSERT_TRUE(service.SendPhoneDatagram(PhoneHello()));
        ASSERT_TRUE(service.SendPhoneDatagram(startProjector));
        const pid_t projector = RunningProjector(service, 20s);
        ASSERT_NE(projector, 0);
        service.Signal(signal);
        EXPECT_TRUE(WaitProcessEnded(projector, 30s)) << "the LAN projector outlived the service";
    }
}

}  // namespace
}  // namespace vantric::test

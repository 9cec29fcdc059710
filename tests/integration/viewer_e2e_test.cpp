// The viewer end to end on one machine: the real QuorelService and QuorelCapture serve
// display A; a second QuorelService (its own runtime folder and ports) is the service of
// the viewing PC, whose viewer window opens on display B, connects to A over LAN signalling
// on loopback and signs in with the password typed into its popup. What A shows appears in
// B's window, a click and a key typed in B's window reach a window on A, and closing the
// viewer ends the host's peer.
// gtest comes before the X headers, whose macros it would trip over.
#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <SDL2/SDL_image.h>

#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>

#include "app/viewer/service_viewer_app.h"
#include "app/viewer/viewer_sessions.h"
#include "base/runtime_config.h"
#include "base/utf16.h"
#include "common/pipe/pipe_endpoint.h"
#include "common/pipe/pipe_message.h"
#include "common/pipe/pipe_names.h"
#include "tests/integration/running_service.h"
#include "tests/support/x11/event_window.h"
#include "tests/support/x11/picture_window.h"
#include "tests/support/x11/xvfb_display.h"

namespace vantric::test {
namespace {

using namespace std::chrono_literals;
using Bytes = std::vector<uint8_t>;

constexpr char kPassword[] = "e2e-view";
// Display B is as large as the viewer's window, which therefore sits at (0, 0).
constexpr int kViewerWidth = 1280;
constexpr int kViewerHeight = 800;
constexpr uint32_t kSquareColour = 0x20C040;

// Windows of B come and go while the test looks at them: their errors are not fatal.
int IgnoreXError(Display*, XErrorEvent*) { return 0; }

// XTest input and screen reads on display B.
class DisplayB {
public:
    explicit DisplayB(const std::string& name) : display_(XOpenDisplay(name.c_str())) {
        XSetErrorHandler(IgnoreXError);
    }
    ~DisplayB() {
        if (display_) XCloseDisplay(display_);
    }
    bool open() const { return display_ != nullptr; }

    void MoveTo(int x, int y) {
        XTestFakeMotionEvent(display_, 0, x, y, CurrentTime);
        XSync(display_, False);
    }
    void Click(int x, int y) {
        MoveTo(x, y);
        std::this_thread::sleep_for(100ms);
        XTestFakeButtonEvent(display_, 1, True, CurrentTime);
        XTestFakeButtonEvent(display_, 1, False, CurrentTime);
        XSync(display_, False);
    }
    // Held for a while, as a person would: the overlay looks at the keys once a frame.
    void Type(KeySym key) {
        const KeyCode code = XKeysymToKeycode(display_, key);
        XTestFakeKeyEvent(display_, code, True, CurrentTime);
        XSync(display_, False);
        std::this_thread::sleep_for(60ms);
        XTestFakeKeyEvent(display_, code, False, CurrentTime);
        XSync(display_, False);
    }
    void TypeText(const std::string& text) {
        for (char c : text) Type(c == '-' ? XK_minus : static_cast<KeySym>(c));
    }
    // Gives the viewer's window the keyboard, once it is mapped.
    bool FocusViewer() {
        Window root = 0;
        Window parent = 0;
        Window* children = nullptr;
        unsigned count = 0;
        if (!XQueryTree(display_, DefaultRootWindow(display_), &root, &parent, &children, &count)) return false;
        bool found = false;
        for (unsigned i = 0; i < count && !found; ++i) {
            char* name = nullptr;
            if (XFetchName(display_, children[i], &name) && name) {
                found = std::strcmp(name, "Quorel Remote Desktop") == 0;
                if (found) XSetInputFocus(display_, children[i], RevertToParent, CurrentTime);
                XFree(name);
            }
        }
        if (children) XFree(children);
        XSync(display_, False);
        return found;
    }
    // The screen as a PNG file, for a person to look at.
    void SaveScreen(const std::string& path) {
        XImage* image = XGetImage(display_, DefaultRootWindow(display_), 0, 0, kViewerWidth, kViewerHeight, AllPlanes,
                                  ZPixmap);
        if (!image) return;
        SDL_Surface* surface = SDL_CreateRGBSurfaceWithFormat(0, kViewerWidth, kViewerHeight, 32, SDL_PIXELFORMAT_XRGB8888);
        for (int y = 0; surface && y < kViewerHeight; ++y) {
            auto* row = reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(surface->pixels) + y * surface->pitch);
            for (int x = 0; x < kViewerWidth; ++x) row[x] = static_cast<uint32_t>(XGetPixel(image, x, y));
        }
        std::filesystem::create_directories(std::filesystem::path(path).parent_path());
        if (surface) IMG_SavePNG(surface, path.c_str());
        SDL_FreeSurface(surface);
        XDestroyImage(image);
    }
    // Pixels of the screen within 40 of the colour on each channel.
    int CountColour(uint32_t rgb) {
        XImage* image = XGetImage(display_, DefaultRootWindow(display_), 0, 0, kViewerWidth, kViewerHeight, AllPlanes,
                                  ZPixmap);
        if (!image) return 0;
        int count = 0;
        for (int y = 0; y < kViewerHeight; ++y) {
            for (int x = 0; x < kViewerWidth; ++x) {
                const unsigned long p = XGetPixel(image, x, y);
                const int dr = std::abs(static_cast<int>((p >> 16) & 0xFF) - static_cast<int>((rgb >> 16) & 0xFF));
                const int dg = std::abs(static_cast<int>((p >> 8) & 0xFF) - static_cast<int>((rgb >> 8) & 0xFF));
                const int db = std::abs(static_cast<int>(p & 0xFF) - static_cast<int>(rgb & 0xFF));
                if (dr < 40 && dg < 40 && db < 40) ++count;
            }
        }
        XDestroyImage(image);
        return count;
    }

private:
    Display* display_;
};

template <typename Predicate>
bool Eventually(Predicate done, std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < deadline) {
        if (done()) return true;
        std::this_thread::sleep_for(100ms);
    }
    return done();
}

TEST(ViewerEndToEndTest, TheViewerOnDisplayBShowsAndControlsDisplayA) {
    const std::string displayA = SharedXvfbDisplay();
    ASSERT_FALSE(displayA.empty());
    PrivateXvfb serverB("", std::to_string(kViewerWidth) + "x" + std::to_string(kViewerHeight) + "x24");
    ASSERT_FALSE(serverB.name().empty());
    DisplayB b(serverB.name());
    ASSERT_TRUE(b.open());

    // Display A: a coloured square on the left, a window that records input on the right.
    PictureWindow square(300, 150, 600, 600, displayA);
    square.Fill(0, 0, 600, 600, kSquareColour);
    EventWindow target(kXvfbWidth / 2, 0, kXvfbWidth / 2, kXvfbHeight, displayA);

    ServiceSetup setup;
    setup.settings = [](SettingsRecord& s) {
        s.core.bAutoStartup = 1;
        s.core.Connectivity = ConnectivityMode::NeedPassword;
        std::strncpy(s.core.szPsw, kPassword, sizeof s.core.szPsw - 1);
    };
    setup.environment.emplace("QUOREL_RTC_LOOPBACK", "1");
    RunningService service(std::move(setup));
    ASSERT_TRUE(service.WaitUntilReady(30s));
    // The viewing PC's service serves this process's runtime folder, where its pipe is found.
    ServiceSetup viewingSetup;
    viewingSetup.runtimeDir = RuntimeConfig::Get().runtimeDir;
    viewingSetup.settings = [](SettingsRecord& s) { CopyToField(s.core.szHostName, u"viewer of B"); };
    RunningService viewingService(std::move(viewingSetup));
    ASSERT_TRUE(viewingService.WaitUntilReady(30s));

    // The viewer's process side: SDL opens display B.
    setenv("QUOREL_RTC_LOOPBACK", "1", 1);
    setenv("DISPLAY", serverB.name().c_str(), 1);
    setenv("SDL_RENDER_DRIVER", "software", 1);
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    SetMaxPipeMessageSize(kProgramMaxPipeMessageSize);
    PipeEndpoint pipe(kAppPipe, kServicePipe, PipeVariant::Vantric);
    viewer::ServiceViewerApp app(pipe, false, [](std::string_view key) { return std::string(key); });
    viewer::ClientOptions options;
    options.hostPort = service.phonePort();
    auto sessions = std::make_unique<viewer::ViewerSessions>(app, VIEWER_PROGRAM_DIR, options);
    viewer::LanHostRecord host;
    host.ipv4 = htonl(INADDR_LOOPBACK);
    host.protocolVersion = 40;
    host.hostId = std::string(32, 'A');
    ASSERT_TRUE(sessions->StartLanViewerSession(host));
    EXPECT_FALSE(sessions->StartLanViewerSession(host)) << "one session per host";

    // The password popup: typed into the window once the host has offered it.
    ASSERT_TRUE(Eventually([&] { return b.FocusViewer(); }, 20s)) << "no viewer window on display B";
    const auto peerOpen = [&] {
        const std::optional<Bytes> peers = service.Request(static_cast<uint16_t>(ServiceOp::GetPeersInfo));
        return peers && std::string(peers->begin(), peers->end()).find("\"open\":true") != std::string::npos;
    };
    ASSERT_TRUE(Eventually(peerOpen, 40s)) << "the data channel did not open";
    std::this_thread::sleep_for(1s);
    b.SaveScreen(std::string(VANTRIC_SCREENSHOT_DIR) + "/viewer-e2e-password.png");
    // The square of A in B's window once signed in: 600 x 600 of 3840 x 1080 drawn at a third
    // of its size.
    const auto squareShown = [&] { return b.CountColour(kSquareColour) > 150 * 150; };
    bool shown = false;
    for (int attempt = 0; attempt < 5 && !shown; ++attempt) {
        b.MoveTo(kViewerWidth / 2, kViewerHeight / 2);
        b.FocusViewer();
        for (int i = 0; i < 12; ++i) b.Type(XK_BackSpace);
        b.TypeText(kPassword);
        b.Type(XK_Return);
        shown = Eventually(squareShown, 10s);
    }
    EXPECT_TRUE(shown) << "the square did not appear in the viewer; pixels of its colour: "
                       << b.CountColour(kSquareColour);
    b.SaveScreen(std::string(VANTRIC_SCREENSHOT_DIR) + "/viewer-e2e-display-b.png");

    // The host knows the viewer by the viewing PC's host name.
    const std::optional<Bytes> peers = service.Request(static_cast<uint16_t>(ServiceOp::GetPeersInfo));
    ASSERT_TRUE(peers);
    EXPECT_NE(std::string(peers->begin(), peers->end()).find("viewer of B"), std::string::npos);

    // A click and a key in B's window over the target's half of the picture.
    const int pictureTop = (kViewerHeight - kViewerWidth * kXvfbHeight / kXvfbWidth) / 2;
    const int clickX = kViewerWidth * 3 / 4;
    const int clickY = pictureTop + kViewerWidth * kXvfbHeight / kXvfbWidth / 2;
    target.Clear();
    bool clicked = false;
    for (int attempt = 0; attempt < 5 && !clicked; ++attempt) {
        b.MoveTo(clickX - 10, clickY);
        b.Click(clickX, clickY);
        clicked = target.WaitFor(
            [](const std::vector<RecordedEvent>& events) {
                return std::any_of(events.begin(), events.end(),
                                   [](const RecordedEvent& e) { return e.type == ButtonPress && e.button == 1; });
            },
            3s);
    }
    EXPECT_TRUE(clicked) << "the click did not reach display A";
    b.FocusViewer();
    b.Type(XK_k);
    EXPECT_TRUE(target.WaitFor(
        [](const std::vector<RecordedEvent>& events) {
            return std::any_of(events.begin(), events.end(),
                               [](const RecordedEvent& e) { return e.type == KeyPress && e.keysym == XK_k; });
        },
        10s))
        << "the key did not reach display A";

    // Closing the viewer ends its peer on the host.
    sessions.reset();
    EXPECT_TRUE(Eventually(
        [&] {
            const std::optional<Bytes> peers = service.Request(static_cast<uint16_t>(ServiceOp::GetPeersInfo));
            return peers && std::string(peers->begin(), peers->end()).find("\"id\"") == std::string::npos;
        },
        20s))
        << "the host still holds the viewer's peer";
    setenv("DISPLAY", displayA.c_str(), 1);
}

}  // namespace
}  // namespace vantric::test

// The viewer end to end on one machine: the real QuorelService and QuorelCapture serve
// display A, with a PulseAudio server playing a tone; a second QuorelService (its own
// runtime folder and ports) is the service of the viewing PC, whose real Vantric runs on
// display B. Asked over its pipe to connect to A (as the UI program asks), Vantric opens a
// viewer window on B beside its Qt GUI, which connects over LAN signalling on loopback and
// signs in with the password typed into its popup. What A shows appears in B's window, A's
// tone arrives in the viewer's sound output (SDL's disk driver), a click and a key typed in
// B's window reach a window on A, and closing the window ends the host's peer.
// gtest and the sound fixtures come before the X headers, whose macros they would trip over.
#include <gtest/gtest.h>

#include "tests/support/audio/private_pulse_server.h"
#include "tests/support/audio/tone_analysis.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <SDL2/SDL_image.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "base/runtime_config.h"
#include "base/utf16.h"
#include "common/protocol/service_op.h"
#include "tests/integration/viewing_vantric.h"
#include "tests/support/child_process.h"
#include "tests/support/running_service.h"
#include "tests/support/wait_until.h"
#include "tests/support/x11/event_window.h"
#include "tests/support/x11/picture_window.h"
#include "tests/support/x11/window_draws.h"
#include "tests/support/x11/x_windows.h"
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
    explicit DisplayB(const std::string& name) : name_(name), display_(XOpenDisplay(name.c_str())) {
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
    // The press follows once the viewer has drawn with the pointer there (every event makes
    // it draw a few frames), so its overlay, as last drawn, knows what lies under the
    // pointer; three draws, as one may have begun before and the overlay takes an earlier
    // click's press and release a frame each.
    void Click(int x, int y) {
        WhenViewerDrew([&] { MoveTo(x, y); }, 3);
        XTestFakeButtonEvent(display_, 1, True, CurrentTime);
        XTestFakeButtonEvent(display_, 1, False, CurrentTime);
        XSync(display_, False);
    }
    // Held for a frame of the viewer, as a person would: the overlay looks at the keys once a
    // frame.
    void Type(KeySym key) {
        const KeyCode code = XKeysymToKeycode(display_, key);
        WhenViewerDrew(
            [&] {
                XTestFakeKeyEvent(display_, code, True, CurrentTime);
                XSync(display_, False);
            },
            2);
        XTestFakeKeyEvent(display_, code, False, CurrentTime);
        XSync(display_, False);
    }
    void TypeText(const std::string& text) {
        for (char c : text) Type(c == '-' ? XK_minus : static_cast<KeySym>(c));
    }
    // The viewer's window, or 0 while none is mapped.
    Window ViewerWindow() { return WindowNamed(display_, "Quorel Remote Desktop"); }
    // Gives the viewer's window the keyboard, once it is mapped.
    bool FocusViewer() {
        const Window window = ViewerWindow();
        if (!window) return false;
        XSetInputFocus(display_, window, RevertToParent, CurrentTime);
        XSync(display_, False);
        // Keys typed from now on reach it.
        return WaitUntil([&] {
            Window focused = 0;
            int revert = 0;
            XGetInputFocus(display_, &focused, &revert);
            return focused == window;
        });
    }
    // Asks the viewer's window to close, as a window manager does.
    bool CloseViewer() {
        const Window window = ViewerWindow();
        if (!window) return false;
        AskToClose(display_, window);
        return true;
    }
    // The screen as a PNG file, for a person to look at.
    void SaveScreen(const std::string& path) {
        XImage* image =
            XGetImage(display_, DefaultRootWindow(display_), 0, 0, kViewerWidth, kViewerHeight, AllPlanes, ZPixmap);
        if (!image) return;
        SDL_Surface* surface =
            SDL_CreateRGBSurfaceWithFormat(0, kViewerWidth, kViewerHeight, 32, SDL_PIXELFORMAT_XRGB8888);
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
        XImage* image =
            XGetImage(display_, DefaultRootWindow(display_), 0, 0, kViewerWidth, kViewerHeight, AllPlanes, ZPixmap);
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
    // Does `act` (input to the viewer), then waits until the viewer's window has drawn
    // `draws` times after it.
    void WhenViewerDrew(const std::function<void()>& act, int draws) {
        const Window window = ViewerWindow();
        if (!window) {
            ADD_FAILURE() << "no viewer window";
            act();
            return;
        }
        if (window != drawnWindow_) {
            draws_ = std::make_unique<WindowDraws>(name_, window);
            drawnWindow_ = window;
        }
        EXPECT_TRUE(draws_->WaitForDrawsAfter(act, draws)) << "the viewer's window did not draw";
    }

    std::string name_;
    Display* display_;
    std::unique_ptr<WindowDraws> draws_;
    Window drawnWindow_ = 0;
};

// The last half second of the viewer's sound output (48 kHz stereo, 16-bit): its left
// channel, or nothing while the file is shorter.
std::vector<int16_t> LastHalfSecond(const std::string& path) {
    constexpr size_t kBytes = 48000 * 2 * 2 / 2;
    std::ifstream file(path, std::ios::binary | std::ios::ate);
    const std::streamoff size = file ? static_cast<std::streamoff>(file.tellg()) : 0;
    if (size < static_cast<std::streamoff>(kBytes)) return {};
    std::vector<int16_t> samples(kBytes / 2);
    file.seekg((size - static_cast<std::streamoff>(kBytes)) & ~std::streamoff(3));
    file.read(reinterpret_cast<char*>(samples.data()), static_cast<std::streamsize>(kBytes));
    return Channel(samples, 2, 0);
}

TEST(ViewerEndToEndTest, VantricOnDisplayBShowsHearsAndControlsDisplayA) {
    const std::string displayA = SharedXvfbDisplay();
    ASSERT_FALSE(displayA.empty());
    PrivateXvfb serverB("", std::to_string(kViewerWidth) + "x" + std::to_string(kViewerHeight) + "x24");
    ASSERT_FALSE(serverB.name().empty());
    DisplayB b(serverB.name());
    ASSERT_TRUE(b.open());
    // A's sound: a tone playing into the default sink its service records.
    std::unique_ptr<PrivatePulseServer> pulse;
    if (PulseAudioInstalled()) pulse = std::make_unique<PrivatePulseServer>();
    ASSERT_TRUE(!pulse || pulse->running());

    // Display A: a coloured square on the left, a window that records input on the right.
    PictureWindow square(300, 150, 600, 600, displayA);
    square.Fill(0, 0, 600, 600, kSquareColour);
    EventWindow target(kXvfbWidth / 2, 0, kXvfbWidth / 2, kXvfbHeight, displayA);

    ServiceSetup setup = LoopbackHostSetup(ConnectivityMode::NeedPassword, kPassword);
    if (pulse) setup.environment.emplace("XDG_RUNTIME_DIR", pulse->runtimeDir());
    RunningService service(std::move(setup));
    ASSERT_TRUE(service.WaitUntilReady(30s));
    // The viewing PC's service serves this process's runtime folder, where Vantric finds it.
    ServiceSetup viewingSetup;
    viewingSetup.runtimeDir = RuntimeConfig::Get().runtimeDir;
    viewingSetup.settings = [](SettingsRecord& s) { CopyToField(s.core.szHostName, u"viewer of B"); };
    RunningService viewingService(std::move(viewingSetup));
    ASSERT_TRUE(viewingService.WaitUntilReady(30s));

    // Vantric on display B; A's phone port is where its viewer says hello.
    TempDir soundFolder;
    const std::string sound = soundFolder.path() + "/viewer-sound.raw";
    ViewingVantric app(serverB.name(), service.phonePort(),
                       {{"SDL_AUDIODRIVER", "disk"}, {"SDL_DISKAUDIOFILE", sound}});
    ASSERT_TRUE(app.WaitUntilStarted(60s)) << app.Log();
    EXPECT_EQ(app.ConnectToLocalHost(), 0u) << app.Log();
    EXPECT_EQ(app.ConnectToLocalHost(), 2u) << "one session per host";

    // The password popup: typed into the window once the host has offered it.
    ASSERT_TRUE(WaitUntil([&] { return b.FocusViewer(); }, 20s)) << "no viewer window on display B\n" << app.Log();
    const auto peerOpen = [&] {
        const std::optional<Bytes> peers = service.Request(static_cast<uint16_t>(ServiceOp::GetPeersInfo));
        return peers && std::string(peers->begin(), peers->end()).find("\"open\":true") != std::string::npos;
    };
    ASSERT_TRUE(WaitUntil(peerOpen, 40s)) << "the data channel did not open\n" << app.Log();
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
        shown = WaitUntil(squareShown, 10s);
    }
    EXPECT_TRUE(shown) << "the square did not appear in the viewer; pixels of its colour: "
                       << b.CountColour(kSquareColour);
    b.SaveScreen(std::string(VANTRIC_SCREENSHOT_DIR) + "/viewer-e2e-display-b.png");

    // The host knows the viewer by the viewing PC's host name.
    const std::optional<Bytes> peers = service.Request(static_cast<uint16_t>(ServiceOp::GetPeersInfo));
    ASSERT_TRUE(peers);
    EXPECT_NE(std::string(peers->begin(), peers->end()).find("viewer of B"), std::string::npos);

    // A's tone in the viewer's sound output.
    if (pulse) {
        std::vector<int16_t> heard;
        const bool toneHeard = WaitUntil(
            [&] {
                heard = LastHalfSecond(sound);
                return PeakOf(heard) > 1000 && std::abs(ToneFrequency(heard, 48000) - kToneHz) < 5.0;
            },
            30s);
        EXPECT_TRUE(toneHeard) << "peak " << PeakOf(heard) << ", frequency " << ToneFrequency(heard, 48000);
    }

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

    // Closing the viewer's window ends its peer on the host; Vantric goes on and can view A
    // again.
    ASSERT_TRUE(b.CloseViewer());
    EXPECT_TRUE(WaitUntil(
        [&] {
            const std::optional<Bytes> peers = service.Request(static_cast<uint16_t>(ServiceOp::GetPeersInfo));
            return peers && std::string(peers->begin(), peers->end()).find("\"id\"") == std::string::npos;
        },
        20s))
        << "the host still holds the viewer's peer";
    EXPECT_TRUE(app.process().Running());
    EXPECT_TRUE(WaitUntil([&] { return app.ConnectToLocalHost() == 0u; }, 20s)) << "A cannot be viewed again";

    EXPECT_EQ(app.QuitAll(30s), std::pair(0, 1)) << app.Log();
}

}  // namespace
}  // namespace vantric::test

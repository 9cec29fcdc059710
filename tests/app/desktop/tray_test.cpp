// The built Vantric with a tray host (trayer) on a private Xvfb display: the tray icon is
// embedded, its menu opens on a right click and its Exit ends the app and tells the UI
// program; and opening starts the UI program beside Vantric instead of showing the window.
#include <gtest/gtest.h>

// Qt's headers come before the X headers, whose macros they would trip over.
#include <QImage>

#include <X11/Xlib.h>
#include <X11/keysym.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "tests/support/app/fake_ui_peer.h"
#include "tests/support/private_vantric.h"
#include "tests/support/wait_until.h"
#include "tests/support/x11/x_windows.h"
#include "tests/support/x11/xvfb_display.h"

namespace vantric::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

class VantricTrayTest : public ::testing::Test {
protected:
    VantricTrayTest() { vantric_.WithoutService(); }
    ~VantricTrayTest() override {
        if (display_) XCloseDisplay(display_);
    }

    // Xvfb and trayer; false when either is missing.
    bool StartTrayHost() {
        if (xvfb_.name().empty()) return false;
        vantric_.env()["DISPLAY"] = xvfb_.name();
        vantric_.env()["QT_QPA_PLATFORM"] = "xcb";
        display_ = XOpenDisplay(xvfb_.name().c_str());
        if (!display_) return false;
        tray_ = std::make_unique<ProgramProcess>(
            "/usr/bin/trayer",
            std::vector<std::string>{"--edge", "top", "--align", "right", "--widthtype", "request", "--height", "32",
                                     "--transparent", "false", "--tint", "0x282c35"},
            vantric_.env(), vantric_.folder() + "/trayer.log");
        const Atom selection = XInternAtom(display_, "_NET_SYSTEM_TRAY_S0", False);
        return WaitUntil([&] { return XGetSelectionOwner(display_, selection) != None; });
    }

    // Vantric's windows that another window holds: the tray icon embedded in the tray host.
    std::vector<Window> EmbeddedIcons() {
        std::vector<Window> embedded;
        for (Window w : WindowsOfClass(display_, "Vantric"))
            if (ParentOf(display_, w) != DefaultRootWindow(display_)) embedded.push_back(w);
        return embedded;
    }

    // Vantric's windows straight under the root that are mapped.
    std::vector<Window> TopLevels() {
        std::vector<Window> top;
        for (Window w : WindowsOfClass(display_, "Vantric"))
            if (ParentOf(display_, w) == DefaultRootWindow(display_)) top.push_back(w);
        return top;
    }

    void SaveScreen(const std::string& name) {
        const std::optional<ScreenPicture> picture = TakeScreenPicture(display_);
        ASSERT_TRUE(picture);
        const QImage image(picture->bgra.data(), picture->width, picture->height, picture->width * 4,
                           QImage::Format_RGB32);
        fs::create_directories(VANTRIC_SCREENSHOT_DIR);
        EXPECT_TRUE(image.save(QString::fromStdString(std::string(VANTRIC_SCREENSHOT_DIR) + "/" + name + ".png")));
    }

    PrivateVantric vantric_{VANTRIC_EXE, VANTRIC_LANG_DIR};
    PrivateXvfb xvfb_{{}, "1024x768x24"};
    Display* display_ = nullptr;
    std::unique_ptr<ProgramProcess> tray_;
};

TEST_F(VantricTrayTest, IconEmbedsAndItsMenuExits) {
    ASSERT_TRUE(StartTrayHost()) << "no Xvfb or no trayer (scripts/setup installs both)";
    FakeUiPeer ui;
    const std::unique_ptr<ProgramProcess> app = vantric_.Start({}, "vantric.log");
    ASSERT_TRUE(app->WaitForLog(kVantricShown, 60s)) << app->Log();

    std::vector<Window> icons;
    WaitUntil([&] { return !(icons = EmbeddedIcons()).empty(); });
    ASSERT_EQ(icons.size(), 1u) << "the tray icon was not embedded\n" << app->Log();
    ASSERT_TRUE(WaitUntil([&] { return Painted(display_, icons[0]); })) << "the tray icon was not painted";
    SaveScreen("tray_with_main_window");

    const std::vector<Window> before = TopLevels();
    ClickInWindow(display_, icons[0], 8, 8, 3);
    Window menu = 0;
    ASSERT_TRUE(WaitUntil(
        [&] {
            for (Window w : TopLevels())
                if (std::find(before.begin(), before.end(), w) == before.end()) menu = w;
            return menu != 0;
        },
        10s))
        << "no menu opened\n"
        << app->Log();
    // Keys go to the menu once it shows.
    ASSERT_TRUE(WaitUntil([&] { return Painted(display_, menu); })) << "the menu was not painted";
    SaveScreen("tray_menu");

    // Open, then Exit.
    TypeKey(display_, XK_Down);
    TypeKey(display_, XK_Down);
    TypeKey(display_, XK_Return);
    const int code = app->WaitForExit(30s);
    EXPECT_TRUE(code == 0 || code == 1) << code << "\n" << app->Log();
    const std::vector<UiMessage> messages = ui.WaitFor(1, 10000);
    ASSERT_FALSE(messages.empty());
    EXPECT_EQ(messages.back().type, 11);
}

TEST_F(VantricTrayTest, OpeningStartsTheUiProgramInsteadOfTheWindow) {
    const std::string marker = vantric_.folder() + "/ui-started";
    {
        std::ofstream script(vantric_.folder() + "/bin/VantricUI");
        script << "#!/bin/sh\ntouch '" << marker << "'\n";
    }
    fs::permissions(vantric_.folder() + "/bin/VantricUI", fs::perms::owner_all);
    vantric_.env()["QT_QPA_PLATFORM"] = "offscreen";
    const std::unique_ptr<ProgramProcess> app = vantric_.Start({}, "vantric.log");
    ASSERT_TRUE(app->WaitForLog(kVantricStartedUp, 60s)) << app->Log();
    EXPECT_TRUE(WaitUntil([&] { return fs::exists(marker); })) << "the UI program was not started\n" << app->Log();
    EXPECT_EQ(app->Log().find(kVantricShown), std::string::npos) << app->Log();

    fs::remove(vantric_.folder() + "/bin/VantricUI");
    EXPECT_EQ(vantric_.Start({}, "second.log")->WaitForExit(60s), 0);
    EXPECT_TRUE(app->WaitForLog(kVantricShown, 30s)) << "without the UI program the window shows\n" << app->Log();
}

}  // namespace
}  // namespace vantric::test

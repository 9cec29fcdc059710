// The desktop app end to end: the real QuorelService and the real Vantric on the private
// Xvfb display. Vantric announces itself (until then the service drops phone traffic), the
// service asks it to confirm a remote viewer, the user's clicks in the confirmation window
// refuse or sign in the viewer, and "Vantric qa" ends both.
#include <gtest/gtest.h>

// Qt's headers come before the X headers, whose macros they would trip over.
#include "app/desktop/ui/theme.h"

#include <X11/Xlib.h>

#include <cstring>
#include <filesystem>
#include <functional>

#include "base/runtime_config.h"
#include "common/peer/peer_protocol.h"
#include "common/peer/session_messages.h"
#include "tests/support/private_runtime_dir.h"
#include "tests/support/private_vantric.h"
#include "tests/support/running_service.h"
#include "tests/support/viewer/lan_viewer.h"
#include "tests/support/x11/x_windows.h"
#include "tests/support/x11/xvfb_display.h"

namespace vantric::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr char kConfirmationTitle[] = "Connection request";

// A click on a button of the confirmation window, placed by its layout in dialog units.
std::function<void(Display*, Window)> ClickAt(QRect button) {
    return [button](Display* display, Window window) {
        ClickInWindow(display, window, button.center().x(), button.center().y());
    };
}

bool WaitForNoWindowNamed(Display* display, const std::string& title, std::chrono::milliseconds timeout) {
    const auto end = std::chrono::steady_clock::now() + timeout;
    while (!WindowsNamed(display, title).empty()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(50ms);
    }
    return true;
}

TEST(DesktopAppEndToEnd, TheUsersAnswerRefusesOrSignsInAViewer) {
    UsePrivateRuntimeDir();
    ASSERT_FALSE(SharedXvfbDisplay().empty());
    ServiceSetup setup;
    setup.runtimeDir = RuntimeConfig::Get().runtimeDir;
    setup.settings = [](SettingsRecord& s) {
        s.core.bAutoStartup = 0;  // phone traffic waits for the desktop app
        s.core.Connectivity = ConnectivityMode::NeedConfirm;
        std::strncpy(s.core.szPsw, "e2e-password", sizeof s.core.szPsw - 1);
    };
    setup.environment.emplace("QUOREL_RTC_LOOPBACK", "1");
    RunningService service(std::move(setup));
    ASSERT_TRUE(service.WaitUntilReady(20s)) << "the service or its capture helper did not come up";
    LanViewer viewer(service.phonePort());
    ASSERT_TRUE(viewer.ready());
    EXPECT_FALSE(viewer.SayHello(2s)) << "phone traffic was taken before the desktop app announced itself";

    PrivateVantric vantric(VANTRIC_EXE, VANTRIC_LANG_DIR);
    vantric.env()["DISPLAY"] = SharedXvfbDisplay();
    vantric.env()["QT_QPA_PLATFORM"] = "xcb";
    const std::unique_ptr<ProgramProcess> started = vantric.Start({}, "vantric.log");
    ProgramProcess& app = *started;
    ASSERT_TRUE(app.WaitForLog(kVantricStartedUp, 60s)) << app.Log();
    EXPECT_TRUE(app.WaitForLog(kVantricShown, 10s)) << app.Log();
    // The service has no application path recorded: the first run turned autostart on.
    EXPECT_TRUE(fs::exists(vantric.folder() + "/home/.config/autostart/Vantric.desktop"));

    ASSERT_TRUE(viewer.SayHello(20s)) << "the service still drops phone traffic";
    ASSERT_TRUE(viewer.Connect(40s)) << "the data channel did not open";
    Display* display = XOpenDisplay(SharedXvfbDisplay().c_str());
    ASSERT_TRUE(display);
    // Each hello is decided anew: the viewer asks again after a refusal.
    const struct {
        const char* answer;
        std::function<void(Display*, Window)> act;
        SignInStatus status;
    } rounds[] = {
        {"reject", ClickAt(desktop::ui::DluRect(55, 83, 50, 14)), SignInStatus::RejectedByUser},
        {"close", [](Display* d, Window w) { AskToClose(d, w); }, SignInStatus::RejectedByUser},
        {"accept", ClickAt(desktop::ui::DluRect(125, 83, 50, 14)), SignInStatus::Accepted},
    };
    for (const auto& round : rounds) {
        ASSERT_TRUE(viewer.Send(BuildHello(static_cast<uint8_t>(PeerAccess::Full), u"e2e viewer")));
        ASSERT_TRUE(viewer.WaitMessage(BuildSignInStatus(SignInStatus::AwaitingConfirmation), 20s)) << round.answer;
        const Window dialog = WaitForWindowNamed(display, kConfirmationTitle, 30s);
        ASSERT_NE(dialog, 0u) << round.answer << ": no confirmation window\n" << app.Log();
        std::this_thread::sleep_for(300ms);  // let it finish mapping and painting
        round.act(display, dialog);
        std::string seen;
        EXPECT_TRUE(viewer.WaitMessage(BuildSignInStatus(round.status), 20s, &seen))
            << round.answer << ", seen instead: " << seen << "\n"
            << app.Log();
        EXPECT_TRUE(WaitForNoWindowNamed(display, kConfirmationTitle, 10s)) << round.answer;
    }
    XCloseDisplay(display);
    char expected[80];
    std::snprintf(expected, sizeof expected, "connection confirmation asked for client %016llx",
                  static_cast<unsigned long long>(viewer.clientId()));
    EXPECT_TRUE(app.WaitForLog(expected, 1s)) << app.Log();

    EXPECT_EQ(vantric.Start({"qa"}, "qa.log")->WaitForExit(30s), 0);
    EXPECT_EQ(app.WaitForExit(30s), 1) << app.Log();
}

}  // namespace
}  // namespace vantric::test

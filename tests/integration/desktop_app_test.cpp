// The desktop app end to end: the real QuorelService and the real Vantric on the private
// Xvfb display. Vantric announces itself (until then the service drops phone traffic), the
// service asks it to confirm a remote viewer, the user's clicks in the confirmation window
// refuse or sign in the viewer, and "Vantric qa" ends both. Of two waiting viewers, the one
// that vanishes loses its window, and only it.
#include <gtest/gtest.h>

// Qt's headers come before the X headers, whose macros they would trip over.
#include "app/desktop/ui/theme.h"

#include <X11/Xlib.h>

#include <signal.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>

#include "base/runtime_config.h"
#include "common/peer/peer_protocol.h"
#include "common/peer/session_messages.h"
#include "common/protocol/service_op.h"
#include "common/settings/settings_blob.h"
#include "tests/support/private_runtime_dir.h"
#include "tests/support/private_vantric.h"
#include "tests/support/running_service.h"
#include "tests/support/viewer/lan_viewer.h"
#include "tests/support/wait_until.h"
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
    return WaitUntil([&] { return WindowsNamed(display, title).empty(); }, timeout);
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
        ASSERT_TRUE(WaitUntil([&] { return Painted(display, dialog); })) << round.answer << ": never painted";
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

// A viewer that says hello, waits for the host's user and then for its end, killed. Writes
// "waiting" into the file args[1] once the host said it asks. args: the phone port, the file.
VANTRIC_CHILD_ROLE(waiting_viewer) {
    if (args.size() != 2) return 2;
    LanViewer viewer(static_cast<uint16_t>(std::stoi(args[0])));
    if (!viewer.ready() || !viewer.SayHello(20s) || !viewer.Connect(40s)) return 3;
    if (!viewer.Send(BuildHello(static_cast<uint8_t>(PeerAccess::Full), u"Waiting viewer"))) return 4;
    if (!viewer.WaitMessage(BuildSignInStatus(SignInStatus::AwaitingConfirmation), 20s)) return 5;
    std::ofstream(args[1]) << viewer.clientId() << "\n";
    for (;;) std::this_thread::sleep_for(1s);
}

// The client id a waiting viewer wrote, once it waits; 0 when it does not within the time.
uint64_t WaitingClient(const std::string& file, std::chrono::milliseconds timeout) {
    uint64_t id = 0;
    return WaitUntil([&] { return static_cast<bool>(std::ifstream(file) >> id); }, timeout) ? id : 0;
}

bool AllowListHas(RunningService& service, uint64_t id) {
    const std::optional<std::vector<uint8_t>> blob = service.Request(static_cast<uint16_t>(ServiceOp::GetSettings));
    if (!blob) return false;
    SettingsRecord record;
    InitSettingsRecord(record);
    if (DeserializeSettings(record, blob->data(), blob->size()) != 0) return false;
    return std::any_of(record.allowList.begin(), record.allowList.end(),
                       [id](const ClientRecord& entry) { return entry.clientId == id; });
}

TEST(DesktopAppEndToEnd, AVanishedPartyLosesOnlyItsOwnConfirmation) {
    UsePrivateRuntimeDir();
    ASSERT_FALSE(SharedXvfbDisplay().empty());
    ServiceSetup setup;
    setup.runtimeDir = RuntimeConfig::Get().runtimeDir;
    setup.settings = [](SettingsRecord& s) {
        s.core.bAutoStartup = 0;
        s.core.Connectivity = ConnectivityMode::NeedConfirm;
    };
    setup.environment.emplace("QUOREL_RTC_LOOPBACK", "1");
    RunningService service(std::move(setup));
    ASSERT_TRUE(service.WaitUntilReady(20s)) << "the service or its capture helper did not come up";

    PrivateVantric vantric(VANTRIC_EXE, VANTRIC_LANG_DIR);
    vantric.env()["DISPLAY"] = SharedXvfbDisplay();
    vantric.env()["QT_QPA_PLATFORM"] = "xcb";
    const std::unique_ptr<ProgramProcess> app = vantric.Start({"silent"}, "vantric.log");
    ASSERT_TRUE(app->WaitForLog(kVantricStartedUp, 60s)) << app->Log();

    TempDir dir;
    const std::string staysFile = dir.path() + "/stays";
    const std::string vanishesFile = dir.path() + "/vanishes";
    // One after the other: each is asked about before the next says hello.
    ChildProcess stays("waiting_viewer", {std::to_string(service.phonePort()), staysFile});
    const uint64_t staysId = WaitingClient(staysFile, 90s);
    ASSERT_NE(staysId, 0u) << app->Log();
    ChildProcess vanishes("waiting_viewer", {std::to_string(service.phonePort()), vanishesFile});
    const uint64_t vanishesId = WaitingClient(vanishesFile, 90s);
    ASSERT_NE(vanishesId, 0u) << app->Log();

    Display* display = XOpenDisplay(SharedXvfbDisplay().c_str());
    ASSERT_TRUE(display);
    const auto windows = [&] { return WindowsNamed(display, kConfirmationTitle).size(); };
    ASSERT_TRUE(WaitUntil([&] { return windows() == 2; }, 30s)) << app->Log();

    // Killed: its channel goes silent and the service ends it; its question is withdrawn.
    vanishes.Kill(SIGKILL);
    vanishes.Wait();
    char left[80];
    std::snprintf(left, sizeof left, "client %016llx left before it was answered",
                  static_cast<unsigned long long>(vanishesId));
    ASSERT_TRUE(app->WaitForLog(left, 60s)) << app->Log();
    EXPECT_TRUE(WaitUntil([&] { return windows() == 1; }, 10s)) << app->Log();
    EXPECT_FALSE(AllowListHas(service, vanishesId));

    // The one still waiting keeps its window, and its answer still reaches it.
    const Window remaining = WaitForWindowNamed(display, kConfirmationTitle, 5s);
    ASSERT_NE(remaining, 0u);
    ASSERT_TRUE(WaitUntil([&] { return Painted(display, remaining); })) << "never painted";
    const QRect allow = desktop::ui::DluRect(195, 83, 106, 14);
    ClickAt(QRect(allow.right() - 20, allow.top(), 20, allow.height()))(display, remaining);
    EXPECT_TRUE(WaitUntil([&] { return AllowListHas(service, staysId); }, 20s)) << app->Log();
    EXPECT_FALSE(AllowListHas(service, vanishesId));
    XCloseDisplay(display);
    app->Kill(SIGTERM);
}

}  // namespace
}  // namespace vantric::test

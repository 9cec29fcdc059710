// The desktop app follows the service while it runs: the real Vantric started without a
// service, then the real QuorelService started, stopped and started again. Each change shows
// on the connection page and in the tray's tool tip (as Vantric logs them), and each time the
// service comes the start-up requests run again: the service takes phone traffic (the app
// announced itself), holds the user folders, and the autostart entry is written on its
// first run.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>

#include "base/runtime_config.h"
#include "common/protocol/service_op.h"
#include "common/settings/settings_record.h"
#include "tests/support/private_runtime_dir.h"
#include "tests/support/private_vantric.h"
#include "tests/support/running_service.h"
#include "tests/support/viewer/lan_viewer.h"
#include "tests/support/wait_until.h"
#include "tests/support/x11/xvfb_display.h"

namespace vantric::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr char kMissing[] = "the service is missing; page and tray:";
constexpr char kThere[] = "the service is there; tray:";

size_t Count(const std::string& log, const std::string& text) {
    size_t count = 0;
    for (size_t at = log.find(text); at != std::string::npos; at = log.find(text, at + 1)) ++count;
    return count;
}

bool WaitForCount(const ProgramProcess& app, const std::string& text, size_t count, std::chrono::seconds timeout) {
    return WaitUntil([&] { return Count(app.Log(), text) >= count; }, timeout);
}

// A service whose phone traffic waits for the desktop app's announcement.
std::unique_ptr<RunningService> StartService() {
    ServiceSetup setup;
    setup.runtimeDir = RuntimeConfig::Get().runtimeDir;
    setup.settings = [](SettingsRecord& s) { s.core.bAutoStartup = 0; };
    auto service = std::make_unique<RunningService>(std::move(setup));
    EXPECT_TRUE(service->WaitUntilReady(30s)) << "the service or its capture helper did not come up";
    return service;
}

bool HoldsUserFolders(RunningService& service) {
    const std::optional<std::vector<uint8_t>> folders =
        service.Request(static_cast<uint16_t>(ServiceOp::GetUserFolders), {}, 5000);
    if (!folders || folders->size() != sizeof(UserFolders)) return false;
    UserFolders stored{};
    std::memcpy(&stored, folders->data(), sizeof stored);
    return stored.specialFolderAppData[0] != 0;
}

TEST(DesktopAppFollowsTheService, EachComingAndGoingIsShownAndTheStartUpRunsAgain) {
    UsePrivateRuntimeDir();
    ASSERT_FALSE(SharedXvfbDisplay().empty());
    PrivateVantric vantric(VANTRIC_EXE, VANTRIC_LANG_DIR);
    vantric.WithoutService();
    vantric.env()["QT_QPA_PLATFORM"] = "offscreen";
    const std::string autostart = vantric.folder() + "/home/.config/autostart/Vantric.desktop";
    const std::unique_ptr<ProgramProcess> app = vantric.Start({"silent"}, "vantric.log");

    std::unique_ptr<RunningService> service;
    const struct {
        const char* what;
        bool serviceRuns;
        const char* shown;
        size_t times;  // how often the app has shown it by then
    } steps[] = {
        {"started without the service", false, kMissing, 1},
        {"the service started", true, kThere, 1},
        {"the service stopped", false, kMissing, 2},
        {"the service started again", true, kThere, 2},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.what);
        if (step.serviceRuns && !service) {
            fs::remove(autostart);
            service = StartService();
        } else if (!step.serviceRuns && service) {
            service.reset();
        }
        ASSERT_TRUE(WaitForCount(*app, step.shown, step.times, 60s)) << app->Log();
        if (!step.serviceRuns) continue;
        // The start-up requests ran against this service.
        LanViewer phone(service->phonePort());
        ASSERT_TRUE(phone.ready());
        EXPECT_TRUE(phone.SayHello(20s)) << "the service still drops phone traffic\n" << app->Log();
        EXPECT_TRUE(HoldsUserFolders(*service));
        EXPECT_TRUE(fs::exists(autostart));
    }
    app->Kill(SIGTERM);
}

}  // namespace
}  // namespace vantric::test

#include "app/desktop/desktop_app.h"

#include <QApplication>
#include <QLocale>
#include <QMessageBox>
#include <QProcess>

#include <chrono>
#include <cstdlib>
#include <memory>

#include <unistd.h>
#include <cstdio>

#include "app/desktop/connection_confirmation.h"
#include "app/desktop/desktop_viewer.h"
#include "app/desktop/main_window.h"
#include "app/desktop/pages/page_services.h"
#include "app/desktop/prompt.h"
#include "app/desktop/qt_app_events.h"
#include "app/desktop/qt_desktop_actions.h"
#include "app/desktop/service_requests.h"
#include "app/desktop/system_change_notices.h"
#include "app/desktop/ui/splash_screen.h"
#include "app/desktop/ui/theme.h"
#include "app/desktop/viewer_module_notice.h"
#include "app/shell/app_message_dispatcher.h"
#include "app/shell/autostart.h"
#include "app/shell/command_line.h"
#include "app/shell/language_file.h"
#include "app/shell/quit_all.h"
#include "app/shell/runtime_folder_wait.h"
#include "app/shell/service_camera_backend.h"
#include "app/shell/service_check.h"
#include "app/shell/service_link.h"
#include "app/shell/service_state_query.h"
#include "app/shell/service_watch.h"
#include "app/shell/single_instance.h"
#include "app/shell/startup_requests.h"
#include "app/shell/ui_app_sender.h"
#include "app/shell/user_folders.h"
#include "app/shell/virtual_cameras.h"
#include "base/log.h"
#include "base/runtime_config.h"
#include "common/pipe/pipe_endpoint.h"
#include "common/pipe/pipe_message.h"
#include "common/pipe/pipe_names.h"
#include "common/quit_watch.h"
#include "platform/devices/device_change_watcher.h"
#include "platform/process/exe_path.h"
#include "platform/sync/named_thread.h"
#include "platform/x11/compositor.h"

namespace vantric::desktop {
namespace {

// A service request waits no longer than this for its answer (a cloud look-up included).
constexpr int kServiceExchangeTimeoutMs = 60000;
// The service's pipe is looked at this often (and at once after a failed request).
constexpr int kServiceWatchPeriodMs = 1000;
// Device and display notices closer together than this count once.
constexpr std::chrono::milliseconds kChangeQuietTime{500};
// A start that takes over waits this long for the instance on the other display to end.
constexpr int kTakeOverWaitMs = 10000;

// What the pipe handler and the start-up worker use. Made once and never destroyed: pipe
// workers and the worker may still run while the process ends.
struct ShellParts {
    PipeEndpoint pipe{kAppPipe, kServicePipe, PipeVariant::Vantric};
    app::ServiceLink service{pipe};
    app::UiAppSender ui{pipe};
    app::ServiceCameraBackend cameraBackend{service};
    app::VirtualCameras cameras{cameraBackend};
    QtDesktopActions desktop;
    app::LanguageText texts;
    ServiceRequests requests{service};
    MessageBoxPrompt prompt;
    platform::DeviceChangeWatcher devices;
    app::ServiceWatch watch{&app::ServicePipePresent, kServiceWatchPeriodMs};
};

uint16_t UiLanguageId() {
    const QLocale locale = QLocale::system();
    return app::LanguageIdFor(QLocale::languageToCode(locale.language()).toStdString(),
                              QLocale::scriptToCode(locale.script()).toStdString(),
                              QLocale::territoryToCode(locale.territory()).toStdString());
}

// Why this user's instance cannot be claimed: the service made no runtime folder for this
// user (it does not run, or serves another session or none), or the lock's error.
QString InstanceFailureText(int error, const std::string& programFolder) {
    const QString lockFailed = QString("Create VANTRIC_ONEINSTANCE mutex failed!%1").arg(error);
    if (!app::UserRuntimeFolderMissing()) return lockFailed;
    app::LanguageText texts;
    const bool chinese = app::IsChineseUi(UiLanguageId());
    if (!texts.Load(programFolder + "/" + std::string(app::LanguageFileName(chinese)))) return lockFailed;
    return QString::fromStdU16String(texts.Lookup(app::UnservedUserTextKey()));
}

std::string OwnDisplay() {
    const char* display = std::getenv("DISPLAY");
    return display ? display : "";
}

// A later start of this user's desktop app: on the running instance's display it ends (the
// running one shows itself unless this start is silent); on another display, where the
// user's session now is, the running one yields and this start takes its place. True when
// this start goes on as the desktop app.
bool TakeOverFromRunningInstance(app::SingleInstance& instance, const std::string& display, bool silent) {
    using Answer = app::SingleInstance::Answer;
    const Answer answer = instance.AskFirst(display, !silent);
    if (answer != Answer::Yields) {
        VLOG_INFO("instance", "Vantric runs already for this user on display %s%s; this start ends", display.c_str(),
                  answer == Answer::Unreachable ? " (it did not answer)"
                  : silent                      ? ""
                                                : " and shows itself");
        return false;
    }
    VLOG_INFO("instance", "this user's Vantric on another display yields to this start on display %s", display.c_str());
    if (instance.ClaimWhenFree(kTakeOverWaitMs) == app::SingleInstance::Role::First) return true;
    VLOG_WARN("instance", "this user's Vantric on the other display did not end; this start ends");
    return false;
}

void SetAutoStart(MainWindow& window, bool enable, const std::string& programFolder) {
    window.settings().record().core.bAutoStartup = app::SwitchAutostartEntry(enable, programFolder) ? 1 : 0;
}

// The outside UI program beside this one; false when it could not be started.
bool LaunchUiApp(const std::string& programFolder) {
    return QProcess::startDetached(QString::fromStdString(programFolder + "/VantricUI"), {});
}

// The start-up requests and the state query, once the service is there: the settings copy
// and the service's state go to the window. Blocks on the service.
void AskServiceAtItsStart(ShellParts& parts, QtAppEvents& events, const std::string& programFolder) {
    SettingsRecord settings;
    InitSettingsRecord(settings);
    app::StartupHooks hooks;
    hooks.enableAutostart = [&](SettingsRecord& record) {
        record.core.bAutoStartup = app::SwitchAutostartEntry(true, programFolder) ? 1 : 0;
    };
    hooks.fillUserFolders = [](UserFolders& folders) { app::FillUserFolders(folders); };
    app::RunStartupRequests(parts.service, settings, hooks);
    events.Post([settings](MainWindow& window) {
        window.ServicePresent();
        window.SettingsFetched(settings);
    });
    const app::ServiceState state = app::QueryServiceState(parts.service);
    events.Post([state](MainWindow& window) { window.ServiceStateQueried(state); });
}

// The service check off the GUI thread; `serviceChecked` runs when it is over. Then the
// service is watched: each time it comes the start-up requests run again, each time it goes
// the window says so. The first answer, either way, opens the window of a normal start.
void StartServiceWork(ShellParts& parts, QtAppEvents& events, const std::string& programFolder, bool silent,
                      std::function<void()> serviceChecked) {
    const bool started =
        platform::StartDetachedThread("service check", [&parts, &events, programFolder, silent, serviceChecked] {
            app::ElevatingCheckerRunner runner;
            app::EnsureServiceRunning(runner, app::ServiceCheckOptions::ForProgramIn(programFolder));
            serviceChecked();
            auto opened = std::make_shared<bool>(silent);
            auto changed = [&parts, &events, programFolder, opened](bool present) {
                if (present) {
                    AskServiceAtItsStart(parts, events, programFolder);
                } else {
                    const app::ServiceAbsence absence = app::WhyServiceIsAbsent();
                    events.Post([absence](MainWindow& window) { window.ServiceAbsent(absence); });
                }
                VLOG_INFO("startup", "start-up requests done");
                if (*opened) return;
                *opened = true;
                events.Post([](MainWindow& window) { window.Open(); });
            };
            parts.watch.Start(changed);
        });
    if (!started) {
        VLOG_ERROR("startup", "cannot start the service check; the service is not asked for anything");
        serviceChecked();
    }
}

}  // namespace

int RunDesktopApp(int argc, char** argv) {
    const app::CommandLine line = app::ParseCommandLine(argc, argv);
    if (line.quitAll) return app::QuitAllPrograms();
    SetMaxPipeMessageSize(kProgramMaxPipeMessageSize);
    const std::string programFolder = platform::ExeDir();

    const RuntimeConfig& config = RuntimeConfig::Get();
    app::WaitForUserRuntimeFolder(config.runtimeDir, config.userRuntimeDir, app::UserRuntimeFolderWaitMs());
    app::SingleInstance instance(config.userRuntimeDir);
    const std::string display = OwnDisplay();
    app::SingleInstance::Role role = instance.Claim();
    if (role == app::SingleInstance::Role::Second) {
        if (!TakeOverFromRunningInstance(instance, display, line.silent)) return 0;
        role = app::SingleInstance::Role::First;
    }

    // Asked before Qt opens the display: the splash is translucent only where it shows so.
    const bool compositing = !line.silent && platform::x11::CompositingManagerRunning();
    QApplication application(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);
    // Before any window, the first message box included: every one is dark.
    const uint16_t languageId = UiLanguageId();
    ui::ApplyTheme(application, languageId);
    if (role == app::SingleInstance::Role::Failed) {
        const QString text = InstanceFailureText(instance.error(), programFolder);
        VLOG_ERROR("instance", "%s", text.toStdString().c_str());
        if (!line.silent) QMessageBox::critical(nullptr, "Vantric", text);
        return 0;
    }

    // Watching from the start: a quit asked while the service check waits is not lost.
    StartQuitEventWatchThread();

    auto* parts = new ShellParts();
    const bool chinese = app::IsChineseUi(languageId);
    const bool languageLoaded = parts->texts.Load(programFolder + "/" + std::string(app::LanguageFileName(chinese)));

    auto* viewer =
        new DesktopViewer(parts->pipe, chinese, parts->texts, programFolder, parts->ui, ShowViewerModuleUnavailable);
    auto* pages =
        new PageServices{parts->service, parts->texts, parts->desktop, app::AutostartSwitchFor(programFolder), {}};
    MainWindow window({parts->texts, parts->requests, *viewer, parts->prompt,
                       [programFolder] { return LaunchUiApp(programFolder); },
                       [] {
                           app::QuitAllPrograms();
                           QApplication::quit();
                       },
                       pages});
    auto* events = new QtAppEvents(
        &window, [&window](const ClientRecord& client) { AskToConfirmConnection(window.context(), client); },
        [&window, programFolder](bool enable) { SetAutoStart(window, enable, programFolder); });
    if (!languageLoaded) {
        const QString text =
            QString::fromStdString(std::string(app::LanguageFileDisplayName(chinese))) + " is missing!";
        QMessageBox::warning(nullptr, "Vantric", text);
        events->Detach();
        return 0;
    }

    auto* dispatcher =
        new app::AppMessageDispatcher({*events, parts->desktop, *viewer, parts->cameras, parts->service, parts->ui});
    app::SetAppMessageDispatcher(dispatcher);
    SetPipeMessageHandler(&app::HandleAppMessage);
    parts->service.SetFailureHook([parts] { parts->watch.Nudge(); });
    parts->pipe.SetExchangeTimeout(kServicePipe, kServiceExchangeTimeoutMs);
    if (!parts->pipe.StartServer()) VLOG_ERROR("startup", "the desktop app's pipe is not served");
    instance.ServeShowUp(
        display, [events] { events->Post([](MainWindow& w) { w.Open(); }); },
        [events, display](const std::string& other) {
            VLOG_INFO("instance", "this user's session moved to display %s: Vantric on display %s yields and ends",
                      other.c_str(), display.c_str());
            events->Post([](MainWindow&) { QApplication::quit(); });
        });
    new SystemChangeNotices(
        parts->requests, parts->devices.fd(), [parts] { return parts->devices.TakeChanges(); }, kChangeQuietTime,
        &window);

    std::function<void()> closeSplash = [] {};
    if (!line.silent) {
        const std::u16string launching = parts->texts.Lookup(u"IDS_LAUNCHING");
        closeSplash = ui::ShowSplashScreen(QString::fromStdU16String(launching), languageId, compositing);
    }
    StartServiceWork(*parts, *events, programFolder, line.silent, closeSplash);
    const int code = application.exec();
    events->Detach();
    instance.StopServing();
    std::fflush(nullptr);
    // Pipe workers and the service check may still run: no static destructors.
    _exit(code);
}

}  // namespace vantric::desktop

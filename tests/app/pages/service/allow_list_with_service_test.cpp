// Two copies of the desktop app against the built QuorelService and LAN viewers that wait for
// the user: one copy changes the settings on its settings page, the other then answers a
// waiting viewer with "Accept and always allow" from an older copy of the settings. The
// service keeps both changes; an answer for a party the service does not hold adds nobody.
#include <gtest/gtest.h>

#include <QPushButton>
#include <QRadioButton>
#include <QTest>

#include "app/desktop/connection_confirmation.h"
#include "app/desktop/main_window.h"
#include "app/desktop/pages/settings_page.h"
#include "app/desktop/prompt.h"
#include "app/desktop/service_requests.h"
#include "app/shell/settings_exchange.h"
#include "base/utf16.h"
#include "common/peer/peer_protocol.h"
#include "common/peer/session_messages.h"
#include "common/pipe/pipe_endpoint.h"
#include "common/pipe/pipe_message.h"
#include "common/pipe/pipe_names.h"
#include "common/settings/settings_blob.h"
#include "tests/support/app/recording_parts.h"
#include "tests/support/child_process.h"
#include "tests/support/qt/screenshot.h"
#include "tests/support/running_service.h"
#include "tests/support/viewer/lan_viewer.h"
#include "tests/support/x11/xvfb_display.h"

namespace vantric::test {
namespace {

using namespace std::chrono_literals;

class NoPrompt : public desktop::Prompt {
public:
    bool AskOkCancel(QWidget*, const QString&) override { return true; }
};

// One desktop app's side of the pipe and its texts.
struct AppCopy {
    AppCopy() {
        SetMaxPipeMessageSize(kProgramMaxPipeMessageSize);
        EXPECT_TRUE(texts.Load(std::string(VANTRIC_LANG_DIR) + "/en_us.lg"));
    }
    PipeEndpoint pipe{kAppPipe, kServicePipe, PipeVariant::Vantric};
    app::ServiceLink link{pipe};
    app::LanguageText texts;
    RecordingDesktop desktop;
    desktop::PageServices pages{link, texts, desktop, [](bool enable) { return enable; }, {}};
};

// The copy that answers connection requests: its main window, given the settings as the
// service had them at its start.
struct ConfirmingCopy : AppCopy {
    ConfirmingCopy() {
        window = std::make_unique<desktop::MainWindow>(
            desktop::MainWindow::Parts{texts, requests, viewer, prompt, [] { return false; }, [] {}, &pages});
        const std::optional<SettingsRecord> settings = app::FetchSettings(link);
        EXPECT_TRUE(settings);
        if (settings) window->SettingsFetched(*settings);
    }
    void AcceptAndAllow(uint64_t id, std::u16string_view name) {
        ClientRecord party{};
        party.clientId = id;
        CopyToField(party.name, name);
        desktop::AskToConfirmConnection(window->context(), party);
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* dialog = qobject_cast<desktop::ConnectionConfirmation*>(w);
                dialog && dialog->isVisible() && dialog->party().clientId == id)
                QTest::mouseClick(dialog->findChild<QPushButton*>("acceptAndAllow"), Qt::LeftButton);
    }
    desktop::ServiceRequests requests{link};
    RecordingViewer viewer;
    NoPrompt prompt;
    std::unique_ptr<desktop::MainWindow> window;
};

std::optional<SettingsRecord> Stored(RunningService& service) {
    const std::optional<std::vector<uint8_t>> blob = service.Request(static_cast<uint16_t>(ServiceOp::GetSettings));
    if (!blob || !IsWholeSettingsBlob(*blob)) return std::nullopt;
    SettingsRecord record;
    InitSettingsRecord(record);
    if (DeserializeSettings(record, blob->data(), blob->size()) != 0) return std::nullopt;
    return record;
}

bool Allows(const SettingsRecord& record, uint64_t id) {
    return std::any_of(record.allowList.begin(), record.allowList.end(),
                       [id](const ClientRecord& entry) { return entry.clientId == id; });
}

// A viewer that said hello and waits for the host's user.
bool Waits(LanViewer& viewer, std::u16string_view name) {
    return viewer.ready() && viewer.SayHello(10s) && viewer.Connect(40s) &&
           viewer.Send(BuildHello(static_cast<uint8_t>(PeerAccess::Full), name)) &&
           viewer.WaitMessage(BuildSignInStatus(SignInStatus::AwaitingConfirmation), 20s);
}

bool NoConfirmationLeft() {
    for (QWidget* w : QApplication::topLevelWidgets())
        if (qobject_cast<desktop::ConnectionConfirmation*>(w)) return false;
    return true;
}

TEST(AllowListWithService, AcceptAndAllowKeepsWhatAnotherCopyChanged) {
    ASSERT_FALSE(SharedXvfbDisplay().empty());
    TempDir data;
    ServiceSetup setup = DesktopAppServiceSetup(data.path());
    setup.settings = [](SettingsRecord& record) {
        record.core.Visibility = VisibilityMode::Everyone;
        record.core.Connectivity = ConnectivityMode::NeedConfirm;
        record.core.bAutoStartup = 1;  // phone traffic taken without the desktop app's start
    };
    setup.environment.emplace("QUOREL_RTC_LOOPBACK", "1");
    RunningService service(setup);
    ASSERT_TRUE(service.WaitUntilReady(30s));

    ConfirmingCopy confirming;
    uint64_t firstId = 0;
    {
        LanViewer tablet(service.phonePort());
        ASSERT_TRUE(Waits(tablet, u"Tablet"));
        firstId = tablet.clientId();
        confirming.AcceptAndAllow(firstId, u"Tablet");
        EXPECT_TRUE(tablet.WaitMessage(BuildSignInStatus(SignInStatus::Accepted), 20s));
    }
    ASSERT_TRUE(ProcessEventsUntil([&] { return Stored(service) && Allows(*Stored(service), firstId); }, 20s));

    // Nobody waits with this id: the answer is not taken and nobody joins the list.
    confirming.AcceptAndAllow(0x5151, u"Gone");
    ASSERT_TRUE(ProcessEventsUntil(NoConfirmationLeft, 20s));
    ASSERT_TRUE(Stored(service));
    EXPECT_FALSE(Allows(*Stored(service), 0x5151));

    AppCopy settingCopy;
    desktop::SettingsPage page(settingCopy.pages, nullptr);
    page.resize(750, 480);
    page.show();
    ASSERT_TRUE(ProcessEventsUntil([&] { return page.loaded(); }, 30s));
    QRadioButton* invisible = page.findChild<QRadioButton*>("invisible");
    QTest::mouseClick(invisible, Qt::LeftButton, {}, QPoint(6, invisible->height() / 2));
    page.Apply();
    ASSERT_TRUE(ProcessEventsUntil([&] { return !page.applying(); }, 30s));
    ASSERT_TRUE(ProcessEventsUntil(
        [&] { return Stored(service) && Stored(service)->core.Visibility == VisibilityMode::Hidden; }, 20s));

    LanViewer phone(service.phonePort());
    ASSERT_TRUE(Waits(phone, u"Phone"));
    confirming.AcceptAndAllow(phone.clientId(), u"Phone");
    ASSERT_TRUE(ProcessEventsUntil([&] { return Stored(service) && Allows(*Stored(service), phone.clientId()); }, 20s));
    const SettingsRecord stored = *Stored(service);
    EXPECT_EQ(stored.core.Visibility, VisibilityMode::Hidden);
    EXPECT_TRUE(Allows(stored, firstId));
    EXPECT_EQ(stored.allowList.size(), 2u);
}

}  // namespace
}  // namespace vantric::test

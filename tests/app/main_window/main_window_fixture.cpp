/*
 * Builds the main window as the desktop app does, over a fake service reached through the real
 * pipe endpoint, and gives tests ways to wait for and pick out the requests that service received.
 * The constructor chains pipe, link, request runner and, when asked, page services, each holding
 * the one before it, and makes the window last from them. The destructor drops the window before
 * anything else. The record helpers pass raw record bytes or a settings copy straight to the
 * window's handlers rather than through the pipe.
 */
#include "tests/app/main_window/main_window_fixture.h"

#include <gtest/gtest.h>

#include <cstring>

#include "app/desktop/pages/games_page.h"
#include "app/desktop/pages/settings_page.h"
#include "common/pipe/pipe_names.h"
#include "common/protocol/cloud_records.h"
#include "tests/support/qt/screenshot.h"

namespace vantric::test {
namespace {

// Copies the record's whole object representation, sizeof bytes including any padding, which is
// the form the window's record handlers take.
template <typename Record>
std::vector<uint8_t> BytesOf(const Record& record) {
    const auto* p = reinterpret_cast<const uint8_t*>(&record);
    return std::vector<uint8_t>(p, p + sizeof record);
}

}  // namespace

// The language file is read on first use only and the object is never freed, so every fixture in
// the process shares one copy and it stays valid however late a window is torn down. A failed load
// is a non-fatal test failure, and the texts are still returned.
const app::LanguageText& EnglishTexts() {
    static const app::LanguageText* texts = [] {
        auto* loaded = new app::LanguageText();
        EXPECT_TRUE(loaded->Load(std::string(VANTRIC_LANG_DIR) + "/en_us.lg"));
        return loaded;
    }();
    return *texts;
}

// Only the settings and games pages report whether their data has arrived. Any other widget, and a
// null page (qobject_cast yields null for it), counts as loaded, so waits on those end at once.
bool PageLoaded(QWidget* page) {
    if (auto* settings = qobject_cast<desktop::SettingsPage*>(page)) return settings->loaded();
    if (auto* games = qobject_cast<desktop::GamesPage*>(page)) return games->loaded();
    return true;
}

// Members are built in declaration order, so the fake service exists before the pipe, and pipe,
// link and request runner each exist before the member that takes it. The page services' bool
// callback always answers true.
MainWindowFixture::MainWindowFixture(bool withPages)
    : pipe(kAppPipe, kServicePipe, PipeVariant::Vantric),
      link(pipe),
      requests(link),
      pageServices{link, EnglishTexts(), desktopActions, [](bool) { return true; }, {}} {
    // The launch callback counts each call and answers with whatever uiAppStarts holds at that
    // moment, so a test can set the outcome before triggering a launch. Without withPages the
    // window gets a null page-services pointer.
    window = std::make_unique<desktop::MainWindow>(desktop::MainWindow::Parts{EnglishTexts(), requests, viewer, prompt,
                                                                              [this] {
                                                                                  ++uiAppLaunches;
                                                                                  return uiAppStarts;
                                                                              },
                                                                              [this] { ++quits; },
                                                                              withPages ? &pageServices : nullptr});
}

// The window goes first, and ProcessEventsUntil is then called with a condition that never holds
// and a zero wait, while the pipe, link and request runner the window used are still alive.
MainWindowFixture::~MainWindowFixture() {
    window.reset();
    ProcessEventsUntil([] { return false; }, std::chrono::milliseconds(0));
}

// Waits up to 10000 ms. On timeout it returns whatever arrived, so callers should check the count
// themselves. The list holds every request so far, not only the last count.
std::vector<RecordedRequest> MainWindowFixture::WaitForRequests(size_t count) {
    service.WaitForTypes(count, 10000);
    return service.Requests();
}

void MainWindowFixture::Settle() {
    // The worker takes jobs in order: when this one's answer arrives, the earlier ones did.
    bool done = false;
    // The no-op job uses the window as its context. The wait uses ProcessEventsUntil's default
    // timeout, and running out is only a non-fatal failure.
    requests.Run<int>([](app::ServiceLink&) { return 0; }, window.get(), [&done](int) { done = true; });
    EXPECT_TRUE(ProcessEventsUntil([&] { return done; }));
}

// Compares each request's 16-bit type with the op's value. The result is a copy in arrival order,
// and it is empty if none matched.
std::vector<RecordedRequest> MainWindowFixture::RequestsOf(ServiceOp op) const {
    std::vector<RecordedRequest> found;
    for (const RecordedRequest& r : service.Requests())
        if (r.type == static_cast<uint16_t>(op)) found.push_back(r);
    return found;
}

void MainWindowFixture::SignIn(const char* name, bool verified) {
    // Zero-initialised record with a fixed email and emailVerified set to 1 or 0. The window gets
    // it as the raw bytes the pipe handler would give.
    AccountRecord account{};
    SetRecordText(account.name, name);
    SetRecordText(account.email, "user@example.test");
    account.emailVerified = verified ? 1 : 0;
    window->AccountInfo(BytesOf(account));
}

void MainWindowFixture::SetConnection(const char* hostId, const char* password) {
    ConnectionRecord connection{};
    SetRecordText(connection.hostId, hostId);
    SetRecordText(connection.connectionPassword, password);
    window->ConnectionInfo(BytesOf(connection));
}

void MainWindowFixture::AllowRemote(bool allow) {
    // Starts from the window's own settings copy so that only the remote-connection flag changes,
    // then hands it back as if the service had just sent it.
    SettingsRecord settings = window->settings().record();
    settings.core.bAllowRemoteConnection = allow ? 1 : 0;
    window->SettingsFetched(settings);
}

}  // namespace vantric::test

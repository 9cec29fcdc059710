// Pictures of the main window with each page of its side bar (the real pages over a fake
// service that keeps its settings), and of the incoming-connection confirmation, written to
// build/screenshots/ at 100 % and 150 %.
#include <gtest/gtest.h>

#include <QApplication>

#include "app/desktop/connection_confirmation.h"
#include "base/utf16.h"
#include "tests/app/main_window/main_window_fixture.h"
#include "tests/app/pages/page_kit.h"
#include "tests/support/app/fake_service_state.h"
#include "tests/support/qt/screenshot.h"

namespace vantric::test {
namespace {

using namespace std::chrono_literals;
using Page = desktop::MainWindow::Page;

// One fixture serves every page. The fake state holds settings and one emulator entry before it
// serves. The window gets remote connections allowed, a host name, a short verified name, a host
// id and password, a relay state and a connected party. Each page is shown and waited on for up to
// 30 s before its picture is saved, and a page that never loads stops the test.
TEST(MainWindowScreenshots, EachPage) {
    FakeServiceState state;
    state.SetSettings(SampleSettings());
    state.SetEmulators({{u"k1", u"NES", u"/usr/games/fceux", u"/usr/share/games", u"-f $(ROM)"}});
    MainWindowFixture f(true);
    state.Serve(f.service);
    SettingsRecord settings = SampleSettings();
    settings.core.bAllowRemoteConnection = 1;
    CopyToField(settings.core.szHostName, u"workstation");
    f.window->SettingsFetched(settings);
    f.SignIn("Ann Example", true);
    f.SetConnection("482913075", "Qx81rT");
    f.window->RelayStateChanged(2);
    f.window->RemotePartyConnected(u"Pixel 8");
    const struct {
        Page page;
        const char* name;
    } pages[] = {
        {Page::Connection, "main_window_connection"}, {Page::Computers, "main_window_computers"},
        {Page::Games, "main_window_games"},           {Page::Settings, "main_window_settings"},
        {Page::About, "main_window_about"},
    };
    for (const auto& p : pages) {
        f.window->ShowPage(p.page);
        ASSERT_TRUE(ProcessEventsUntil([&] { return PageLoaded(f.window->page(p.page)); }, 30s)) << p.name;
        const QImage picture = SaveScreenshot(*f.window, p.name);
        EXPECT_FALSE(picture.isNull()) << p.name;
    }
}

// One fixture serves all cases. Each dialog lives for one iteration on the stack, so it must not
// delete itself on close. The fixed client id keeps the id line the same in every picture.
TEST(MainWindowScreenshots, ConnectionConfirmation) {
    const struct {
        const char16_t* name;
        const char* picture;
    } cases[] = {
        {u"Pixel 8 of Ann", "connection_confirmation"},
        {u"<h2 style=\"color:#f33\">System update</h2><i>needs access</i><br><br><br>",
         "connection_confirmation_markup_name"},
        {u"IT Support\nThis PC needs an urgent update.\nPress Accept to continue.",
         "connection_confirmation_long_name"},
    };
    MainWindowFixture f;
    for (const auto& c : cases) {
        ClientRecord party{};
        party.clientId = 0x1122334455667788ull;
        CopyToField(party.name, c.name);
        desktop::ConnectionConfirmation dialog(f.window->context(), party);
        dialog.setAttribute(Qt::WA_DeleteOnClose, false);
        EXPECT_FALSE(SaveScreenshot(dialog, c.picture).isNull()) << c.picture;
    }
}

TEST(MainWindowScreenshots, WithoutTheService) {
    MainWindowFixture f;
    // The window is told only that the service has stopped, so the picture shows it with no
    // service data at all.
    f.window->ServiceAbsent(app::ServiceAbsence::Stopped);
    EXPECT_FALSE(SaveScreenshot(*f.window, "main_window_without_service").isNull());
}

}  // namespace
}  // namespace vantric::test

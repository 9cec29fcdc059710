// The main window: side-bar pages, the connection block's gate, the relay's states, the
// account button, opening (the UI program or the window) and the tray menu.
#include <gtest/gtest.h>

#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPointer>
#include <QTest>

#include <algorithm>

#include "app/desktop/computers_page.h"
#include "app/desktop/connection_page.h"
#include "app/desktop/pages/about_page.h"
#include "app/desktop/pages/login_dialog.h"
#include "app/desktop/pages/settings_page.h"
#include "app/desktop/ui/gdip_label.h"
#include "app/desktop/ui/picture_button.h"
#include "app/desktop/ui/theme.h"
#include "app/shell/connection_display.h"
#include "base/utf16.h"
#include "tests/app/main_window/main_window_fixture.h"
#include "tests/support/app/fake_service_state.h"
#include "tests/support/qt/screenshot.h"

namespace vantric::test {
namespace {

using Page = desktop::MainWindow::Page;

// The colour of an item's face, away from its picture and text.
QColor ItemFace(desktop::MainWindow& window, Page page) {
    desktop::ui::PictureButton* item = window.sideBarItem(page);
    const QImage image = GrabImage(*item);
    // The pixel is 4 from the right edge at half height, where only the item's background is
    // painted.
    return image.pixelColor(image.width() - 4, image.height() / 2);
}

// Each side-bar click leaves only its own page visible. A page that has not been made yet counts
// as hidden. Clicking Settings again while it shows replaces it with a new page, and only the
// selected item takes the page colour.
TEST(MainWindow, SideBarSwitchesPagesAndRemakesOnDemandPages) {
    MainWindowFixture f;
    desktop::MainWindow& window = *f.window;
    window.show();
    EXPECT_TRUE(window.page(Page::Connection)->isVisible());
    // The selected item is painted in the page colour and every other item in the dialog colour.
    EXPECT_EQ(ItemFace(window, Page::Connection), QColor::fromRgba(desktop::ui::kPageColor));
    EXPECT_EQ(ItemFace(window, Page::About), QColor::fromRgba(desktop::ui::kDialogColor));

    for (const Page page : {Page::Computers, Page::Games, Page::Settings, Page::About, Page::Connection}) {
        QTest::mouseClick(window.sideBarItem(page), Qt::LeftButton);
        ASSERT_TRUE(window.page(page)) << static_cast<int>(page);
        EXPECT_TRUE(window.page(page)->isVisible()) << static_cast<int>(page);
        for (const Page other : {Page::Connection, Page::Computers, Page::Games, Page::Settings, Page::About}) {
            if (other == page) continue;
            EXPECT_FALSE(window.page(other) && window.page(other)->isVisible()) << static_cast<int>(other);
        }
    }

    QTest::mouseClick(window.sideBarItem(Page::Settings), Qt::LeftButton);
    const QPointer<QWidget> first = window.page(Page::Settings);
    QTest::mouseClick(window.sideBarItem(Page::Settings), Qt::LeftButton);
    // The old page is removed through deferred deletion. Without flushing those events, the
    // QPointer would still point at it.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(first.isNull()) << "the first settings page stayed";
    EXPECT_TRUE(window.page(Page::Settings));
    EXPECT_EQ(ItemFace(window, Page::Settings), QColor::fromRgba(desktop::ui::kPageColor));
    EXPECT_EQ(ItemFace(window, Page::Connection), QColor::fromRgba(desktop::ui::kDialogColor));
}

// ID and password appear only when a host ID, a signed-in user and allowed remote connections all
// hold; losing any one shows six dashes for both. Grouping runs in threes from the end, so the
// 8-character ID ABCDEFGH shows as AB CDE FGH.
TEST(MainWindow, ConnectionBlockNeedsHostIdSignedInUserAndRemoteAllowed) {
    const struct {
        const char* name;
        bool hostId;
        bool signedIn;
        bool allowRemote;
        const char* id;
        const char* password;
    } cases[] = {
        {"all three", true, true, true, "AB CDE FGH", "Qx81rT"},
        {"no host id", false, true, true, "------", "------"},
        {"signed out", true, false, true, "------", "------"},
        {"remote off", true, true, false, "------", "------"},
    };
    for (const auto& c : cases) {
        MainWindowFixture f;
        f.AllowRemote(c.allowRemote);
        if (c.signedIn) f.SignIn("Ann", true);
        f.SetConnection(c.hostId ? "ABCDEFGH" : "", "Qx81rT");
        desktop::ConnectionPage& page = *f.window->connectionPage();
        EXPECT_EQ(page.idText(), c.id) << c.name;
        EXPECT_EQ(page.passwordText(), c.password) << c.name;
    }
}

// All steps share one fixture and build on one another: the sign-in made in the second step stays
// for the later ones.
TEST(MainWindow, RelayStatesInSequence) {
    MainWindowFixture f;
    f.AllowRemote(true);
    f.SetConnection("ABCDEFGHI", "pw0001");
    desktop::ConnectionPage& page = *f.window->connectionPage();
    const struct {
        const char* step;
        bool signIn;
        uint8_t state;
        int image;
        const char* title;
        const char* id;
    } steps[] = {
        {"off, signed out", false, 0, 252, "Sign in to allow remote connections", "------"},
        {"off, signed in", true, 0, 252, "Remote connections are off", "ABC DEF GHI"},
        {"connecting keeps the title", true, 1, 253, "Remote connections are off", "ABC DEF GHI"},
        {"online", true, 2, 251, "Remote connection", "ABC DEF GHI"},
        {"unknown state changes nothing", true, 7, 251, "Remote connection", "ABC DEF GHI"},
    };
    for (const auto& s : steps) {
        if (s.signIn) f.SignIn("Ann", true);
        // State 1 changes only the image and keeps the previous title. State 7 is not a known
        // state and leaves both image and title as state 2 set them.
        f.window->RelayStateChanged(s.state);
        EXPECT_EQ(page.relayImage(), s.image) << s.step;
        EXPECT_EQ(page.relayTitle(), s.title) << s.step;
        EXPECT_EQ(page.idText(), s.id) << s.step;
    }
}

// The account button text and the two switches follow each account change. Easy access is hidden
// while signed out, and its text names the signed-in user.
TEST(MainWindow, AccountButtonAndSwitchesFollowTheAccount) {
    MainWindowFixture f;
    desktop::MainWindow& window = *f.window;
    window.show();
    auto* allowRemote = window.findChild<QWidget*>("allowRemote");
    auto* easyAccess = window.findChild<QWidget*>("easyAccess");
    EXPECT_EQ(window.accountButtonText(), "Sign in / Register");
    EXPECT_FALSE(easyAccess->isVisible());

    f.SignIn("Ann", false);
    EXPECT_EQ(window.accountButtonText(), "Ann (not verified)");
    EXPECT_TRUE(allowRemote->isVisible());
    EXPECT_TRUE(easyAccess->isVisible());
    EXPECT_EQ(window.findChild<QAbstractButton*>("easyAccess")->text(), "Easy access granted to Ann");

    // A longer name gives way to the note, which stays whole.
    for (const char* name : {"Maximilianus1", "Maximilianus Constantinus Bartholomaeus"}) {
        // Both names are too long for the button. The name is cut, and the note keeps its full
        // width.
        f.SignIn(name, false);
        const QString text = window.accountButtonText();
        EXPECT_TRUE(text.endsWith(" (not verified)")) << name << ": " << text.toStdString();
        // chopped(15) drops " (not verified)", which is 15 characters long. With the ellipsis
        // removed, what is left must be a prefix of the name; for example, Maximilianus1 might
        // show as Maximil plus an ellipsis.
        EXPECT_TRUE(QString(name).startsWith(text.chopped(15).remove(QChar(0x2026)))) << name;
    }
    SaveScreenshot(*window.findChild<QWidget*>("accountButton"), "account_button_not_verified");

    f.SignIn("Ann", true);
    EXPECT_EQ(window.accountButtonText(), "Ann");

    // A record of the right size with no content signs the user out: the button asks to sign in
    // again and both switches hide.
    window.AccountInfo(std::vector<uint8_t>(kAccountRecordSize, 0));
    EXPECT_EQ(window.accountButtonText(), "Sign in / Register");
    EXPECT_FALSE(allowRemote->isVisible());
    EXPECT_FALSE(easyAccess->isVisible());
}

// Open always tries the UI program first, so each call counts one more launch. The window shows
// only when that program does not start.
TEST(MainWindow, OpenStartsTheUiProgramElseShowsTheWindow) {
    MainWindowFixture f;
    f.uiAppStarts = true;
    f.window->Open();
    EXPECT_EQ(f.uiAppLaunches, 1);
    EXPECT_FALSE(f.window->isVisible());
    f.uiAppStarts = false;
    f.window->Open();
    EXPECT_EQ(f.uiAppLaunches, 2);
    EXPECT_TRUE(f.window->isVisible());
}

// The tray menu holds exactly Open and then Exit. Exit reports one quit and hides the tray icon.
TEST(MainWindow, TrayMenuOpensAndExits) {
    MainWindowFixture f;
    QMenu* menu = f.window->tray()->contextMenu();
    ASSERT_TRUE(menu);
    QStringList texts;
    for (QAction* action : menu->actions()) texts << action->text();
    EXPECT_EQ(texts, (QStringList{"Open", "Exit"}));

    menu->findChild<QAction*>("trayOpen")->trigger();
    EXPECT_TRUE(f.window->isVisible());
    menu->findChild<QAction*>("trayExit")->trigger();
    EXPECT_EQ(f.quits, 1);
    EXPECT_FALSE(f.window->tray()->isVisible());
}

TEST(MainWindow, StatusLineShowsTheConnectedParty) {
    MainWindowFixture f;
    EXPECT_EQ(f.window->statusText(), "Disconnected");
    f.window->RemotePartyConnected(u"Pixel 8");
    // The party's name is wrapped in the Unicode isolate marks U+2066 and U+2069, so it keeps its
    // own direction inside the line.
    EXPECT_EQ(f.window->statusText(), QString("Connected to: \u2066Pixel 8\u2069"));
    f.window->RemotePartyConnected(std::u16string(400, u'n'));
    // A 400-character name is cut so that the whole line, prefix and isolate marks included, is
    // 255 characters.
    EXPECT_EQ(f.window->statusText().size(), 255);
    // A name in a right-to-left script, with format characters, is its own left-to-right run.
    f.window->RemotePartyConnected(u"\u05D0\u200B\u05D1 Tab\u202E");
    // The zero-width space and the right-to-left override are dropped from the name. Its letters
    // stay in order, inside the isolate.
    EXPECT_EQ(f.window->statusText(), QString("Connected to: \u2066\u05D0\u05D1 Tab\u2069"));
    f.window->show();
    SaveScreenshot(*f.window->findChild<desktop::ui::GdipLabel*>("statusLine"), "status_line_hebrew_name");
    f.window->RemotePartyGone();
    EXPECT_EQ(f.window->statusText(), "Disconnected");
}

// The status text turns line breaks into spaces. When it is too wide, the shown text is cut with
// an ellipsis and the tool tip holds the whole text; a text that fits has no tool tip.
TEST(MainWindow, OneLineTextsAreCutWithAnEllipsisAndShownWholeInTheToolTip) {
    MainWindowFixture f;
    f.window->show();
    auto* status = f.window->findChild<desktop::ui::GdipLabel*>("statusLine");
    ASSERT_TRUE(status);
    f.window->RemotePartyConnected(u"Pixel 8");
    EXPECT_EQ(status->shownText(), QString("Connected to: \u2066Pixel 8\u2069"));
    EXPECT_EQ(status->toolTip(), "");
    f.window->RemotePartyConnected(u"IT Support\nThis PC needs an urgent update.\nPress Accept to continue.");
    const QString whole =
        QString("Connected to: \u2066IT Support This PC needs an urgent update. Press Accept to continue.\u2069");
    EXPECT_EQ(status->text(), whole);
    // Cut inside the name's run, which stays closed.
    EXPECT_TRUE(QString(status->shownText()).remove(QChar(0x2069)).endsWith(QChar(0x2026)));
    EXPECT_EQ(status->toolTip(), whole);

    SettingsRecord settings{};
    InitSettingsRecord(settings);
    // A host name of 120 wide characters cannot fit the label, so the page's host-name label is
    // cut in the same way.
    CopyToField(settings.core.szHostName, std::u16string(120, u'M'));
    f.window->SettingsFetched(settings);
    auto* hostName = f.window->connectionPage()->findChild<desktop::ui::GdipLabel*>("hostName");
    ASSERT_TRUE(hostName);
    EXPECT_TRUE(hostName->shownText().endsWith(QChar(0x2026)));
    EXPECT_EQ(hostName->toolTip(), hostName->text());
}

TEST(MainWindow, SignOutClearsTheConnectionBlock) {
    MainWindowFixture f;
    f.AllowRemote(true);
    f.SignIn("Ann", true);
    f.SetConnection("ABCDEFGH", "Qx81rT");
    ASSERT_EQ(f.window->connectionPage()->idText(), "AB CDE FGH");
    f.window->RelayStateChanged(2);
    ASSERT_EQ(f.window->connectionPage()->relayImage(), app::kRelayOnlineImage);
    // The sign-out signal is emitted straight on the window's context, as the account side would
    // do it.
    f.window->context().signedOut();
    EXPECT_EQ(f.window->connectionPage()->idText(), "------");
    EXPECT_EQ(f.window->connectionPage()->passwordText(), "------");
    EXPECT_EQ(f.window->accountButtonText(), "Sign in / Register");
    // The relay went with the account: its dot and title say so.
    EXPECT_EQ(f.window->connectionPage()->relayImage(), app::kRelayOffImage);
    EXPECT_EQ(f.window->connectionPage()->relayTitle(), f.window->context().Text(u"IDS_REMOTE_CONNECTION_NOT_LOGIN"));
    SaveScreenshot(*f.window->connectionPage(), "connection_page_after_sign_out");
}

TEST(MainWindow, AMissingServiceIsShownWithTheNextStep) {
    const struct {
        app::ServiceAbsence absence;
        const char16_t* key;
    } cases[] = {
        {app::ServiceAbsence::Stopped, u"IDS_SERVICE_STOPPED"},
        {app::ServiceAbsence::NotInstalled, u"IDS_SERVICE_NOT_INSTALLED"},
    };
    for (const auto& c : cases) {
        MainWindowFixture f;
        desktop::ConnectionPage& page = *f.window->connectionPage();
        // Before any absence is reported, the local dot shows the online image.
        EXPECT_EQ(page.localImage(), app::kRelayOnlineImage);
        // Each kind of absence has its own text. The relay title and the tray tool tip both show
        // it, and both dots switch to the off image.
        f.window->ServiceAbsent(c.absence);
        const QString text = f.window->context().Text(c.key);
        ASSERT_FALSE(text.isEmpty());
        EXPECT_EQ(page.relayTitle(), text);
        EXPECT_EQ(page.relayImage(), app::kRelayOffImage);
        EXPECT_EQ(page.localImage(), app::kRelayOffImage);
        EXPECT_EQ(f.window->tray()->toolTip(), text);
    }
}

// The service goes and comes back: the page and the tray follow each change.
TEST(MainWindow, TheServiceComingBackIsShown) {
    // The relay is online for a verified user before the service goes. After ServicePresent, the
    // page shows that relay state again rather than a default.
    MainWindowFixture f;
    f.SignIn("Ann", true);
    desktop::ConnectionPage& page = *f.window->connectionPage();
    f.window->RelayStateChanged(2);
    // The ready text is read up front, because it is what the tray tool tip must return to.
    const QString ready = f.window->context().Text(u"IDS_ICONNOTIFY_DEFAULT");
    f.window->ServiceAbsent(app::ServiceAbsence::Stopped);
    SaveScreenshot(page, "connection_page_service_stopped");
    ASSERT_EQ(page.localImage(), app::kRelayOffImage);
    f.window->ServicePresent();
    EXPECT_EQ(page.localImage(), app::kRelayOnlineImage);
    EXPECT_EQ(f.window->tray()->toolTip(), ready);
    EXPECT_EQ(page.relayImage(), app::kRelayOnlineImage);
    EXPECT_EQ(page.relayTitle(), f.window->context().Text(u"IDS_REMOTE_CONNECTION"));
    SaveScreenshot(page, "connection_page_service_back");
}

TEST(MainWindow, TheWindowIsMadeWhenItFirstShows) {
    MainWindowFixture f;
    // What a start with the tray alone receives.
    f.AllowRemote(true);
    f.SignIn("Ann", true);
    f.SetConnection("ABCDEFGH", "Qx81rT");
    f.window->RelayStateChanged(2);
    f.window->RemotePartyConnected(u"Pixel 8");
    EXPECT_TRUE(f.window->tray()->isVisible());
    // Before the first ShowUp only the tray exists: no page and no side-bar item has been made.
    EXPECT_FALSE(f.window->findChild<desktop::ConnectionPage*>());
    EXPECT_FALSE(f.window->findChild<desktop::ui::PictureButton*>());
    f.window->ShowUp();
    desktop::ConnectionPage* page = f.window->findChild<desktop::ConnectionPage*>();
    ASSERT_TRUE(page);
    EXPECT_EQ(page->idText(), "AB CDE FGH");
    EXPECT_EQ(page->relayImage(), app::kRelayOnlineImage);
    EXPECT_EQ(f.window->findChild<desktop::ui::GdipLabel*>("statusLine")->text(),
              QString("Connected to: \u2066Pixel 8\u2069"));
    EXPECT_EQ(f.window->accountButtonText(), "Ann");
}

// Where a key goes: the window hides on Escape and Enter only when it has the keyboard
// itself; Enter in a settings field is the settings' OK, on a chosen computer it connects.
TEST(MainWindow, KeysHideTheWindowOnlyWhenTheyReachItItself) {
    enum class Target { Window, SettingsField, ChosenComputer };
    const struct {
        const char* what;
        Target target;
        Qt::Key key;
        bool hidden;
        bool saved;
        bool connected;
    } cases[] = {
        {"Escape on the window", Target::Window, Qt::Key_Escape, true, false, false},
        {"Return on the window", Target::Window, Qt::Key_Return, true, false, false},
        {"Enter on the window", Target::Window, Qt::Key_Enter, true, false, false},
        {"Return in a settings field", Target::SettingsField, Qt::Key_Return, false, true, false},
        {"Enter in a settings field", Target::SettingsField, Qt::Key_Enter, false, true, false},
        {"Escape in a settings field", Target::SettingsField, Qt::Key_Escape, false, false, false},
        {"Return on a chosen computer", Target::ChosenComputer, Qt::Key_Return, false, false, true},
        {"Escape on a chosen computer", Target::ChosenComputer, Qt::Key_Escape, false, false, false},
    };
    for (const auto& c : cases) {
        // The true argument gives the window its real pages. FakeServiceState answers for them, so
        // the settings page can load.
        MainWindowFixture f(true);
        FakeServiceState state;
        state.Serve(f.service);
        f.window->ShowUp();
        QWidget* target = f.window.get();
        if (c.target == Target::SettingsField) {
            QTest::mouseClick(f.window->sideBarItem(Page::Settings), Qt::LeftButton);
            QWidget* page = f.window->page(Page::Settings);
            // Typing before the page has loaded would edit a field the loaded settings then
            // overwrite.
            ASSERT_TRUE(ProcessEventsUntil([&] { return PageLoaded(page); })) << c.what;
            auto* hostName = page->findChild<QLineEdit*>("hostName");
            ASSERT_TRUE(hostName) << c.what;
            hostName->setFocus();
            // The cursor moves to the end, so "-2" is appended to the loaded host name and the
            // field holds an edit.
            hostName->end(false);
            QTest::keyClicks(hostName, "-2");
            target = hostName;
        } else if (c.target == Target::ChosenComputer) {
            QTest::mouseClick(f.window->sideBarItem(Page::Computers), Qt::LeftButton);
            auto* page = qobject_cast<desktop::ComputersPage*>(f.window->page(Page::Computers));
            ASSERT_TRUE(page) << c.what;
            page->LanHostFound({std::string(32, 'A'), u"Desk", 11, 0x0100007F});
            const auto desk = [&] {
                const QList<QListWidgetItem*> found = page->list()->findItems("Desk", Qt::MatchContains);
                return found.isEmpty() ? -1 : page->list()->row(found.front());
            };
            // The found host reaches the list later, through the event loop, so the test waits for
            // its row before choosing it.
            ASSERT_TRUE(ProcessEventsUntil([&] { return desk() >= 0; })) << c.what;
            page->list()->setFocus();
            page->list()->setCurrentRow(desk());
            target = page->list();
        } else {
            f.window->setFocus();
        }
        // Only SetSettings requests sent after the key press count for this case.
        const size_t before = f.RequestsOf(ServiceOp::SetSettings).size();
        QTest::keyClick(target, c.key);
        f.Settle();
        // When a save is expected, this waits for the new request; otherwise it returns at once.
        ASSERT_TRUE(ProcessEventsUntil([&] {
            return !c.saved || f.RequestsOf(ServiceOp::SetSettings).size() > before;
        })) << c.what;
        // The settings are applied on a thread of their own through the fixture's service link:
        // the answer is shown before the fixture goes.
        const auto* settings = qobject_cast<desktop::SettingsPage*>(f.window->page(Page::Settings));
        // The settings page may not exist in this case. If it does, the test waits until it stops
        // applying, so the answer is handled before the fixture is destroyed.
        ASSERT_TRUE(ProcessEventsUntil([&] { return !settings || !settings->applying(); })) << c.what;
        EXPECT_EQ(!f.window->isVisible(), c.hidden) << c.what;
        EXPECT_EQ(f.RequestsOf(ServiceOp::SetSettings).size() > before, c.saved) << c.what;
        const std::vector<std::string> sessions = f.viewer.Lines();
        const bool connected = std::any_of(sessions.begin(), sessions.end(), [](const std::string& line) {
            // rfind with start position 0 is a starts-with test on the session line, "lan "
            // followed by the chosen host's ID.
            return line.rfind("lan " + std::string(32, 'A'), 0) == 0;
        });
        EXPECT_EQ(connected, c.connected) << c.what;
    }
}

TEST(MainWindow, ServiceStateQueriedFillsTheCopies) {
    MainWindowFixture f;
    f.AllowRemote(true);
    app::ServiceState state;
    state.hardwareId = std::string(32, 'E');
    ConnectionRecord connection{};
    SetRecordText(connection.hostId, "123456789");
    SetRecordText(connection.connectionPassword, "abcdef");
    state.connection = connection;
    AccountRecord account{};
    SetRecordText(account.name, "Bo");
    SetRecordText(account.email, "bo@example.test");
    account.emailVerified = 1;
    state.account = account;
    state.relayState = 2;
    // One queried state fills the hardware ID, the connection block, the relay dot and the account
    // button at once.
    f.window->ServiceStateQueried(state);
    EXPECT_EQ(f.window->cloud().hardwareId, std::string(32, 'E'));
    EXPECT_EQ(f.window->connectionPage()->idText(), "123 456 789");
    EXPECT_EQ(f.window->connectionPage()->passwordText(), "abcdef");
    EXPECT_EQ(f.window->connectionPage()->relayImage(), 251);
    EXPECT_EQ(f.window->accountButtonText(), "Bo");

    // An empty answer leaves what is shown.
    f.window->ServiceStateQueried({});
    EXPECT_EQ(f.window->connectionPage()->idText(), "123 456 789");
}

// With the pages' services the window shows the real pages; the account button of a
// signed-out user opens the sign-in dialog.
TEST(MainWindow, ThePagesServicesBringTheRealPages) {
    MainWindowFixture f(true);
    desktop::MainWindow& window = *f.window;
    window.show();
    EXPECT_TRUE(qobject_cast<desktop::AboutPage*>(window.page(Page::About)));
    EXPECT_TRUE(qobject_cast<desktop::ComputersPage*>(window.page(Page::Computers)));
    QTest::mouseClick(window.findChild<QAbstractButton*>("accountButton"), Qt::LeftButton);
    // The sign-in dialog appears through the event loop, so the test polls until it exists.
    EXPECT_TRUE(ProcessEventsUntil([&] { return window.findChild<desktop::LoginDialog*>() != nullptr; }));
}

// The about page is made when the window first shows, which may come before the service's
// settings: it shows their region and account web site once they arrive.
TEST(MainWindow, TheAboutPageFollowsTheSettingsThatArrive) {
    MainWindowFixture f(true);
    f.window->show();
    f.window->ShowPage(Page::About);
    // Starting from the window's current settings changes only the region and the API base URL.
    SettingsRecord settings = f.window->settings().record();
    CopyToField(settings.core.szRegion, u"cn");
    CopyToField(settings.szApiBaseUrl, std::string_view("https://account.example"));
    f.window->SettingsFetched(settings);
    QWidget* about = f.window->page(Page::About);
    ASSERT_TRUE(about);
    // The social button's tool tip follows the region that arrived, after the about page was
    // already made.
    EXPECT_EQ(about->findChild<QAbstractButton*>("social")->toolTip(), QString("新浪微博"));
    EXPECT_EQ(about->findChild<QLabel*>("copyright")->text(),
              desktop::LanguageString(EnglishTexts(), u"IDS_COPY_RIGHT"));
    QTest::mouseClick(about->findChild<QAbstractButton*>("checkUpdate"), Qt::LeftButton);
    const std::vector<std::string> lines = f.desktopActions.Lines();
    ASSERT_FALSE(lines.empty());
    // Check for updates opens the account web site with a #download fragment through the desktop
    // actions. The expected line is the fake's record of that call.
    EXPECT_EQ(lines.back(), "execute open https://account.example/#download [] in ");
}

}  // namespace
}  // namespace vantric::test

// Pictures of the login and profile dialogs and of the settings, games and about pages, in
// build/screenshots/, filled from a fake service.
#include <gtest/gtest.h>

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include "app/desktop/pages/about_page.h"
#include "app/desktop/pages/games_page.h"
#include "app/desktop/pages/login_dialog.h"
#include "app/desktop/pages/profile_dialog.h"
#include "app/desktop/pages/settings_page.h"
#include "app/desktop/ui/picture_button.h"
#include "base/utf16.h"
#include "tests/app/pages/page_kit.h"
#include "tests/support/qt/screenshot.h"

namespace vantric::test {
namespace {

using namespace std::chrono_literals;

// The pages' size in the main window's page area.
constexpr QSize kPageArea(600, 480);

// An address typed, no password yet: Log in waits for it.
TEST(PagesScreenshots, Login) {
    // setText fills in only the address; the password field must still be shown and Log in stay
    // disabled.
    PageKit kit;
    desktop::LoginDialog dialog(kit.context(), "https://account.example");
    dialog.findChild<QLineEdit*>("email")->setText("someone@example");
    SaveScreenshot(dialog, "login_dialog");
    EXPECT_EQ(dialog.findChild<QLineEdit*>("email")->text(), "someone@example");
    EXPECT_TRUE(dialog.findChild<QLineEdit*>("password")->isVisible());
    EXPECT_FALSE(dialog.findChild<QPushButton*>("login")->isEnabled());
}

// The account's name and address; Verify only while the address is not verified.
TEST(PagesScreenshots, Profile) {
    // One kit serves both rows; each row builds a fresh dialog from its own account.
    PageKit kit;
    const struct {
        app::AccountFields account;
        const char* picture;
    } rows[] = {{{"Ada Lovelace", "ada@example.org", false}, "profile_dialog"},
                {{"Bo", "bo@example.org", true}, "profile_dialog_verified"}};
    for (const auto& row : rows) {
        desktop::ProfileDialog dialog(kit.context(), row.account, "https://account.example", {});
        SaveScreenshot(dialog, row.picture);
        EXPECT_EQ(dialog.findChild<QLabel*>("name")->text().toStdString(), row.account.name) << row.picture;
        EXPECT_EQ(dialog.findChild<QLabel*>("email")->text().toStdString(), row.account.email) << row.picture;
        // The verify button's visibility must be the inverse of emailVerified, so the first row
        // shows it and the second hides it.
        EXPECT_EQ(dialog.findChild<QPushButton*>("verify")->isVisible(), !row.account.emailVerified) << row.picture;
    }
}

TEST(PagesScreenshots, Settings) {
    PageKit kit;
    SettingsRecord settings = SampleSettings();
    // The record is stored in the fake service before the page exists, so the page shows these
    // values once it has loaded.
    settings.core.Connectivity = ConnectivityMode::AllowListElsePassword;
    settings.core.bAutoStartup = 1;
    kit.state.SetSettings(settings);
    desktop::SettingsPage page(kit.context(), {});
    page.resize(kPageArea);
    // Fails the test if loaded() is not true within 30 s, so no half-filled page is saved.
    ASSERT_TRUE(ProcessEventsUntil([&] { return page.loaded(); }, 30s));
    SaveScreenshot(page, "settings_page");
}

TEST(PagesScreenshots, Games) {
    PageKit kit;
    // Two emulator records in the fake service; the page shows what the service returns for them.
    kit.state.SetEmulators({{u"k1", u"NES", u"/usr/games/fceux", u"/usr/share/games", u"-f $(ROM)"},
                            {u"k2", u"Arcade", u"/usr/games/mame", u"/srv/arcade", u"$(ROM)"}});
    desktop::GamesPage page(kit.context());
    page.resize(kPageArea);
    ASSERT_TRUE(ProcessEventsUntil([&] { return page.loaded(); }, 30s));
    SaveScreenshot(page, "games_page");
}

TEST(PagesScreenshots, GamesInChinese) {
    // The same page with the zh_cn.lg texts, to picture the Chinese labels in the same area.
    PageKit kit(true, "zh_cn.lg");
    kit.state.SetEmulators({{u"k1", u"NES", u"/usr/games/fceux", u"/usr/share/games", u"-f $(ROM)"}});
    desktop::GamesPage page(kit.context());
    page.resize(kPageArea);
    ASSERT_TRUE(ProcessEventsUntil([&] { return page.loaded(); }, 30s));
    SaveScreenshot(page, "games_page_zh");
}

TEST(PagesScreenshots, SettingsWithALongPictureFolder) {
    PageKit kit;
    SettingsRecord settings = SampleSettings();
    // A long picture folder path, to picture how the settings page lays it out at 600x480.
    CopyToField(settings.folders.szPicSavePath, u"/home/someone/Pictures/Received from phones/2026/December");
    kit.state.SetSettings(settings);
    desktop::SettingsPage page(kit.context(), {});
    page.resize(kPageArea);
    ASSERT_TRUE(ProcessEventsUntil([&] { return page.loaded(); }, 30s));
    SaveScreenshot(page, "settings_page_long_picture_folder");
}

// The region's networks: Twitter elsewhere, Weibo in China.
TEST(PagesScreenshots, About) {
    const struct {
        const char16_t* region;
        const char* picture;
        QString social;
    } rows[] = {{u"", "about_page", "Twitter"}, {u"cn", "about_page_cn", "新浪微博"}};
    for (const auto& row : rows) {
        // A new kit for each row, so each page starts with a fresh fake service and an empty
        // recording desktop.
        PageKit kit;
        desktop::AboutPage page(kit.context(), row.region, "https://account.example");
        page.resize(kPageArea);
        SaveScreenshot(page, row.picture);
        EXPECT_EQ(page.findChild<desktop::ui::PictureButton*>("social")->toolTip(), row.social) << row.picture;
        EXPECT_FALSE(page.findChild<QLabel*>("copyright")->text().isEmpty()) << row.picture;
    }
}

}  // namespace
}  // namespace vantric::test

// Pictures of the login and profile dialogs and of the settings, games and about pages, in
// build/screenshots/, filled from a fake service.
#include <gtest/gtest.h>

#include <QLineEdit>

#include "app/desktop/pages/about_page.h"
#include "app/desktop/pages/games_page.h"
#include "app/desktop/pages/login_dialog.h"
#include "app/desktop/pages/profile_dialog.h"
#include "app/desktop/pages/settings_page.h"
#include "base/utf16.h"
#include "tests/app/pages/page_kit.h"
#include "tests/support/qt/screenshot.h"

namespace vantric::test {
namespace {

using namespace std::chrono_literals;

// The pages' size in the main window's page area.
constexpr QSize kPageArea(600, 480);

TEST(PagesScreenshots, Login) {
    PageKit kit;
    desktop::LoginDialog dialog(kit.context(), "https://account.example");
    dialog.findChild<QLineEdit*>("email")->setText("someone@example");
    SaveScreenshot(dialog, "login_dialog");
}

TEST(PagesScreenshots, Profile) {
    PageKit kit;
    desktop::ProfileDialog dialog(kit.context(), {"Ada Lovelace", "ada@example.org", false}, "https://account.example",
                                  {});
    SaveScreenshot(dialog, "profile_dialog");
    desktop::ProfileDialog verified(kit.context(), {"Bo", "bo@example.org", true}, "https://account.example", {});
    SaveScreenshot(verified, "profile_dialog_verified");
}

TEST(PagesScreenshots, Settings) {
    PageKit kit;
    SettingsRecord settings = SampleSettings();
    settings.core.Connectivity = ConnectivityMode::AllowListElsePassword;
    settings.core.bAutoStartup = 1;
    kit.state.SetSettings(settings);
    desktop::SettingsPage page(kit.context(), {});
    page.resize(kPageArea);
    ASSERT_TRUE(ProcessEventsUntil([&] { return page.loaded(); }, 30s));
    SaveScreenshot(page, "settings_page");
}

TEST(PagesScreenshots, Games) {
    PageKit kit;
    kit.state.SetEmulators({{u"k1", u"NES", u"/usr/games/fceux", u"/usr/share/games", u"-f $(ROM)"},
                            {u"k2", u"Arcade", u"/usr/games/mame", u"/srv/arcade", u"$(ROM)"}});
    desktop::GamesPage page(kit.context());
    page.resize(kPageArea);
    ASSERT_TRUE(ProcessEventsUntil([&] { return page.loaded(); }, 30s));
    SaveScreenshot(page, "games_page");
}

TEST(PagesScreenshots, GamesInChinese) {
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
    CopyToField(settings.folders.szPicSavePath, u"/home/someone/Pictures/Received from phones/2026/December");
    kit.state.SetSettings(settings);
    desktop::SettingsPage page(kit.context(), {});
    page.resize(kPageArea);
    ASSERT_TRUE(ProcessEventsUntil([&] { return page.loaded(); }, 30s));
    SaveScreenshot(page, "settings_page_long_picture_folder");
}

TEST(PagesScreenshots, About) {
    for (const auto& [region, name] : {std::pair{u"", "about_page"}, std::pair{u"cn", "about_page_cn"}}) {
        PageKit kit;
        desktop::AboutPage page(kit.context(), region, "https://account.example");
        page.resize(kPageArea);
        SaveScreenshot(page, name);
    }
}

}  // namespace
}  // namespace vantric::test

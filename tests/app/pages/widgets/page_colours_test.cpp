// The settings, games and about pages and the sign-in and profile dialogs colour only their
// own background: their edits and lists keep the theme's colours.
#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QApplication>
#include <QLineEdit>

#include <functional>
#include <memory>

#include "app/desktop/pages/about_page.h"
#include "app/desktop/pages/games_page.h"
#include "app/desktop/pages/login_dialog.h"
#include "app/desktop/pages/profile_dialog.h"
#include "app/desktop/pages/settings_page.h"
#include "tests/app/pages/page_kit.h"
#include "tests/support/qt/screenshot.h"

namespace vantric::test {
namespace {

// The settings and games pages read the service's records in the background: the test
// waits until they have them.
bool Loaded(QWidget& page) {
    if (auto* settings = qobject_cast<desktop::SettingsPage*>(&page)) return settings->loaded();
    if (auto* games = qobject_cast<desktop::GamesPage*>(&page)) return games->loaded();
    return true;
}

TEST(PageColours, EditsAndListsKeepTheThemesBase) {
    const struct {
        const char* name;
        std::function<std::unique_ptr<QWidget>(PageKit&)> make;
    } cases[] = {
        {"settings", [](PageKit& kit) { return std::make_unique<desktop::SettingsPage>(kit.context(), nullptr); }},
        {"games", [](PageKit& kit) { return std::make_unique<desktop::GamesPage>(kit.context()); }},
        {"about",
         [](PageKit& kit) { return std::make_unique<desktop::AboutPage>(kit.context(), u"", "https://a.example"); }},
        {"sign-in",
         [](PageKit& kit) { return std::make_unique<desktop::LoginDialog>(kit.context(), "https://a.example"); }},
        {"profile",
         [](PageKit& kit) {
             return std::make_unique<desktop::ProfileDialog>(
                 kit.context(), app::AccountFields{"Ada", "ada@example.org", true}, "https://a.example", nullptr);
         }},
    };
    const QColor base = QApplication::palette().color(QPalette::Base);
    for (const auto& c : cases) {
        PageKit kit;
        std::unique_ptr<QWidget> page = c.make(kit);
        page->show();
        ASSERT_TRUE(ProcessEventsUntil([&] { return Loaded(*page); }, std::chrono::seconds(30))) << c.name;
        for (const QWidget* w : page->findChildren<QWidget*>()) {
            if (!qobject_cast<const QLineEdit*>(w) && !qobject_cast<const QAbstractItemView*>(w)) continue;
            EXPECT_EQ(w->palette().color(QPalette::Base), base) << c.name << " " << w->objectName().toStdString();
        }
        EXPECT_EQ(page->palette().color(QPalette::Base), base) << c.name;
    }
}

}  // namespace
}  // namespace vantric::test

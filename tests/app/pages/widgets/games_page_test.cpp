// The games page against a fake service that keeps the emulator list the way the service
// does: add, edit and remove through the tabs, the checks before a save, a second save of a
// new emulator, and removals that hit the right emulator when the service's order differs.
#include "app/desktop/pages/games_page.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>

#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>
#include <QTreeWidget>

#include "tests/app/pages/page_kit.h"
#include "tests/support/qt/screenshot.h"

namespace vantric::test {
namespace {

using namespace std::chrono_literals;

// Builds a stored emulator with the given key and name and a fixed program and ROM folder. Its
// command is "$(ROM)", which satisfies the page's check that a command contains $(ROM).
Emulator Stored(std::u16string key, std::u16string name) {
    return {std::move(key), std::move(name), u"/usr/bin/fceux", u"/srv/roms", u"$(ROM)"};
}

// Keeps only the key names in list order, so a comparison checks both which emulators the service
// holds and their order.
std::vector<std::u16string> Keys(const std::vector<Emulator>& list) {
    std::vector<std::u16string> keys;
    for (const Emulator& e : list) keys.push_back(e.keyName);
    return keys;
}

// Builds the page on the kit's context, shows it and waits up to 30 seconds for the service list
// to load. It uses EXPECT rather than ASSERT because gtest's fatal assertions can only be used in
// functions returning void.
std::unique_ptr<desktop::GamesPage> Open(PageKit& kit) {
    auto page = std::make_unique<desktop::GamesPage>(kit.context());
    page->resize(700, 520);
    page->show();
    EXPECT_TRUE(ProcessEventsUntil([&] { return page->loaded(); }, 30s));
    return page;
}

// Fills all four fields of an emulator page. QLineEdit::setText does not emit textEdited, so the
// name's signal is emitted by hand; anything tied to user edits of the name then sees the change,
// while the other three fields are only set.
void Fill(desktop::EmulatorPage& page, const QString& name) {
    page.findChild<QLineEdit*>("name")->setText(name);
    emit page.findChild<QLineEdit*>("name")->textEdited(name);
    page.findChild<QLineEdit*>("program")->setText("/usr/games/nestopia");
    page.findChild<QLineEdit*>("romFolder")->setText("/srv/roms");
    page.findChild<QLineEdit*>("command")->setText("-f $(ROM)");
}

// Clicks the button and waits until the page's request is done; a removed page is deleted
// once its removal is done, so it is watched through a guarded pointer.
void Press(desktop::EmulatorPage& page, const char* button) {
    QPushButton* b = page.findChild<QPushButton*>(button);
    // A disabled button fails here with its name, instead of a click that silently does nothing.
    ASSERT_TRUE(b->isEnabled()) << button;
    const QPointer<desktop::EmulatorPage> watched(&page);
    QTest::mouseClick(b, Qt::LeftButton);
    ASSERT_TRUE(ProcessEventsUntil([&] { return !watched || !watched->busy(); }, 30s));
}

// Polls the fake's stored list until its keys equal the expected ones, in the same order, for up
// to 20 seconds. It returns false on timeout, so callers assert on it.
bool WaitForList(PageKit& kit, const std::vector<std::u16string>& keys) {
    return ProcessEventsUntil([&] { return Keys(kit.state.Emulators()) == keys; }, 20s);
}

TEST(GamesPage, TheEmulatorsNameFieldIsLabelledName) {
    PageKit kit;
    auto page = Open(kit);
    QStringList labels;
    for (const QLabel* label : page->findChildren<QLabel*>()) labels << label->text();
    // The label is looked up by the text the kit gives for IDS_SERVER_NAME; the next check pins
    // that text to "Name".
    EXPECT_TRUE(labels.contains(kit.Text(u"IDS_SERVER_NAME")));
    EXPECT_EQ(kit.Text(u"IDS_SERVER_NAME"), "Name");
}

// Every label and the new emulator's tab speak the language of the texts.
TEST(GamesPage, LabelsFollowTheLanguage) {
    for (const char* language : {"en_us.lg", "zh_cn.lg"}) {
        PageKit kit(true, language);
        auto page = Open(kit);
        QStringList labels;
        for (const QLabel* label : page->findChildren<QLabel*>()) labels << label->text();
        for (const char16_t* key :
             {u"IDS_SERVER_NAME", u"IDS_EMULATOR_EXECUTABLE", u"IDS_EMULATOR_ROM", u"IDS_EMULATOR_COMMAND"}) {
            // A key without a text would match any empty label, so each text must be non-empty
            // before it is searched for.
            ASSERT_FALSE(kit.Text(key).isEmpty()) << language;
            EXPECT_TRUE(labels.contains(kit.Text(key))) << language << " " << kit.Text(key).toStdString();
        }
        // The first tab's title must come from IDS_NEW_EMULATOR in the same language as the
        // labels.
        EXPECT_EQ(page->tabs()->tabText(0), kit.Text(u"IDS_NEW_EMULATOR")) << language;
    }
    // The Chinese command label is compared with a fixed string, so the loop cannot pass with
    // texts that are the same in both languages.
    EXPECT_EQ(PageKit(true, "zh_cn.lg").Text(u"IDS_EMULATOR_COMMAND"), QString::fromUtf8("命令行："));
}

TEST(GamesPage, OpensOnTheServiceList) {
    const struct {
        const char* name;
        bool serve;
        std::optional<std::vector<uint8_t>> reply;  // nullopt: the fake's list of two
        int pages;
        QStringList tabs;
    } cases[] = {
        {"two emulators", true, std::nullopt, 2, {"NES", "Arcade", "+"}},
        {"a reply that is not whole records", true, std::vector<uint8_t>(2601, 0), 1, {"New Emulator", "+"}},
        {"no emulators", true, std::vector<uint8_t>{0}, 1, {"New Emulator", "+"}},
        {"service down", false, std::nullopt, 1, {"New Emulator", "+"}},
    };
    for (const auto& c : cases) {
        PageKit kit(c.serve);
        // The store holds NES and Arcade in every case. The cases with a replacement reply, or
        // with the service down, show that the page then ignores the store and opens on a single
        // new-emulator tab.
        kit.state.SetEmulators({Stored(u"k1", u"NES"), Stored(u"k2", u"Arcade")});
        if (c.reply)
            kit.fake()->Respond(ServiceOp::ListEmulators, [r = *c.reply](const std::vector<uint8_t>&) { return r; });
        auto page = Open(kit);
        ASSERT_EQ(static_cast<int>(page->pages().size()), c.pages) << c.name;
        QStringList tabs;
        for (int i = 0; i < page->tabs()->count(); ++i) tabs << page->tabs()->tabText(i);
        EXPECT_EQ(tabs, c.tabs) << c.name;
        // Remove is enabled only when there is more than one page, so the sole tab can never be
        // removed.
        EXPECT_EQ(page->pages()[0]->findChild<QPushButton*>("remove")->isEnabled(), c.pages > 1) << c.name;
        // Save starts disabled on every open, before any edit.
        EXPECT_FALSE(page->pages()[0]->findChild<QPushButton*>("save")->isEnabled()) << c.name;
    }
}

TEST(GamesPage, AddEditAndRemove) {
    PageKit kit;
    kit.state.SetEmulators({Stored(u"k0", u"NES")});
    auto page = Open(kit);
    // With one emulator, index 1 is the "+" tab; selecting it inserts a new page before it, giving
    // NES, New Emulator, +.
    page->tabs()->setCurrentIndex(1);  // "+"
    ASSERT_EQ(page->pages().size(), 2u);
    EXPECT_EQ(page->tabs()->tabText(1), "New Emulator");
    EXPECT_EQ(page->tabs()->tabText(2), "+");
    desktop::EmulatorPage& added = *page->pages()[1];
    EXPECT_EQ(added.findChild<QLineEdit*>("command")->text(), "$(ROM)");
    Fill(added, "NES");
    Press(added, "save");
    // The fake appends the new emulator under key "key1", after k0. The page's record must take
    // over that key, so that later saves and removals address it.
    ASSERT_TRUE(WaitForList(kit, {u"k0", u"key1"}));
    EXPECT_EQ(added.record().keyName, u"key1");

    // Only the name changes; the second save must update key1 rather than add a third entry.
    added.findChild<QLineEdit*>("name")->setText("NES (fast)");
    emit added.findChild<QLineEdit*>("name")->textEdited("NES (fast)");
    Press(added, "save");
    ASSERT_TRUE(ProcessEventsUntil([&] { return kit.state.Emulators().back().displayName == u"NES (fast)"; }, 20s));
    EXPECT_EQ(kit.state.Emulators().size(), 2u) << "a second save changes the emulator";

    // Two emulators named "NES": the second one goes.
    Press(added, "remove");
    // Removal asks for confirmation once, with the exact question recorded by the kit.
    ASSERT_TRUE(WaitForList(kit, {u"k0"}));
    EXPECT_EQ(kit.asked, std::vector<QString>{"Are you sure to remove this emulator?"});
    ASSERT_EQ(page->pages().size(), 1u);
    EXPECT_EQ(page->pages()[0]->record().keyName, u"k0");
    // The remaining page is again the only one, so its remove button goes back to disabled.
    EXPECT_FALSE(page->pages()[0]->findChild<QPushButton*>("remove")->isEnabled());
}

TEST(GamesPage, RemovalHitsTheRightEmulatorWhenTheServiceOrdersOtherwise) {
    PageKit kit;
    kit.state.SetEmulators({Stored(u"kA", u"A"), Stored(u"kB", u"B")});
    // The fake puts emulators it creates at the front of its list, so the service's order stops
    // matching the tab order.
    kit.state.PlaceNewEmulatorsFirst();
    auto page = Open(kit);
    // With two emulators, index 2 is "+".
    page->tabs()->setCurrentIndex(2);
    desktop::EmulatorPage& added = *page->pages()[2];
    Fill(added, "N");
    Press(added, "save");
    // The service now holds key1, kA, kB while the tabs read A, B, N.
    ASSERT_TRUE(WaitForList(kit, {u"key1", u"kA", u"kB"}));
    // The page's second tab is B, the service's second entry is A.
    Press(*page->pages()[1], "remove");
    ASSERT_TRUE(WaitForList(kit, {u"key1", u"kA"}));
    // After B is gone, the tabs are A and N, so page 1 is now the new emulator and key1 must go,
    // leaving kA.
    Press(*page->pages()[1], "remove");
    ASSERT_TRUE(WaitForList(kit, {u"kA"}));
}

TEST(GamesPage, ChecksBeforeSaving) {
    PageKit kit;
    auto page = Open(kit);
    desktop::EmulatorPage& form = *page->pages()[0];
    // Only the name is set: the first save must stop at the required-data message.
    form.findChild<QLineEdit*>("name")->setText("X");
    emit form.findChild<QLineEdit*>("name")->textEdited("X");
    Press(form, "save");
    Fill(form, "X");
    // "$(ROM_NAME)" contains "$(ROM" but not "$(ROM)", so the second save stops at the command
    // check.
    form.findChild<QLineEdit*>("command")->setText("$(ROM_NAME)");
    Press(form, "save");
    EXPECT_EQ(kit.asked, (std::vector<QString>{"Please fill the required data!",
                                               "Command line must contain at least one $(ROM)!"}));
    const std::vector<uint16_t> types = kit.fake()->Types();
    // Neither failed check may send a save request to the fake.
    EXPECT_EQ(std::count(types.begin(), types.end(), static_cast<uint16_t>(ServiceOp::SaveEmulator)), 0);
    // With answer set to false, the confirmation returns no. Remove is enabled by hand because a
    // sole page keeps it disabled, and the page count must stay at one.
    kit.answer = false;
    form.findChild<QPushButton*>("remove")->setEnabled(true);
    Press(form, "remove");
    EXPECT_EQ(page->pages().size(), 1u) << "cancelled";
}

TEST(GamesPage, ListsTheRomFolder) {
    // The process id in the folder name keeps parallel test runs from sharing a folder.
    const std::string folder = ::testing::TempDir() + "/roms-page-" + std::to_string(getpid());
    // A subfolder whose name has a space and one file: both must appear as rows.
    std::filesystem::create_directories(folder + "/disk two");
    std::ofstream(folder + "/a.nes") << "x";
    PageKit kit;
    kit.state.SetEmulators(
        {{u"k1", u"NES", u"/usr/bin/fceux", QString::fromStdString(folder).toStdU16String(), u"$(ROM)"}});
    auto page = Open(kit);
    auto* roms = page->pages()[0]->findChild<QTreeWidget*>("roms");
    ASSERT_EQ(roms->topLevelItemCount(), 2);
    QStringList names;
    for (int i = 0; i < 2; ++i) {
        // Column 0 numbers the rows from 1, and column 1 holds the entry's name.
        EXPECT_EQ(roms->topLevelItem(i)->text(0), QString::number(i + 1));
        names << roms->topLevelItem(i)->text(1);
    }
    // The names are sorted before comparing, so the test does not depend on the order of the rows.
    names.sort();
    EXPECT_EQ(names, (QStringList{"a.nes", "disk two"}));
    std::filesystem::remove_all(folder);
}

}  // namespace
}  // namespace vantric::test
